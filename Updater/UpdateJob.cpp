/*
 * Runs one update from a downloaded manifest: it ends the programs that may hold files, compares
 * each listed file's digest with the installed copy, fetches the differing ones into a staging
 * folder, swaps them in, and then deletes files that only the old install list names.
 * StartUpdateFile drives this in order through RunJob and reports progress by posting messages to
 * the job's window. The stUpdateJob object is shared between the working thread and whoever pauses
 * or aborts it, with one mutex and one condition variable behind its waits. An abort is honoured
 * up to the first rename; from there the swap runs to its end while Abort waits for it.
 */
#include "UpdateJob.h"

#include "FileHelpers.h"
#include "HttpTransfer.h"
#include "JsonText.h"
#include "Log.h"
#include "PostedPayload.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "UpdaterFiles.h"
#include "win32/FileSys.h"
#include "win32/Process.h"
#include "win32/Window.h"

#include <json/json.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include "win32/Thread.h"
#include <thread>

const wchar_t* const kUpdateManifestName = L"Update.dat";
// Lies directly in the install folder and holds one file name per line, each written with its
// leading slash.
const wchar_t* const kInstallListName = L"KavroTVPlus.list";

namespace {

// The updater's log lines all name the one source file, as its own logger copy did.
#define UPDATER_LOG(level, ...) LogAt(L"WndMain.cpp", __LINE__)(level, __VA_ARGS__)

const int kAttempts = 3;
// Passed anew for each program name, so the total wait can grow with the number of names.
const DWORD kProcessWaitMs = 5000;
// A single file of an update is never larger than this.
const size_t kMaxDownloadBytes = (size_t)1 << 30;
// The programs that may hold files of the install folder open, in the order they end.
const wchar_t* const kProcesses[] = {L"KavroLive", L"BugReport", L"KavroTVPlus", L"KavroTVBarrageTool"};

// The window may close while the job still runs: a text it never reads is freed.
void PostText(HWND window, const std::wstring& text)
{
    PostLParamPayload(window, WM_UPDATE_FILE_TEXT, 0, std::make_unique<std::wstring>(text));
}

void Post(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    // A job without a window runs the same way, just silently. Posting only queues the message, so
    // the job never waits for the window to handle it.
    if (window) ::PostMessageW(window, message, wParam, lParam);
}

std::string ToLower(std::string text)
{
    // The unsigned char parameter matters: passing a negative char to tolower is undefined, and
    // UTF-8 bytes above 127 are negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return text;
}

bool IsVersionText(const std::string& version)
{
    int parts = 0;
    size_t digits = 0;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            if (++digits > 9) return false;
        } else if (c == '.' && digits > 0) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 3;
}

bool IsDigestText(const std::string& key)
{
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Looks at the stored type because jsoncpp's isInt also accepts a whole-valued real such as 200.0.
bool IsJsonInteger(const Json::Value& value)
{
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// Drops the leading slash of the manifest name, so installDir must end with a separator and fname
// must not be empty.
std::wstring LocalPath(const std::wstring& installDir, const std::string& fname)
{
    return installDir + Utf8ToWide(fname.substr(1));
}

// The installed files' digests, on several cores: each entry's digest is independent.
std::vector<std::wstring> LocalDigests(const std::vector<std::wstring>& paths)
{
    std::vector<std::wstring> digests(paths.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each worker claims the next index atomically, so no two write the same slot and the
        // results need no lock. The order of digests matches the order of paths whichever thread
        // finishes first.
        for (size_t i = next++; i < paths.size(); i = next++) digests[i] = FileMd5Hex(paths[i]);
    };
    // hardware_concurrency may return 0, hence the floor of 1; the path count caps it so that no
    // thread is started without work.
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), paths.size());
    std::vector<CThread> pool;
    // Starts at 1 because the calling thread is itself a worker. With 8 cores and 3 paths two
    // threads are started; with no paths none are, and work returns at once.
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (CThread& t : pool) t.join();
    return digests;
}

enum DownloadResult { DOWNLOAD_OK, DOWNLOAD_FAILED, DOWNLOAD_ABORTED };

