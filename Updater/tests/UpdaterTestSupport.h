// Shared by the updater's tests: a test install (a folder with a KavroTVPlus, an
// Updater/ folder and site.ini), a private data folder, and a site on loopback that
// serves the new version's files and can answer 404, cut a reply or send wrong bytes.
#pragma once
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "SiteUrl.h"
#include "UpdateJob.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

inline std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Varied bytes of a given size, different per seed.
inline std::string Bytes(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (char)(x & 0xFF);
    }
    return out;
}

// Every file below the folder with its bytes and inode: what "nothing touched" compares.
inline std::map<std::string, std::pair<std::string, ino_t>> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::pair<std::string, ino_t>> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) != 0) continue;
        std::string key = fs::relative(it->path(), folder).string();
        if (key == "Updater/Update.dat") continue;   // the job's input, written by the tests
        if (S_ISREG(info.st_mode)) files[key] = {ReadFile(it->path()), info.st_ino};
        else files[key + (S_ISDIR(info.st_mode) ? "/" : "@")] = {"", info.st_ino};
    }
    return files;
}

inline ino_t InodeOf(const fs::path& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline mode_t ModeOf(const fs::path& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

struct stManifestEntry {
    std::string fname;
    std::string fkey;
};

inline std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += (char)c;
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else out += (char)c;
    }
    return out + "\"";
}

inline std::string Manifest(const std::string& version, const std::vector<stManifestEntry>& files,
                            const std::string& status = "200")
{
    std::string out = "{\"status\":" + status + ",\"data\":{\"ucontent\":\"new\",\"isforce\":\"1\",\"version\":" +
                      JsonText(version) + ",\"files\":[";
    for (size_t i = 0; i < files.size(); ++i)
        out += std::string(i ? "," : "") + "{\"fname\":" + JsonText(files[i].fname) + ",\"fkey\":" +
               JsonText(files[i].fkey) + "}";
    return out + "]}}";
}

// How the site answers one path.
struct stServedFile {
    std::string bytes;
    int failWith = 0;          // an HTTP status for every request
    int cutFirstAfter = -1;    // the first request ends after this many body bytes
    bool wrongBytes = false;   // the right size, other bytes
    size_t trickleBytesPerSec = 0;
    // With a trickle: the bytes from this offset on wait until the test moves it, so
    // that a window is seen mid-file however slowly it runs (null: nothing waits).
    std::shared_ptr<std::atomic<size_t>> heldFrom;
};

class CUpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavro-updater-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_install = m_root / "install";
        m_appData = m_root / "appdata";
        fs::create_directories(m_install / "Updater");
        fs::create_directories(m_appData);
        WriteFile(m_install / "KavroTVPlus", "#!/bin/sh\nexit 0\n");
        setenv("KAVRO_APPDATA", m_appData.c_str(), 1);
        CLog::GetInstance()->ResetForTest();
        InstallDailyLog();   // as the program does at its start

        m_server.Server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Serve(request, response);
        });
        m_server.Start();
        std::ofstream(m_root / "site.ini") << "[Hosts]\nweb=" << m_server.Base() << "\n";
        setenv("KAVRO_SITE_INI", (m_root / "site.ini").c_str(), 1);
        ReloadSiteConfig();
    }

    void TearDown() override
    {
        m_server.Stop();
        std::error_code ignored;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    // The site serves the bytes under "/soft/c/" + version + fname.
    stServedFile& Serve(const std::string& version, const std::string& fname, const std::string& bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        stServedFile& file = m_files["/soft/c/" + version + fname];
        file.bytes = bytes;
        return file;
    }

    // The paths requested, decoded, in order.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

    void WriteManifest(const std::string& text) { WriteFile(ManifestPath(), text); }
    fs::path ManifestPath() const { return m_install / "Updater" / "Update.dat"; }
    fs::path StagingRoot() const { return m_appData / "TALVERN" / "Updater"; }

    std::wstring InstallDir() const { return m_install.wstring() + L"/"; }

    // Runs the whole job on this thread, without a window.
    UpdateOutcome RunJob()
    {
        auto job = std::make_shared<stUpdateJob>();
        job->strUpdateFile = ManifestPath().wstring();
        job->strInstallDir = InstallDir();
        job->nPauseAfterReplaceMs = 0;
        StartUpdateFile(job);
        return (UpdateOutcome)job->nOutcome.load();
    }

    // Nothing is left in the staging area of the data folder.
    bool StagingEmpty() const
    {
        return !fs::exists(StagingRoot()) || fs::is_empty(StagingRoot());
    }

    fs::path m_root;
    fs::path m_install;
    fs::path m_appData;
    CLoopbackServer m_server;

private:
    void Serve(const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(request.path);
        auto found = m_files.find(request.path);
        if (found == m_files.end()) {
            response.status = 404;
            return;
        }
        stServedFile& file = found->second;
        if (file.failWith) {
            response.status = file.failWith;
            response.set_content("not here", "text/plain");
            return;
        }
        std::string bytes = file.wrongBytes ? Bytes(file.bytes.size(), 99) : file.bytes;
        if (file.cutFirstAfter >= 0) {
            size_t cut = (size_t)file.cutFirstAfter;
            file.cutFirstAfter = -1;
            // The full length is announced and only the first bytes come: the
            // connection then closes under the client.
            response.set_content_provider(bytes.size(), "application/octet-stream",
                                          [bytes, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset >= cut) return false;
                                              sink.write(bytes.data() + offset, cut - offset);
                                              return true;
                                          });
            return;
        }
        if (file.trickleBytesPerSec) {
            size_t piece = std::max<size_t>(1, file.trickleBytesPerSec / 20);
            response.set_content_provider(bytes.size(), "application/octet-stream",
                                          [bytes, piece, held = file.heldFrom](size_t offset, size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                              size_t end = std::min(bytes.size(), offset + piece);
                                              if (held) end = std::min(end, held->load());
                                              // Held: called again after the pause (a stop of the server ends it).
                                              return end <= offset || sink.write(bytes.data() + offset, end - offset);
                                          });
            return;
        }
        response.set_content(bytes, "application/octet-stream");
    }

    std::mutex m_lock;
    std::map<std::string, stServedFile> m_files;
    std::vector<std::string> m_requests;
};

} // namespace updater_test
