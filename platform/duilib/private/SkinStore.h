// The skin files and pictures of the process: the packed skin zip, read once
// through minizip, with the resource folder and absolute paths as fallbacks
// (private to the toolkit).
#pragma once
#include <QByteArray>
#include <QImage>
#include <functional>
#include <string>

namespace DuiLib {

class CSkinStore {
public:
    static CSkinStore& Instance();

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
    // Decodes the pictures not in the skin zip in place of the limits above.
    void SetOutsideDecoder(std::function<QImage(const QByteArray&, const std::wstring&)> decoder)
    {
        m_outsideDecoder = std::move(decoder);
    }
    // Cached decoded pictures; null when the picture does not exist, is not one, or
    // lies outside the skin and beyond the picture limits.
    const QImage* Image(const std::wstring& name);
    bool HasImage(const std::wstring& name) const;
    void RemoveImage(const std::wstring& name);

private:
    std::wstring m_strFolder;
    std::wstring m_strZip;
    std::wstring m_strSkinFolder = L"skin";
    int m_nMaxPictureSide = 0;
    long long m_nMaxPicturePixels = 0;
    std::function<QImage(const QByteArray&, const std::wstring&)> m_outsideDecoder;
    struct Impl;
    Impl* m_pImpl = nullptr;
    CSkinStore();
};

} // namespace DuiLib
