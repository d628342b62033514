# Precompiled headers for the test programs. Each test program is one file that
# parses gtest, much of the standard library and (most of them) Qt's widget headers
# before its own first line: about half of its compile in the sanitizer build. Those
# headers are compiled once per build folder and group below and loaded by every
# test program of the group.
#
# GCC loads a precompiled header only where the macros it saw and the code model
# (-fPIC or -fPIE) are the same, so the programs fall into three groups: without Qt,
# with Qt's widgets, and with them under QT_NO_KEYWORDS (KavroTVPlus's libraries).
# Each group's header holds only what every member can include itself, so that a
# header GCC declines (it says so: -Winvalid-pch) is read as text and changes only
# the time. Included after the test programs are made and linked.

# Qt's targets as seen from here, where the programs' links are followed.
find_package(Qt5 REQUIRED COMPONENTS Core Widgets)

# The targets whose usage requirements reach <target>'s compile.
function(kavro_compile_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue item)
    # $<LINK_ONLY:...> and other expressions bring no compile requirement here.
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kavro_test_pch_group target out)
  kavro_compile_closure(${target} closure)
  get_target_property(defines ${target} COMPILE_DEFINITIONS)
  foreach(item ${closure})
    get_target_property(more ${item} INTERFACE_COMPILE_DEFINITIONS)
    if(more)
      list(APPEND defines ${more})
    endif()
  endforeach()
  if(NOT Qt5::Widgets IN_LIST closure)
    # Qt's core or gui alone bring -fPIC: such a program gets no precompiled header.
    if(Qt5::Core IN_LIST closure)
      set(${out} "" PARENT_SCOPE)
    else()
      set(${out} plain PARENT_SCOPE)
    endif()
  elseif("QT_NO_KEYWORDS" IN_LIST defines)
    set(${out} qt_nokw PARENT_SCOPE)
  else()
    set(${out} qt PARENT_SCOPE)
  endif()
endfunction()

# Clang refuses a precompiled header made under other macros outright, where GCC
# reads the text instead: the shared headers are for GCC builds.
if(KAVRO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(pch_std <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <filesystem> <fstream>
      <functional> <future> <iostream> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread>
      <vector>)
  set(pch_qt <QApplication> <QCoreApplication> <QElapsedTimer> <QFont> <QImage> <QObject> <QPointer> <QThread>
      <QTimer> <QWidget>)
  file(WRITE ${CMAKE_BINARY_DIR}/kavro_test_pch.cpp "// The precompiled headers' host: no code of its own.\n")
  foreach(group plain qt qt_nokw)
    set(host kavro_test_pch_${group})
    add_library(${host} STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/kavro_test_pch.cpp)
    # The definitions every test program has: gtest's and the loopback server's.
    target_link_libraries(${host} PRIVATE GTest::gtest Threads::Threads PkgConfig::HTTPLIB)
    if(group STREQUAL "plain")
      # Compiled as the programs are (-fPIE), not as a library.
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${host} PRIVATE -fPIE)
      target_precompile_headers(${host} PRIVATE ${pch_std})
    else()
      # Qt's core alone: its definitions are in every Qt program, the widgets' are not.
      target_link_libraries(${host} PRIVATE Qt5::Core)
      target_include_directories(${host} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt5::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
      target_precompile_headers(${host} PRIVATE ${pch_std} ${pch_qt})
    endif()
    if(group STREQUAL "qt_nokw")
      target_compile_definitions(${host} PRIVATE QT_NO_KEYWORDS)
    endif()
    kavro_pch_ccache(${host})
  endforeach()
  get_property(programs GLOBAL PROPERTY KAVRO_TEST_PROGRAMS)
  foreach(program ${programs})
    kavro_test_pch_group(${program} group)
    if(group)
      target_precompile_headers(${program} REUSE_FROM kavro_test_pch_${group})
      kavro_pch_ccache(${program})
    endif()
  endforeach()
endif()