// Up to three attempts, each into an emptied file and checked against the digest.
DownloadResult DownloadFile(stUpdateJob& job, const std::string& url, const std::wstring& staged, const std::string& key)
{
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!job.WaitWhilePaused() || job.bAbort) {
            UPDATER_LOG(LOG_SAY, L"CWndMain::StartUpdateFile force to exit\n");
            return DOWNLOAD_ABORTED;
        }
        // Mode "e" sets close-on-exec, so a program started meanwhile does not inherit the
        // descriptor.
        FILE* file = std::fopen(PathToNarrow(staged).c_str(), "wbe");
        // Stays -1 when the file cannot be opened, which then counts as a failed attempt like any
        // other.
        int code = -1;
        if (file) {
            int shown = 0;
            stHttpTransfer transfer;
            transfer.strUrl = url;
            transfer.nConnectSeconds = 3;
            transfer.nTotalSeconds = job.nTotalSeconds;
            transfer.nMaxReplyBytes = kMaxDownloadBytes;
            transfer.pSinkFile = file;
            transfer.bFailOnHttpError = true;
            transfer.pAbort = &job.bAbort;
            HWND window = job.hWnd;
            transfer.fnProgress = [&shown, window](long long total, long long done) {
                // Without a known total there is no percentage, and the division below would be by
                // zero.
                if (total <= 0) return;
                // Multiplies before dividing to keep the fraction: 512 of 2048 bytes gives 51200 /
                // 2048 = 25.
                int percent = (int)(done * 100 / total);
                // The callback can run far more often than the percentage changes; posting only
                // changes keeps the window's queue short.
                if (percent != shown) Post(window, WM_UPDATE_SLIDER, (WPARAM)percent);
                shown = percent;
            };
            code = PerformHttpTransfer(transfer);
            // Buffered bytes may reach the disk only at fclose, so a full disk can show up here.
            // An earlier transfer error keeps its own code.
            if (std::fclose(file) != 0 && code == 0) code = -1;
        }
        // The file must be closed before this point, or the digest could miss bytes still in the
        // buffer. The key was already lowered by GetUpdateFileName.
        if (code == 0 && ToLower(WideToUtf8(FileMd5Hex(staged))) == key) return DOWNLOAD_OK;
        UPDATER_LOG(LOG_ERROR, L"CWndMain::StartUpdateFile: attempt %d of \"%ls\" failed, code %d\n", attempt,
                    Utf8ToWide(url).c_str(), code);
        if (job.bAbort) {
            UPDATER_LOG(LOG_SAY, L"CWndMain::StartUpdateFile force to exit\n");
            return DOWNLOAD_ABORTED;
        }
        // The last attempt is not followed by a pause, since nothing is left to wait for.
        if (attempt < kAttempts && !job.SleepUnlessAborted(job.nRetryPauseMs)) return DOWNLOAD_ABORTED;
    }
    return DOWNLOAD_FAILED;
}

// Fetches every needed entry into the staging folder; the outcome of the job so far.
UpdateOutcome DownloadAll(stUpdateJob& job, const std::vector<stUpdateFile>& list, const std::string& version,
                          int needed, const std::wstring& staging)
{
    int n = 0;
    for (const stUpdateFile& file : list) {
        if (!file.bNeedUpdate) continue;
        ++n;
        // The counter is one-based and counts only files that need fetching, so it ends at needed.
        Post(job.hWnd, WM_UPDATE_COUNTER, (WPARAM)n, (LPARAM)needed);
        std::wstring name = Utf8ToWide(file.strFileName);
        PostText(job.hWnd, name);
        Post(job.hWnd, WM_UPDATE_SLIDER, 0);
        std::wstring staged = staging + name.substr(1);
        if (!CreateDirectoryChain(staged)) {
            UPDATER_LOG(LOG_ERROR, L"CWndMain::StartUpdateFile: \"%ls\" download failed\n", name.c_str());
            return UPDATE_DOWNLOAD_FAILED;
        }
        DownloadResult result = DownloadFile(job, MakeSiteUrl(MakeUpdateUrlPath(version, file.strFileName)), staged, file.strKey);
        if (result == DOWNLOAD_ABORTED) return UPDATE_ABORTED;
        if (result == DOWNLOAD_FAILED) {
            UPDATER_LOG(LOG_ERROR, L"CWndMain::StartUpdateFile: \"%ls\" download failed", name.c_str());
            return UPDATE_DOWNLOAD_FAILED;
        }
    }
    // Here the value means only that every needed file is staged; RunJob takes it as leave to go
    // on to ReplaceFiles.
    return UPDATE_INSTALLED;
}

