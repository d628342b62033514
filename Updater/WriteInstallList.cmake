# Writes KavroTVPlus.list beside KavroTVPlus: the files the build put in the
# program folder, one "/"-led name a line. The updater deletes only files this
# list names; the updater's own folder and site.ini are never in it.
# Usage: cmake -DDIST=<program folder> -P WriteInstallList.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(text "")
foreach(f ${files})
  if(f MATCHES "^Updater/" OR f STREQUAL "site.ini" OR f STREQUAL "KavroTVPlus.list" OR f MATCHES "\\.upd-")
    continue()
  endif()
  string(APPEND text "/${f}\n")
endforeach()
file(WRITE ${DIST}/KavroTVPlus.list.new "${text}")
file(RENAME ${DIST}/KavroTVPlus.list.new ${DIST}/KavroTVPlus.list)
