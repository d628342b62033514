// One window's controls: the control tree, notifications to the window, focus,
// hover and mouse capture, control timers, fonts and pictures. The static part
// is the process: the application object, the skin resources and the loop.
#pragma once
#include "UIControl.h"
#include "win32/Cursor.h"
#include "win32/Tray.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QImage;
class QWidget;

namespace DuiLib {

// How a picture stands: shown, still being decoded (an empty cell until then),
// refused (the file's verdict, kept until the file changes), or failed for reasons
// not the file's until the tries were spent (the host may try again).
enum class EPictureState { Shown, Pending, Refused, TryLater };

// What the program's decoder of pictures outside the skin is asked on a worker:
// the file, the size it is drawn at (invalid: its own), and a stop to poll.
struct stToolkitPictureAsk {
    std::wstring path;
    QSize size;
    std::function<bool()> stop;
};
struct stToolkitPicture {
    QImage picture;            // null: not decoded
    bool bTransient = false;   // the failure is not the file's: try again later
};
using OutsidePictureDecoder = std::function<stToolkitPicture(const stToolkitPictureAsk&)>;

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();

    // The process: makes the application object when there is none (X11 unless the
    // user chose a platform) and maps "微软雅黑" to Noto Sans CJK SC.
    static void SetInstance(HINSTANCE hInst);
    static HINSTANCE GetInstance();
    static CDuiString GetInstancePath();              // the program folder, with "/"
    static void SetResourcePath(LPCTSTR pStrPath);
    static CDuiString GetResourcePath();
    static bool SetResourceZip(LPCTSTR pstrZip);      // a path, or a name in the resource folder
    static CDuiString GetResourceZip();
    // The program's picture limits for every picture outside its skin zip (pack
    // thumbnails, the host's pictures): one declaring more is not decoded.
    static void SetPictureLimits(int maxSide, long long maxPixels);
    // Decodes every picture outside the skin zip in place of the toolkit (the program
    // hands its outside-picture reader, which decodes out of process), on the
    // toolkit's workers; a null picture refuses it. A transient failure is tried
    // again after retryDelayMs(failures in a row) ms, until it answers -1. Unset: the
    // toolkit decodes within the limits above.
    static void SetOutsidePictureDecoder(OutsidePictureDecoder decoder,
                                         std::function<int(int failures)> retryDelayMs = nullptr);
    static void MessageLoop();
    // Ends the toolkit's picture workers (a running decode is stopped).
    static void Term();
    static QFont GetDefaultFont();
    // The program's icon resource nRes: the skin picture "ICON_<nRes>.png" at the
    // given size (DestroyIcon frees it); null when the skin has none.
    static HICON LoadSkinIcon(UINT nRes, int cx, int cy);
    // The program's cursor nRes: the skin's "CURSOR_<nRes>.png", whose text key
    // "hotspot" ("x,y") is its hot spot (else the centre). Loaded once and kept;
    // null when the skin has no such picture.
    static HCURSOR LoadSkinCursor(UINT nRes);
    // Enter/Esc and other keys go to the window's pre-message filters first; true
    // when a filter consumed the message.
    static bool TranslateMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    QWidget* GetHostWidget() const;
    POINT GetMousePos() const { return m_ptLastMousePos; }
    SIZE GetClientSize() const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }

    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    void ReapObjects(CControlUI* pControl);
    void ReapTree(CControlUI* pControl);   // ReapObjects for the control and all inside it
    void AddDelayedCleanup(CControlUI* pControl);
    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl);
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0, bool bAsync = false);

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);

    void AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bDefault);
    QFont GetFont(int id) const;   // -1 or unknown: the window's default font
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    // The picture at size (invalid: its own). A picture outside the skin is decoded
    // on a worker: null and Pending at first, and this window is repainted when it
    // comes; kept (at that size) until its file changes, RemoveImage, or the cache
    // gives it back as the one used longest ago, and valid for as long as it is held.
    SharedPicture GetImageEx(LPCTSTR bitmap, QSize size = QSize(), EPictureState* state = nullptr);
    // settled runs on this window's thread once the picture is decoded or has failed
    // (at once when it already has), never after the window is gone; the picture is
    // valid throughout the call, whatever it forgets. A picture whose tries were
    // spent on transient failures is tried again.
    void WhenImageSettled(LPCTSTR bitmap, QSize size, std::function<void(const QImage*, EPictureState)> settled);
    void RemoveImage(LPCTSTR bitmap);

    void NeedUpdate();
    void UpdateLayout();   // lays the tree out now (done before painting anyway)
    bool IsWindowInitSent() const { return m_bWindowInitSent; }

    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

private:
    void OnPictureReady();
    void DeleteCleanup();

    struct Impl;
    std::unique_ptr<Impl> m_p;
    HWND m_hWndPaint = nullptr;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    SIZE m_szInitWindowSize{0, 0}, m_szMinWindow{0, 0}, m_szMaxWindow{0, 0}, m_szRoundCorner{0, 0};
    RECT m_rcSizeBox{0, 0, 0, 0}, m_rcCaption{0, 0, 0, 0};
    bool m_bWindowInitSent = false;
    bool m_bShownOnce = false;
    bool m_bLayoutPending = false;
};

} // namespace DuiLib