UpdateOutcome RunJob(stUpdateJob& job)
{
    Post(job.hWnd, WM_UPDATE_PREPARE);
    std::vector<std::wstring> names(std::begin(kProcesses), std::end(kProcesses));
    KillProcess(names, job.strInstallDir);

    std::string text;
    std::vector<stUpdateFile> list;
    std::string version;
    int needed = 0;
    // The digests are compared only after the processes have ended, and a manifest that cannot be
    // read skips the parsing.
    bool usable = ReadWholeFile(job.strUpdateFile, kMaxManifestBytes, text) &&
                  GetUpdateFileName(text, job.strInstallDir, list, version, needed);
    // Posted before the result is examined, so the window leaves its preparing state even when the
    // job ends right here.
    Post(job.hWnd, WM_UPDATE_START);
    if (!usable) return UPDATE_MANIFEST_UNUSABLE;
    if (needed == 0) return UPDATE_NOTHING_NEEDED;
    if (!job.WaitWhilePaused()) return UPDATE_ABORTED;

    std::wstring staging = MakeStagingFolder();
    if (staging.empty()) {
        UPDATER_LOG(LOG_ERROR, L"CWndMain::StartUpdateFile: no staging folder\n");
        return UPDATE_DOWNLOAD_FAILED;
    }
    UpdateOutcome outcome = DownloadAll(job, list, version, needed, staging);
    // A pause or abort may arrive after the last download; this is checked before any copying into
    // the install folder starts.
    if (outcome == UPDATE_INSTALLED && (!job.WaitWhilePaused() || job.bAbort)) outcome = UPDATE_ABORTED;
    if (outcome == UPDATE_INSTALLED) outcome = ReplaceFiles(list, staging, job.strInstallDir, &job);
    // Once the new files are in, the list follows them even after an abort.
    if (outcome == UPDATE_INSTALLED) {
        // The result is ignored on purpose: the new files are in, so an abort only shortens the
        // pause.
        job.SleepUnlessAborted(job.nPauseAfterReplaceMs);
        PostText(job.hWnd, L"开始删除无效文件");
        DeleteUnuseFile(list, job.strInstallDir);
    }
    PostText(job.hWnd, L"开始删除升级产生的临时文件");
    // Reached with every outcome once the staging folder exists, including abort and failure; the
    // returns above happen before it is made.
    DeleteFolderTree(staging);
    return outcome;
}

bool IsUninstallerFile(const std::string& name)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    std::string base = ToLower(name.substr(name.rfind('/') + 1));
    return base == "unins000.exe" || base == "unins000.dat";
}

bool IsUpdaterFile(const std::string& name)
{
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    return ToLower(name).rfind("/updater/", 0) == 0;
}

std::vector<std::string> ReadInstallList(const std::wstring& installDir)
{
    std::string text;
    std::vector<std::string> names;
    if (!ReadWholeFile(installDir + kInstallListName, kMaxManifestBytes, text)) return names;
    SplitString(text, "\n", names);
    for (std::string& name : names)
        if (!name.empty() && name.back() == '\r') name.pop_back();
    return names;
}

// Removes the emptied folders from the file's own up to (not including) the install folder.
void RemoveEmptiedFolders(const std::string& fname, const std::wstring& installDir)
{
    // For "/a/b/c.txt" this gives "/a/b"; the loop tries that, then "/a", and stops at the empty
    // text. A file directly in the install folder starts out empty, so nothing is tried.
    std::string folder = fname.substr(0, fname.rfind('/'));
    while (!folder.empty()) {
        // rmdir refuses a folder that still has entries, and that refusal is what ends the climb.
        if (rmdir(PathToNarrow(installDir + Utf8ToWide(folder.substr(1))).c_str()) != 0) return;
        UPDATER_LOG(LOG_SAY, L"CWndMain::DeleteUnuseFile: Directory: %ls\n", Utf8ToWide(folder).c_str());
        folder.resize(folder.rfind('/'));
    }
}

} // namespace

// Returns only when no replacement is under way, so the caller never sees a half-swapped install
// folder on return. It must not be called from fnAfterRename, which runs inside the replacement:
// it would wait for itself.
void stUpdateJob::Abort()
{
    std::unique_lock<std::mutex> lock(m_lock);
    bAbort = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_bReplacing; });
}

// The flag test and the mark happen under the lock Abort uses. Either Abort came first and the
// replacement is refused, or the mark came first and Abort waits for EndReplacement.
bool stUpdateJob::BeginReplacement()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (bAbort) return false;
    m_bReplacing = true;
    return true;
}

void stUpdateJob::EndReplacement()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bReplacing = false;
    m_changed.notify_all();
}

void stUpdateJob::Pause(bool paused)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bPaused = paused;
    m_changed.notify_all();
}

// Returns at once when not paused. An abort ends the pause too, and the false result tells the
// caller to stop.
bool stUpdateJob::WaitWhilePaused()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_bPaused || bAbort.load(); });
    return !bAbort;
}

bool stUpdateJob::SleepUnlessAborted(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The abort flag is set without the lock; a short period bounds a missed wake-up.
    while (!bAbort && std::chrono::steady_clock::now() < until)
        m_changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    return !bAbort;
}

