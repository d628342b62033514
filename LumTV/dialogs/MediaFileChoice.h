// What the media dialogs share about the files and addresses they take: the
// open-file dialog's filter, and the test of a path before it goes to the engine.
#pragma once

// Video files first, then every file.
extern const wchar_t kVideoFileFilter[];

// A network address of a scheme the engine plays, or an existing file that is not a
// folder. Addresses of other schemes are refused here, since typed text goes to the
// engine's player as it is.
bool IsUsableMediaPath(const wchar_t* path);
