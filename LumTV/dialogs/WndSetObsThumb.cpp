#include "WndSetObsThumb.h"
#include "FileChoice.h"

#include "FileHelpers.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndMsgBoxUI.h"
#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <fstream>
#include <iterator>
#include <vector>

using namespace DuiLib;

#define THUMBLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const int kCoverWidth = 640;
const int kCoverHeight = 360;
const int kCoverStride = kCoverWidth * 3;   // already a multiple of 4
const wchar_t* const kCaption = L"星澜助手";

// The picture's folder may not be there yet on a fresh account.
void MakeFolderOf(const std::wstring& path)
{
    CreateDirectoryChain(path.substr(0, path.rfind(L'/') + 1));
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(PathToNarrow(path), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && !bytes.empty();
}

} // namespace

CWndSetObsThumb::CWndSetObsThumb(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strCoverPath(CLumTVWnd::RoomPicturePath())
{
}

void CWndSetObsThumb::InitWindow()
{
    m_pPreview = m_PaintManager.FindControl(L"ID_Lum_Control_Thumbnail_Show_ImageUI");
}

// The cover of an earlier visit (or of the last broadcast) is shown again.
void CWndSetObsThumb::OnPrepar()
{
    m_strCoverPath = CLumTVWnd::RoomPicturePath();
    if (PathFileExistsW(m_strCoverPath.c_str())) ShowPicture(m_strCoverPath);
}

void CWndSetObsThumb::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_Thumbnail_Screenshot_PicturesUI") GrabPicture();
    else if (name == L"ID_Lum_Button_Thumbnail_Browse_PicturesUI") BrowsePicture();
    else if (name == L"ID_Lum_Button_OK_UI") OnOK();
    else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_BTN_CLOSE") Close(2);
}

// The engine's picture now, scaled to 640 x 360 whatever its shape. Any failure
// leaves the cover and the preview as they were.
void CWndSetObsThumb::GrabPicture()
{
    THUMBLOG(LOG_SAY, L"开始截图");
    IObsCore* engine = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!engine) {
        THUMBLOG(LOG_ERROR, L" m_pWndMain->FunGetObsCore() Retun NULL");
        return;
    }
    int width = engine->GetVideoWidth();
    int height = engine->GetVideoHeight();
    if (width < 1 || height < 1) {
        THUMBLOG(LOG_ERROR, L" Width:%d, Height:%d", width, height);
        return;
    }
    THUMBLOG(LOG_SAY, L"获取视频宽高：%d, %d", width, height);
    std::vector<uint8_t> pixels((size_t)(width + 16) * height * 4);
    THUMBLOG(LOG_SAY, L"OBS Start GetCurrentPic");
    int rowBytes = 0, lines = height;
    int size = engine->GetCurrentPic(pixels.data(), (int)pixels.size(), &rowBytes, &lines);
    // The engine's figures must describe a picture inside the buffer it was given.
    if (size <= 0 || rowBytes < width * 4 || lines < 1 || (size_t)rowBytes * lines > pixels.size()) {
        THUMBLOG(LOG_SAY, L"OBS GetCurrentPic failed: %d", size);
        return;
    }
    THUMBLOG(LOG_SAY, L"OBS GetCurrentPic OK");
    std::vector<uint8_t> rgb((size_t)kCoverStride * kCoverHeight);
    THUMBLOG(LOG_SAY, L"GetCurrentPic ScaleBmp");
    if (!CThirdCommon::ScaleBmp(pixels.data(), width, lines, rowBytes, rgb.data(), kCoverWidth, kCoverHeight)) {
        THUMBLOG(LOG_SAY, L"ScaleBmp failed");
        return;
    }
    THUMBLOG(LOG_SAY, L"GetCurrentPic ScaleBmp OK");
    std::wstring path = CLumTVWnd::RoomPicturePath();
    THUMBLOG(LOG_SAY, L"GetCurrentPic SaveToJpeg %ls", path.c_str());
    MakeFolderOf(path);
    if (CThirdCommon::SaveToJpeg(WideToUtf8(path), rgb.data(), kCoverWidth, kCoverHeight,
                                 kCoverStride) < 0) {
        THUMBLOG(LOG_SAY, L"GetCurrentPic SaveToJpeg Error");
        return;
    }
    THUMBLOG(LOG_SAY, L"GetCurrentPic SaveToJpeg OK");
    m_strCoverPath = path;
    ShowPicture(m_strCoverPath);
}

