// Hand-made zip archives for the extractor's tests, written with minizip's writer.
#pragma once
#include <minizip/zip.h>

#include <cstdint>
#include <string>

class CTestZipWriter {
public:
    explicit CTestZipWriter(const std::string& path) { m_zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE); }
    ~CTestZipWriter() { Close(); }
    CTestZipWriter(const CTestZipWriter&) = delete;
    CTestZipWriter& operator=(const CTestZipWriter&) = delete;

    bool IsOpen() const { return m_zip != nullptr; }

    // One entry compressed by the writer; unixMode goes into the external attributes
    // with a Unix "made by", as Unix tools store it.
    bool Add(const std::string& name, const std::string& data, int level = Z_DEFAULT_COMPRESSION,
             uint32_t unixMode = 0100644)
    {
        if (!Open(name, unixMode, level, false, false))
            return false;
        bool ok = data.empty() || zipWriteInFileInZip(m_zip, data.data(), (unsigned)data.size()) == ZIP_OK;
        return zipCloseFileInZip(m_zip) == ZIP_OK && ok;
    }

    bool AddFolder(const std::string& name) { return Add(name, std::string(), 0, 040755); }

    // A symbolic link as Unix zip tools store it: the target is the entry's data.
    bool AddLink(const std::string& name, const std::string& target) { return Add(name, target, 0, 0120777); }

    // An entry whose deflated bytes and directory sizes are given as they are, so the
    // sizes may lie.
    bool AddRawDeflated(const std::string& name, const std::string& deflated, uint64_t claimedSize, uint32_t crc)
    {
        if (!Open(name, 0100644, Z_DEFAULT_COMPRESSION, true, true))
            return false;
        size_t at = 0;
        bool ok = true;
        while (ok && at < deflated.size()) {
            size_t piece = deflated.size() - at < (1u << 24) ? deflated.size() - at : (1u << 24);
            ok = zipWriteInFileInZip(m_zip, deflated.data() + at, (unsigned)piece) == ZIP_OK;
            at += piece;
        }
        return zipCloseFileInZipRaw64(m_zip, claimedSize, crc) == ZIP_OK && ok;
    }

    bool Close()
    {
        if (!m_zip)
            return false;
        bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
        m_zip = nullptr;
        return ok;
    }

private:
    bool Open(const std::string& name, uint32_t unixMode, int level, bool raw, bool zip64)
    {
        if (!m_zip)
            return false;
        zip_fileinfo info = {};
        info.external_fa = (uLong)unixMode << 16;
        const uLong madeByUnix = (3 << 8) | 20;
        return zipOpenNewFileInZip4_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       level == 0 ? 0 : Z_DEFLATED, level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix, 0, zip64 ? 1 : 0) == ZIP_OK;
    }

    zipFile m_zip = nullptr;
};
