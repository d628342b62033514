// The one zip extractor of the programs: every pack (logo pack, decoration packs,
// the updater package) is unpacked here, from memory or from a file.
//
//   stZipOptions options;
//   options.strExpectedMd5 = checkCode;
//   ZipResult result = CZipExtract::ExtractBuffer(reply.GetData(), reply.GetSize(), folder, options);
//
// The destination folder is replaced as a whole: the pack is unpacked into a fresh
// folder beside it, which takes its place only when the pack was accepted. A refused
// pack leaves the destination as it was and nothing else behind. An existing
// destination is replaced only inside the data folder ("TALVERN") or the program
// folder; a new one may lie anywhere. Failures are logged and returned, never thrown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ZipResult {
    ZIP_OK = 0,               // every entry unpacked
    ZIP_ENTRIES_SKIPPED,      // unpacked, but entries that could not be read or written were left out
    ZIP_NOT_ARCHIVE,          // not a zip archive, or its directory is damaged
    ZIP_DIGEST_MISMATCH,      // the pack is not the one the list names
    ZIP_UNSAFE_ENTRY,         // an entry name climbs out, is absolute or holds control characters
    ZIP_LINK_ENTRY,           // an entry is a symbolic link
    ZIP_TOO_LARGE,            // the unpacked size would pass the cap
    ZIP_ENTRY_FAILED,         // all or nothing was asked and an entry failed
    ZIP_DESTINATION_FAILED,   // the destination could not be made, or may not be replaced
};

struct stZipOptions {
    // MD5 of the pack as hexadecimal text, either case; empty when there is none to check.
    std::wstring strExpectedMd5;
    // Cap on the bytes unpacked, counted as they are written.
    uint64_t nMaxBytes = 1ull << 30;
    // True: one entry that fails refuses the whole pack (the destination stays as it was).
    bool bAllOrNothing = false;
};

struct stZipReport {
    int nEntries = 0;               // entries in the archive
    int nFailed = 0;                // entries that could not be unpacked
    uint64_t nBytes = 0;            // bytes written
    std::wstring strFirstFailed;    // target path of the first entry that failed
};

class CZipExtract {
public:
    CZipExtract() = delete;

    // folder: the destination, with or without a trailing "/"; its parents are made.
    static ZipResult ExtractBuffer(const void* data, size_t size, const std::wstring& folder,
                                   const stZipOptions& options = stZipOptions(), stZipReport* report = nullptr);
    static ZipResult ExtractFile(const std::wstring& zipPath, const std::wstring& folder,
                                 const stZipOptions& options = stZipOptions(), stZipReport* report = nullptr);

    // True when the bytes open as a zip archive.
    static bool IsArchive(const void* data, size_t size);
    // An entry name that stays inside the pack folder: relative, no ".." component
    // ("/" and "\" both separate here), no drive letter, no control characters.
    static bool IsSafeEntryName(const std::string& name);
    static bool Succeeded(ZipResult result) { return result == ZIP_OK || result == ZIP_ENTRIES_SKIPPED; }
    static const wchar_t* ResultText(ZipResult result);
};
