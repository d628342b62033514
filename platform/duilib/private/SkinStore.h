// The skin files and pictures of the process: the packed skin zip, read once
// through minizip, with the resource folder and absolute paths as fallbacks
// (private to the toolkit).
//
// Pictures outside the skin zip, when the program handed its decoder, are decoded
// on the store's workers, never on the window thread: a look answers Pending at once
// and the windows that looked get kMsgPictureReady when the picture has settled.
// Each is kept at the size it was asked for, until its file changes or, beyond the
// store's byte budget, it is the one used longest ago that nobody holds.
#pragma once
#include "UIManager.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <string>

namespace DuiLib {

// Posted to a window that looked at a picture still pending, once it has settled.
const UINT kMsgPictureReady = 0xBF05;

class CSkinStore {
public:
    static CSkinStore& Instance();
    ~CSkinStore();

    // Reads every entry of the zip; false when it cannot be opened.
    bool OpenZip(const std::wstring& zipPath);
    void SetResourcePath(const std::wstring& folder) { m_strFolder = folder; }
    // Names without a folder are also looked up in this skin folder ("skin").
    void SetSkinFolder(const std::wstring& folder) { m_strSkinFolder = folder; }
    const std::wstring& GetResourcePath() const { return m_strFolder; }
    const std::wstring& GetZipPath() const { return m_strZip; }

    // A name is an absolute file, a zip entry ("skin/x.xml", any letter case, "\" or
    // "/", also under the skin folder), or a file under the resource folder.
    // fromSkin tells whether it came from the skin zip.
    bool Read(const std::wstring& name, QByteArray& data, bool* fromSkin = nullptr) const;
    // The program's picture limits, applied to every picture not in its skin zip
    // (0: none); a picture whose header declares more is refused undecoded.
    void SetPictureLimits(int maxSide, long long maxPixels)
    {
        m_nMaxPictureSide = maxSide;
        m_nMaxPicturePixels = maxPixels;
    }
    // Decodes the pictures not in the skin zip in place of the limits above, on the
    // workers; retryDelayMs says when to try a transient failure again (-1: no more).
    void SetOutsideDecoder(OutsidePictureDecoder decoder, std::function<int(int failures)> retryDelayMs);

    // The picture at size (invalid: its own); null when it does not exist, is not
    // one, lies beyond the limits, or is still being decoded (state says which).
    // window, when given, gets kMsgPictureReady once a pending picture settles.
    // askAgain starts over a picture whose tries were spent on transient failures.
    SharedPicture Look(const std::wstring& name, QSize size, HWND window, EPictureState* state = nullptr,
                       bool askAgain = false);
    SharedPicture Image(const std::wstring& name) { return Look(name, QSize(), nullptr); }
    bool HasImage(const std::wstring& name) const;
    // Forgets the picture at every size (a pending decode's answer is dropped).
    void RemoveImage(const std::wstring& name);
    // The bytes of decoded outside pictures the store keeps, and its budget for them:
    // beyond it, the pictures used longest ago are given back, but never one that
    // someone holds (a control draws what it drew last) nor the one that just came.
    // The budget before is answered.
    long long SetPictureBudget(long long bytes);
    long long PictureBytes() const;
    // Stops the workers (a decode running is told to stop) and joins them; pictures
    // looked at afterwards stay pending.
    void EndWorkers();

private:
    bool InSkin(const std::wstring& name) const;
    SharedPicture LookInProcess(const std::wstring& name, EPictureState* state);
    std::wstring m_strFolder;
    std::wstring m_strZip;
    std::wstring m_strSkinFolder = L"skin";
    int m_nMaxPictureSide = 0;
    long long m_nMaxPicturePixels = 0;
    struct Impl;
    Impl* m_pImpl = nullptr;
    CSkinStore();
};

} // namespace DuiLib