// A chosen file becomes the cover only as the 640 x 360 JPEG made of it: a file
// that is no picture is refused rather than sent to the site as it is. The file
// passes the one door and is decoded in a decoder child at the cover's size (so a
// small file cannot make the dialog hold gigabytes), on the toolkit's workers.
void CWndSetObsThumb::BrowsePicture()
{
    wchar_t file[MAX_PATH] = {};
    if (!ChooseOneFile(m_hWnd, L"图片文件 (png; jpg; bmp;ico)\0 *.png;*.jpg;*.bmp;*.ico\0  所有文件(*.*)\0*.*\0",
                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, file, MAX_PATH))
        return;
    if (!PathFileExistsW(file)) return;
    std::wstring chosen = file;
    // Stretched over the whole cover, the aspect not kept.
    m_PaintManager.WhenImageSettled(file, QSize(kCoverWidth, kCoverHeight),
                                    [this, chosen](const QImage* picture, EPictureState state) {
                                        OnChosenPictureDecoded(chosen, picture, state);
                                    });
}

// A failure that is not the file's (a busy machine, a decoder that crashed) was
// tried again already; the host is told to try again rather than that the picture
// is no picture.
void CWndSetObsThumb::OnChosenPictureDecoded(const std::wstring& file, const QImage* picture, EPictureState state)
{
    std::wstring cover = CLumTVWnd::RoomPicturePath();
    MakeFolderOf(cover);
    if (!picture || !SaveCoverJpeg(*picture, cover, kCoverWidth, kCoverHeight)) {
        bool later = state == EPictureState::TryLater;
        THUMBLOG(LOG_ERROR, L"Cover from %ls failed%ls", file.c_str(), later ? L": try again later" : L"");
        ShowMsgBox(m_hWnd, later ? L"图片暂时无法读取，请稍后再试" : L"所选文件不是可用的图片，请重新选择", kCaption, MB_OK,
                   WS_EX_APPWINDOW);
        return;
    }
    m_strCoverPath = cover;
    ShowPicture(m_strCoverPath);
}

bool CWndSetObsThumb::SaveCoverJpeg(const QImage& picture, const std::wstring& destination, int width, int height)
{
    // Transparent parts turn black.
    QImage cover = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (cover.isNull() || !buffer.open(QIODevice::WriteOnly) || !cover.save(&buffer, "JPEG")) return false;
    return WriteFileAtomic(destination, jpeg.constData(), (size_t)jpeg.size());
}

// The file is read again even when its path is the one shown before: a new
// snapshot has the same name.
void CWndSetObsThumb::ShowPicture(const std::wstring& path)
{
    if (!m_pPreview || !PathFileExistsW(path.c_str())) return;
    m_PaintManager.RemoveImage(path.c_str());
    m_pPreview->SetBkImage(L"");
    CDuiString file = ImageFileString(path.c_str());
    if (file.IsEmpty()) return;   // a quote of both kinds cannot be written into it
    // The cover is always the 640 x 360 JPEG this dialog writes; it is decoded on a
    // worker and shown when it comes.
    CDuiString image;
    image.Format(L"%ls source='0,0,%d,%d' dest='0,0,%d,%d'", file.GetData(), kCoverWidth, kCoverHeight,
                 m_pPreview->GetFixedWidth(), m_pPreview->GetFixedHeight());
    m_pPreview->SetBkImage(image);
}

void CWndSetObsThumb::OnOK()
{
    if (PathFileExistsW(m_strCoverPath.c_str())) UploadPicture(m_strCoverPath);
    Close(1);
}

// One attempt; the site's answer is not read and nothing is told either way.
void CWndSetObsThumb::UploadPicture(const std::wstring& path)
{
    if (!PathFileExistsW(path.c_str())) return;
    std::string url = CLumTVWnd::RoomPictureUploadUrl(m_pMain ? m_pMain->GetCurrentToken() : std::string());
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return;
    CByteBuffer reply;
    CThirdCommon::HttpRequest(url, bytes, &reply, false);
}