// Taking the shared pointer by value keeps the job alive until the last message is posted, even if
// the window has let go of it.
void StartUpdateFile(std::shared_ptr<stUpdateJob> job)
{
    UpdateOutcome outcome = RunJob(*job);
    job->nOutcome = outcome;
    job->bDone = true;
    // The end waits while the abort question is open: the window then acts on the answer first.
    job->WaitWhilePaused();
    Post(job->hWnd, WM_UPDATE_FINISH);
}

bool IsSafeManifestName(const std::string& fname)
{
    // The length test comes first because fname[0] and back() need a non-empty text.
    if (fname.size() < 2 || fname[0] != '/' || fname.back() == '/') return false;
    size_t from = 1;
    while (from <= fname.size()) {
        size_t slash = fname.find('/', from);
        size_t end = slash == std::string::npos ? fname.size() : slash;
        std::string part = fname.substr(from, end - from);
        // An embedded zero byte would cut the path short in the C file calls, so the name checked
        // would differ from the name used.
        if (part.find('\0') != std::string::npos || !IsSafeName(Utf8ToWide(part))) return false;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return true;
}

std::string MakeUpdateUrlPath(const std::string& version, const std::string& fname)
{
    std::string path = "/soft/c/" + version;
    std::vector<std::string> parts;
    SplitString(fname, "/", parts);
    // Parts are encoded one by one so that the slashes between them stay separators.
    for (const std::string& part : parts) {
        // The form encoder writes a blank as "+"; in a path it is "%20" ("+" itself is "%2B").
        std::string encoded;
        for (char c : UrlEncode(part)) encoded += c == '+' ? std::string("%20") : std::string(1, c);
        path += "/" + encoded;
    }
    return path;
}

// Fills list, version and needed only when the entire manifest is acceptable. On failure list is
// empty, needed is 0 and version keeps its former value.
bool GetUpdateFileName(const std::string& text, const std::wstring& installDir, std::vector<stUpdateFile>& list,
                       std::string& version, int& needed)
{
    list.clear();
    needed = 0;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Steps over a UTF-8 byte order mark.
    size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (!reader->parse(text.data() + from, text.data() + text.size(), &root, &errors) || !root.isObject()) {
        UPDATER_LOG(LOG_ERROR, L"CWndMain::GetUpdateFileName: manifest is not JSON\n");
        return false;
    }
    const Json::Value& data = root["data"];
    // The order of these tests matters: jsoncpp's operator[] by name is valid only on an object or
    // null, so data is checked before its members are. A missing member reads as null and fails
    // its type test.
    if (!IsJsonInteger(root["status"]) || !JsonNumberIs(root["status"], 200) || !data.isObject() ||
        !data["version"].isString() || !IsVersionText(data["version"].asString()) || !data["files"].isArray()) {
        UPDATER_LOG(LOG_ERROR, L"CWndMain::GetUpdateFileName: manifest unusable\n");
        return false;
    }
    std::vector<stUpdateFile> files;
    for (const Json::Value& entry : data["files"]) {
        // One bad entry refuses the whole manifest rather than being skipped, since a partial list
        // would make DeleteUnuseFile treat the omitted file as no longer wanted.
        if (!entry.isObject() || !entry["fname"].isString() || !entry["fkey"].isString() ||
            !IsSafeManifestName(entry["fname"].asString()) || !IsDigestText(entry["fkey"].asString())) {
            UPDATER_LOG(LOG_ERROR, L"CWndMain::GetUpdateFileName: entry refused: %ls\n",
                        Utf8ToWide(entry.toStyledString()).c_str());
            return false;
        }
        files.push_back({entry["fname"].asString(), ToLower(entry["fkey"].asString()), false});
    }
    std::vector<std::wstring> paths;
    for (const stUpdateFile& file : files) paths.push_back(LocalPath(installDir, file.strFileName));
    std::vector<std::wstring> digests = LocalDigests(paths);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string current = WideToUtf8(digests[i]);
        // An empty digest can never equal a 32-character key, so such a file is fetched.
        files[i].bNeedUpdate = current != files[i].strKey;
        if (files[i].bNeedUpdate) {
            ++needed;
            if (!current.empty())
                UPDATER_LOG(LOG_SAY, L"CWndMain::GetUpdateFileName: File: %ls, CurMd5: %ls, NewMd5:%ls\n",
                            Utf8ToWide(files[i].strFileName).c_str(), digests[i].c_str(),
                            Utf8ToWide(files[i].strKey).c_str());
        }
    }
    version = data["version"].asString();
    list = std::move(files);
    return true;
}

