// File steps of the updater: whole-file reads with a cap, the staging folder, and
// replacement through a flushed temporary file beside the target.
#pragma once
#include <string>

// False when the file cannot be read or is larger than maxBytes.
bool ReadWholeFile(const std::wstring& path, size_t maxBytes, std::string& bytes);

// A fresh folder for one run under "TALVERN/Updater/" of the data folder, with a
// trailing "/"; empty when it cannot be made.
std::wstring MakeStagingFolder();

// A copy waiting beside its target.
struct stStagedReplacement {
    std::wstring strTemporary;
    std::wstring strTarget;
};
// Copies source to a new temporary file in the target's folder and flushes it. The
// copy gets the target's mode when the target exists, else 0755 for a program (an
// ELF header or "#!" at its start) and 0644 for anything else. False (no temporary
// left) on any failure.
bool CopyBesideTarget(const std::wstring& source, const std::wstring& target, stStagedReplacement& copy);
// Renames the temporary over the target (a link at the target is replaced, never
// written through).
bool CommitReplacement(const stStagedReplacement& copy);
