// The update job of the updater's worker thread: end the system's programs, read
// and check the manifest "Update.dat", find the changed files by their MD5 digests,
// fetch them into a fresh staging folder, check each against its digest, put them
// in place by rename once all are there, and delete what the previous install list
// names and the new manifest lacks.
//
// Whatever the manifest says, nothing outside the install folder is written, a
// manifest with one bad entry is refused whole, and a file is installed only when
// every needed file arrived with the right digest.
#pragma once
#include "win32/WinUser.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Posted by the worker to the window (lParam/wParam as given).
const UINT WM_UPDATE_PREPARE = WM_USER + 200;
const UINT WM_UPDATE_START = WM_USER + 201;
const UINT WM_UPDATE_FINISH = WM_USER + 203;
const UINT WM_UPDATE_FILE_TEXT = WM_USER + 210;   // lParam: new std::wstring, the receiver frees it
const UINT WM_UPDATE_COUNTER = WM_USER + 211;     // wParam: n, lParam: needed count
const UINT WM_UPDATE_SLIDER = WM_USER + 212;      // wParam: percent 0..100

// The manifest's file name beside the updater, and the install list beside KavroTVPlus:
// the names (one "/"-led UTF-8 name a line) of the files the last install put there.
extern const wchar_t* const kUpdateManifestName;
extern const wchar_t* const kInstallListName;
const size_t kMaxManifestBytes = 16 * 1024 * 1024;

struct stUpdateFile {
    std::string strFileName;   // "fname", UTF-8, checked
    std::string strKey;        // "fkey", lower case
    bool bNeedUpdate = false;
};

enum UpdateOutcome {
    UPDATE_NOT_RUN,
    UPDATE_NOTHING_NEEDED,      // every listed file matched
    UPDATE_MANIFEST_UNUSABLE,   // nothing fetched, replaced or deleted
    UPDATE_DOWNLOAD_FAILED,
    UPDATE_ABORTED,
    UPDATE_REPLACE_REFUSED,     // nothing replaced
    UPDATE_REPLACE_FAILED,      // a rename failed: the install list is kept as it was
    UPDATE_INSTALLED,
};

// What the window and the worker share; it outlives the window when the worker is
// left behind after its bounded wait.
struct stUpdateJob {
    HWND hWnd = nullptr;                 // posts go here; null posts nothing
    std::wstring strUpdateFile;          // the manifest's full path
    std::wstring strInstallDir;          // with a trailing "/"
    int nPauseAfterReplaceMs = 3000;     // the pause before deleting unused files
    int nRetryPauseMs = 500;
    long nTotalSeconds = 180;            // per download attempt
    std::atomic<bool> bAbort{false};     // set through Abort(); ends the job and the transfer under way
    std::atomic<bool> bDone{false};
    std::atomic<int> nOutcome{UPDATE_NOT_RUN};

    // Tests: called on the worker after each rename of the replacement.
    std::function<void(int renamed)> fnAfterRename;

    // Sets the abort flag. A replacement under way is let finish first: the install
    // is never left cut between two renames. Returns once no rename can follow.
    void Abort();
    // The renames' bracket: false (and nothing may be renamed) once aborted.
    bool BeginReplacement();
    void EndReplacement();

    // The abort question holds the worker between its steps.
    void Pause(bool paused);
    // Returns at once unless paused; false when aborted meanwhile.
    bool WaitWhilePaused();
    // Sleeps up to ms, ending early on abort; false when aborted.
    bool SleepUnlessAborted(int ms);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bPaused = false;
    bool m_bReplacing = false;
};

// The worker's procedure (Part of the window's "windowinit"): runs the whole job and
// posts WM_UPDATE_FINISH at its end.
void StartUpdateFile(std::shared_ptr<stUpdateJob> job);

// Checks the manifest text: true and the list of every entry (with bNeedUpdate set
// from the installed files' digests) when it is usable; false and an empty list when
// any part of it is not.
bool GetUpdateFileName(const std::string& text, const std::wstring& installDir, std::vector<stUpdateFile>& list,
                       std::string& version, int& needed);

// "/" + components that each pass the safe-name check.
bool IsSafeManifestName(const std::string& fname);
// "/soft/c/" + version + fname, every component percent-encoded as UTF-8.
std::string MakeUpdateUrlPath(const std::string& version, const std::string& fname);

// Ends the named programs of this user whose executables lie inside the install folder.
void KillProcess(const std::vector<std::wstring>& names, const std::wstring& installDir);

// Puts every needed file of the staging folder in place: each is copied to a
// temporary name beside its target and flushed, and only when all copies succeeded
// are they renamed over their targets (inside the job's replacement bracket when a
// job is given). UPDATE_REPLACE_REFUSED (nothing replaced, no temporary left) when
// the install folder holds no KavroTVPlus, a target would lie outside the install
// folder, any copy fails or the job was aborted first; UPDATE_REPLACE_FAILED when a
// rename fails (the renames stop there, the other temporaries go); else
// UPDATE_INSTALLED.
UpdateOutcome ReplaceFiles(const std::vector<stUpdateFile>& list, const std::wstring& stagingDir,
                           const std::wstring& installDir, stUpdateJob* job = nullptr);

// Deletes the files that the previous install list names and the manifest lacks
// (letter case ignored), never "unins000.*" or anything under "Updater/", and removes
// the folders left empty; then writes the manifest's names as the new install list.
void DeleteUnuseFile(const std::vector<stUpdateFile>& list, const std::wstring& installDir);