void KillProcess(const std::vector<std::wstring>& names, const std::wstring& installDir)
{
    for (const std::wstring& name : names) TerminateProcessesByExeName(name, installDir, kProcessWaitMs);
}

// Works in two stages: first every needed file is copied beside its target, then all are renamed.
// The slow steps that fail most easily thus come before any installed file changes.
// UPDATE_REPLACE_REFUSED means nothing was renamed; UPDATE_REPLACE_FAILED means earlier files may
// already be new.
UpdateOutcome ReplaceFiles(const std::vector<stUpdateFile>& list, const std::wstring& stagingDir,
                           const std::wstring& installDir, stUpdateJob* job)
{
    if (!PathFileExistsW((installDir + L"KavroTVPlus").c_str())) {
        UPDATER_LOG(LOG_ERROR, L"CWndMain::CopyFolder: no KavroTVPlus in %ls\n", installDir.c_str());
        return UPDATE_REPLACE_REFUSED;
    }
    std::vector<stStagedReplacement> copies;
    auto dropCopies = [&copies](size_t from) {
        for (size_t i = from; i < copies.size(); ++i) unlink(PathToNarrow(copies[i].strTemporary).c_str());
    };
    for (const stUpdateFile& file : list) {
        if (!file.bNeedUpdate) continue;
        std::wstring target = LocalPath(installDir, file.strFileName);
        // Folders are made only where the target stays inside the install folder.
        bool ok = IsPathInside(target, installDir) && CreateDirectoryChain(target) && IsPathInside(target, installDir);
        stStagedReplacement copy;
        if (ok) ok = CopyBesideTarget(stagingDir + Utf8ToWide(file.strFileName.substr(1)), target, copy);
        if (!ok) {
            UPDATER_LOG(LOG_ERROR, L"CWndMain::CopyFolder: cannot put %ls in place\n", target.c_str());
            dropCopies(0);
            return UPDATE_REPLACE_REFUSED;
        }
        copies.push_back(copy);
    }
    // The last point at which an abort is honoured. Without a job there is nobody to abort, and
    // the swap simply proceeds.
    if (job && !job->BeginReplacement()) {
        dropCopies(0);
        return UPDATE_ABORTED;
    }
    UpdateOutcome outcome = UPDATE_INSTALLED;
    for (size_t i = 0; i < copies.size(); ++i) {
        if (!CommitReplacement(copies[i])) {
            UPDATER_LOG(LOG_ERROR, L"CWndMain::CopyFolder: rename to %ls failed\n", copies[i].strTarget.c_str());
            // If index 2 of five fails, the copies at 3 and 4 are unlinked, while 0 and 1 stay
            // installed.
            dropCopies(i + 1);
            outcome = UPDATE_REPLACE_FAILED;
            break;
        }
        if (job && job->fnAfterRename) job->fnAfterRename((int)i + 1);
    }
    // The loop breaks instead of returning so that this runs after a failure too; otherwise Abort
    // would wait forever.
    if (job) job->EndReplacement();
    return outcome;
}

// Expects the full manifest list, not just the updated files: whatever the old list names and this
// one lacks is deleted. Names are compared in lower case, so a file whose entry changed only in
// case is kept.
void DeleteUnuseFile(const std::vector<stUpdateFile>& list, const std::wstring& installDir)
{
    std::set<std::string> listed;
    std::string newList;
    for (const stUpdateFile& file : list) {
        listed.insert(ToLower(file.strFileName));
        newList += file.strFileName + "\n";
    }
    for (const std::string& name : ReadInstallList(installDir)) {
        // The old list is held to the same name rules as the manifest, which also drops blank
        // lines.
        if (!IsSafeManifestName(name) || listed.count(ToLower(name)) || IsUninstallerFile(name) || IsUpdaterFile(name))
            continue;
        std::wstring path = LocalPath(installDir, name);
        struct stat info;
        // lstat examines a symbolic link itself, so a link to a folder is not taken for a folder,
        // and unlink removes the link, not its target.
        if (!IsPathInside(path, installDir) || lstat(PathToNarrow(path).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (unlink(PathToNarrow(path).c_str()) != 0) continue;
        UPDATER_LOG(LOG_SAY, L"CWndMain::DeleteUnuseFile:  file: %ls\n", path.c_str());
        RemoveEmptiedFolders(name, installDir);
    }
    // Written after the deletions, so a run cut short leaves the old list in place and the next
    // one can finish; files already gone fail lstat and are passed over.
    if (!WriteFileAtomic(installDir + kInstallListName, newList))
        UPDATER_LOG(LOG_ERROR, L"CWndMain::DeleteUnuseFile: cannot write the install list\n");
}
