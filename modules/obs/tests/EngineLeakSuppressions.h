#pragma once
// libobs' FreeType plug-in leaves a fontconfig pattern unreleased, its ffmpeg media
// source a small block of ffmpeg's when it reopens an entry or reads over the network,
// and Qt's windows D-Bus caches; the sanitizer builds' leak check is told so (the
// engine frees what it takes from both libraries). Weak: the window layer, when
// linked, says the same and more.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libavutil.so\nleak:libdbus-1.so\n";
}
