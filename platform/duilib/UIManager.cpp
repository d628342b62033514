/*
 * Runs the control tree of one window: window messages come in, are offered to the filters, and go
 * on as events to the control under the pointer, the pressed one or the focused one. Controls
 * report back through SendNotify, which calls the listeners at once or queues the message for the
 * loop. Layout, deletion of removed controls and queued notifications are put off with private
 * messages posted to the window, so Init must supply the window before they can work. The tree is
 * held by plain pointers in several places, and ReapObjects clears them before a control goes
 * away. Pictures and resources come from one CSkinStore shared by all managers.
 */
#include "UIManager.h"
#include "private/SkinStore.h"

#include "win32/Application.h"
#include "win32/WindowHandle.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace DuiLib {

namespace {

// Private messages of the toolkit, far above the programs' WM_USER+n numbers.
const UINT kMsgWindowInit = 0xBF01;
const UINT kMsgAsyncNotify = 0xBF02;
// NeedUpdate posts at most one of these at a time; m_bLayoutPending tells whether one is under
// way.
const UINT kMsgLayout = 0xBF03;
const UINT kMsgCleanup = 0xBF04;

const wchar_t* kYaHei = L"微软雅黑";
const char* kCjkFamily = "Noto Sans CJK SC";

HINSTANCE g_hInstance = nullptr;

// Event and notification time stamps: monotonic milliseconds cut to 32 bits.
DWORD NowTicks()
{
    // For example, 5 s and 250000000 ns give 5250. The 32-bit value wraps after about 49.7 days,
    // so compare stamps by unsigned subtraction and not by size.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}
// Not owning: the constructor adds a manager and the destructor takes it out. TranslateMessage
// searches it to get from a window to its manager.
std::vector<CPaintManagerUI*> g_managers;

QString FamilyFor(LPCTSTR name)
{
    // A missing or empty name gets the CJK family as well, so QFont is not given an empty family.
    if (!name || !*name || wcscmp(name, kYaHei) == 0) return kCjkFamily;
    return QString::fromWCharArray(name);
}

// A visitor for a whole-tree walk: it fills the name index and answers nullptr throughout, so no
// control counts as the one found. The first control with a name keeps it; later duplicates are
// left out of the index.
CControlUI* FindFromName(CControlUI* pThis, void* pData)
{
    auto* hash = static_cast<std::map<std::wstring, CControlUI*>*>(pData);
    std::wstring name = pThis->GetName().Str();
    if (!name.empty() && hash->find(name) == hash->end()) (*hash)[name] = pThis;
    return nullptr;
}

CControlUI* FindFromPoint(CControlUI* pThis, void* pData)
{
    const POINT* pt = static_cast<const POINT*>(pData);
    const RECT& rc = pThis->GetPos();
    // Right and bottom edges lie outside: a control from 0 to 10 contains x = 9 but not x = 10, so
    // neighbours that share an edge do not both claim the point.
    return (pt->x >= rc.left && pt->x < rc.right && pt->y >= rc.top && pt->y < rc.bottom) ? pThis : nullptr;
}

struct stNameMatch {
    LPCTSTR name;
};
CControlUI* FindByName(CControlUI* pThis, void* pData)
{
    return pThis->GetName() == static_cast<stNameMatch*>(pData)->name ? pThis : nullptr;
}

struct stClassMatch {
    LPCTSTR cls;
    int index;
};
CControlUI* FindByClass(CControlUI* pThis, void* pData)
{
    auto* m = static_cast<stClassMatch*>(pData);
    if (wcscmp(pThis->GetClass(), m->cls) != 0) return nullptr;
    // The index counts down over the matches: with 2, the first two matches see 2 and 1 and are
    // passed over, and the third sees 0 and is returned.
    return m->index-- == 0 ? pThis : nullptr;
}

} // namespace

// Control pointers in names, groups and timers are borrowed, so they must be dropped through
// ReapObjects before the control is deleted. The controls in cleanup are owned and wait here for
// deletion.
struct CPaintManagerUI::Impl {
    std::vector<INotifyUI*> notifiers;
    std::vector<IMessageFilterUI*> preFilters;
    std::vector<IMessageFilterUI*> filters;
    std::map<std::wstring, CControlUI*> names;
    std::map<std::wstring, std::vector<CControlUI*>> groups;
    // Keyed by control and timer id together, so two controls can use the same id without
    // disturbing each other.
    std::map<std::pair<CControlUI*, UINT>, QTimer*> timers;
    std::map<int, QFont> fonts;
    QFont defaultFont = CPaintManagerUI::GetDefaultFont();
    std::map<std::wstring, std::wstring> defaultAttributes;
    std::vector<TNotifyUI> asyncNotify;
    std::vector<CControlUI*> cleanup;
    struct stSettledWait {
        std::wstring name;
        QSize size;
        std::function<void(const QImage*, EPictureState)> settled;
    };
    std::vector<stSettledWait> settledWaits;   // pictures asked for with WhenImageSettled, still pending
    // False once this manager is gone: a listener or answer may end its window.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

// Calls each of live's listeners as they stood, except one removed by an earlier
// call, and stops once a call ended the manager whose list it is (alive, a copy).
// call answers true to stop.
template <class T, class Call>
bool CallEachStillListed(const std::vector<T*>& live, std::shared_ptr<bool> alive, Call call)
{
    // Walks a copy, because a listener may add or remove listeners during its call. Ones added
    // meanwhile are first called next time.
    std::vector<T*> listed = live;
    for (T* listener : listed) {
        // Must come before the look into live: once the manager is gone, live refers to a
        // destroyed list, while the copied alive pointer still keeps the flag itself valid.
        if (!*alive) return true;
        if (std::find(live.begin(), live.end(), listener) == live.end()) continue;
        if (call(listener)) return true;
    }
    // True also when the last listener ended the manager, so the caller knows not to touch its
    // members.
    return !*alive;
}

} // namespace

CPaintManagerUI::CPaintManagerUI() : m_p(new Impl) { g_managers.push_back(this); }

CPaintManagerUI::~CPaintManagerUI()
{
    *m_p->alive = false;
    // Timers go first, so none can fire into a control that is being deleted.
    RemoveAllTimers();
    while (!m_p->cleanup.empty()) DeleteCleanup();
    // The tree is deleted while m_p still exists, so a control's destructor can still call back
    // into the manager.
    delete m_pRoot;
    m_pRoot = nullptr;
    g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this), g_managers.end());
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst)
{
    g_hInstance = hInst;
    // The Qt application has to exist before the windows, timers and fonts that are set up later.
    EnsureQtApplication();
    // Covers fonts that ask Qt for this family directly and so do not pass through FamilyFor.
    QFont::insertSubstitution(QString::fromWCharArray(kYaHei), kCjkFamily);
    // Only a default: a path set before this call is kept.
    if (CSkinStore::Instance().GetResourcePath().empty()) SetResourcePath(GetInstancePath());
}

HINSTANCE CPaintManagerUI::GetInstance() { return g_hInstance; }

CDuiString CPaintManagerUI::GetInstancePath()
{
    char path[4096];
    // readlink adds no terminator, so one byte of the buffer is kept back for the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return CDuiString();
    path[n] = 0;
    std::wstring full = QString::fromUtf8(path).toStdWString();
    // Keeps the trailing slash: "/opt/app/run" gives "/opt/app/". Without a slash, rfind answers
    // npos, and npos + 1 is 0, so the result is empty.
    return CDuiString(full.substr(0, full.rfind(L'/') + 1));
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath)
{
    // The store holds the path without trailing slashes, and GetResourcePath puts one back:
    // "/opt/app/" is kept as "/opt/app". A lone "/" is not shortened to nothing.
    std::wstring path = pStrPath ? pStrPath : L"";
    while (path.size() > 1 && path.back() == L'/') path.pop_back();
    CSkinStore::Instance().SetResourcePath(path);
}

CDuiString CPaintManagerUI::GetResourcePath() { return CDuiString(CSkinStore::Instance().GetResourcePath() + L"/"); }

void CPaintManagerUI::SetPictureLimits(int maxSide, long long maxPixels)
{
    CSkinStore::Instance().SetPictureLimits(maxSide, maxPixels);
}

void CPaintManagerUI::SetOutsidePictureDecoder(OutsidePictureDecoder decoder, std::function<int(int failures)> retryDelayMs)
{
    CSkinStore::Instance().SetOutsideDecoder(std::move(decoder), std::move(retryDelayMs));
}

bool CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip)
{
    if (!pstrZip || !*pstrZip) return false;
    std::wstring path = pstrZip;
    // A relative name is joined to the resource path as it stands now, so SetResourcePath has to
    // come first. With "/opt/app", "skin.zip" becomes "/opt/app/skin.zip".
    if (path[0] != L'/') path = CSkinStore::Instance().GetResourcePath() + L"/" + path;
    return CSkinStore::Instance().OpenZip(path);
}

CDuiString CPaintManagerUI::GetResourceZip() { return CDuiString(CSkinStore::Instance().GetZipPath()); }

void CPaintManagerUI::MessageLoop() { RunMessageLoop(); }

void CPaintManagerUI::Term() { CSkinStore::Instance().EndWorkers(); }

QFont CPaintManagerUI::GetDefaultFont()
{
    QFont font(kCjkFamily);
    font.setPixelSize(12);
    return font;
}

HICON CPaintManagerUI::LoadSkinIcon(UINT nRes, int cx, int cy)
{
    QByteArray data;
    // The number becomes part of the file name: 128 reads "ICON_128.png". A file that cannot be
    // read gives a null icon.
    if (!CSkinStore::Instance().Read(L"ICON_" + std::to_wstring(nRes) + L".png", data)) return nullptr;
    return CreateIconFromImageData(data.constData(), (size_t)data.size(), cx, cy);
}

HCURSOR CPaintManagerUI::LoadSkinCursor(UINT nRes)
{
    static auto* loaded = new std::map<UINT, HCURSOR>;   // kept for the process
    auto found = loaded->find(nRes);
    if (found != loaded->end()) return found->second;
    QByteArray data;
    HCURSOR cursor = nullptr;
    if (CSkinStore::Instance().Read(L"CURSOR_" + std::to_wstring(nRes) + L".png", data)) {
        QImage image;
        // -1, -1 stands for no hotspot given. It stays so unless the PNG's "hotspot" text holds
        // two numbers, such as "4,7"; a half-read pair is reset below.
        int x = -1, y = -1;
        if (image.loadFromData(data) && std::sscanf(image.text("hotspot").toLatin1().constData(), "%d,%d", &x, &y) != 2)
            x = y = -1;
        cursor = CreateCursorFromImageData(data.constData(), (size_t)data.size(), x, y);
    }
    // Failures are not remembered, so a cursor that could not be loaded is tried again on the next
    // call.
    if (cursor) (*loaded)[nRes] = cursor;
    return cursor;
}

bool CPaintManagerUI::TranslateMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    for (CPaintManagerUI* m : g_managers) {
        if (m->m_hWndPaint != hWnd) continue;
        LRESULT lRes = 0;
        // Returns from inside the loop, so only the first manager of this window is asked, and a
        // filter that creates or destroys managers cannot upset the iteration. The filter's lRes
        // is dropped here.
        return m->PreMessageHandler(uMsg, wParam, lParam, lRes);
    }
    return false;
}

void CPaintManagerUI::Init(HWND hWnd, LPCTSTR)
{
    m_hWndPaint = hWnd;
}

QWidget* CPaintManagerUI::GetHostWidget() const { return WidgetFromHandle(m_hWndPaint); }

SIZE CPaintManagerUI::GetClientSize() const
{
    RECT rc{0, 0, 0, 0};
    GetClientRect(m_hWndPaint, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void CPaintManagerUI::SetInitSize(int cx, int cy)
{
    m_szInitWindowSize = SIZE{cx, cy};
    // The window is resized only while no tree is attached; later calls just record the size. The
    // position and stacking order stay as they are.
    if (!m_pRoot && IsWindow(m_hWndPaint)) SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetMinInfo(int cx, int cy)
{
    m_szMinWindow = SIZE{cx, cy};
    // Qt gets no negative minimum, while m_szMinWindow keeps the values as given.
    if (QWidget* host = GetHostWidget()) host->setMinimumSize(std::max(cx, 0), std::max(cy, 0));
}

// Takes ownership of pControl when it gets past the first check; on that early false the caller
// still owns it. The former tree is deleted.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl)
{
    if (!pControl || !IsWindow(m_hWndPaint)) return false;
    // Done while the old tree still exists, so the focused control and the listeners get their
    // kill-focus calls.
    SetFocus(nullptr);
    m_pEventHover = m_pEventClick = nullptr;
    delete m_pRoot;
    m_pRoot = pControl;
    // The index points into the tree just deleted, and InitControls keeps entries already present,
    // so old names would otherwise win over the new ones.
    m_p->names.clear();
    bool ok = InitControls(pControl);
    UpdateLayout();
    return ok;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent)
{
    if (!pControl) return false;
    // Without a given parent the control keeps the one it has, so a subtree can be registered
    // again in place.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    pControl->FindControl(FindFromName, &m_p->names, UIFIND_ALL);
    return true;
}

// Makes the manager forget one control: pointer targets, focus, timers, name and option groups. It
// does not descend to children; ReapTree does that.
void CPaintManagerUI::ReapObjects(CControlUI* pControl)
{
    if (!pControl) return;
    if (pControl == m_pEventClick) m_pEventClick = nullptr;
    if (pControl == m_pEventHover) m_pEventHover = nullptr;
    if (pControl == m_pFocus) m_pFocus = nullptr;
    KillTimer(pControl);
    std::wstring name = pControl->GetName().Str();
    auto it = m_p->names.find(name);
    // The name may be indexed for another control that came first, and that entry must stay.
    if (it != m_p->names.end() && it->second == pControl) m_p->names.erase(it);
    for (auto& [group, members] : m_p->groups)
        members.erase(std::remove(members.begin(), members.end(), pControl), members.end());
}

static CControlUI* ReapOne(CControlUI* pThis, void* pData)
{
    static_cast<CPaintManagerUI*>(pData)->ReapObjects(pThis);
    return nullptr;
}

void CPaintManagerUI::ReapTree(CControlUI* pControl)
{
    if (pControl) pControl->FindControl(ReapOne, this, UIFIND_ALL);
}

// Takes ownership of a removed control and deletes it later from the message loop, so a control
// can be removed from within its own event handler while its code is still running.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl)
{
    if (!pControl) return;
    ReapTree(pControl);   // a removed row's names are not found while it waits
    // The manager stays set although the parent is cleared, so calls to GetManager made by the
    // control before its deletion still get an answer.
    pControl->SetManager(this, nullptr, false);
    pControl->SetVisible(false);
    m_p->cleanup.push_back(pControl);
    PostMessageW(m_hWndPaint, kMsgCleanup, 0, 0);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const
{
    if (!m_pRoot) return nullptr;
    return m_pRoot->FindControl(FindFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const
{
    if (!pstrName) return nullptr;
    // Looks in the index built by InitControls, so it finds only registered controls.
    // FindSubControlByName walks the tree instead and compares the names the controls have now.
    auto it = m_p->names.find(pstrName);
    return it == m_p->names.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const
{
    if (!pParent) pParent = m_pRoot;
    return pParent ? pParent->FindControl(FindFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const
{
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrName) return nullptr;
    stNameMatch match{pstrName};
    return pParent->FindControl(FindByName, &match, UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex)
{
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrClass) return nullptr;
    stClassMatch match{pstrClass, iIndex};
    return pParent->FindControl(FindByClass, &match, UIFIND_ALL);
}

// Moves the focus in two steps: the old control is told first, then the new one. A target that is
// null, hidden, disabled or of another manager still takes the focus from the old control and
// leaves none focused.
void CPaintManagerUI::SetFocus(CControlUI* pControl)
{
    if (pControl == m_pFocus) return;
    if (m_pFocus) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        // The sender is the control about to get the focus, which may be null, and not the one
        // losing it.
        event.pSender = pControl;
        event.dwTimestamp = NowTicks();
        CControlUI* old = m_pFocus;
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
        m_pFocus = nullptr;
    }
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = NowTicks();
        m_pFocus->Event(event);
        SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
    }
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse)
{
    if (!pControl || !QApplication::instance()) return false;
    // A reference to the map slot, which starts as null for a new key, so the assignment below
    // stores the timer in the map.
    QTimer*& timer = m_p->timers[{pControl, nTimerID}];
    if (!timer) {
        timer = new QTimer();
        // The callback holds the bare control pointer. It is valid only because ReapObjects kills
        // a control's timers before the control goes away.
        QObject::connect(timer, &QTimer::timeout, [pControl, nTimerID] {
            TEventUI event;
            event.Type = UIEVENT_TIMER;
            event.pSender = pControl;
            event.wParam = nTimerID;
            event.dwTimestamp = NowTicks();
            pControl->Event(event);
        });
    }
    // Starting a running timer restarts it with the new interval. 0 is raised to 1, since Qt fires
    // a 0 ms timer on every pass of the event loop.
    timer->start((int)std::max<UINT>(uElapse, 1));
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID)
{
    auto it = m_p->timers.find({pControl, nTimerID});
    if (it == m_p->timers.end()) return false;
    it->second->stop();
    // deleteLater and not delete, because a control may kill a timer from within that timer's own
    // timeout.
    it->second->deleteLater();
    m_p->timers.erase(it);
    return true;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl)
{
    for (auto it = m_p->timers.begin(); it != m_p->timers.end();) {
        if (it->first.first == pControl) {
            it->second->stop();
            it->second->deleteLater();
            // erase answers the next entry, so the iterator moves on without touching the removed
            // one.
            it = m_p->timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers()
{
    for (auto& [key, timer] : m_p->timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_p->timers.clear();
}

template <class T>
static bool AddUnique(std::vector<T*>& list, T* item)
{
    // Refuses null and duplicates, so a listener is called once per message and one RemoveItem
    // takes it out entirely.
    if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
    list.push_back(item);
    return true;
}

template <class T>
static bool RemoveItem(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* p) { return AddUnique(m_p->notifiers, p); }
bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) { return RemoveItem(m_p->notifiers, p); }
bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddUnique(m_p->preFilters, p); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveItem(m_p->preFilters, p); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddUnique(m_p->filters, p); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) { return RemoveItem(m_p->filters, p); }

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync)
{
    // Position and time are those of sending, also for queued messages, which are delivered later
    // with these values.
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = NowTicks();
    // A virtual window name set by the caller is kept; only an empty one is taken from the sender.
    if (Msg.pSender && Msg.sVirtualWnd.IsEmpty()) Msg.sVirtualWnd = Msg.pSender->GetVirtualWnd();
    if (bAsync) {
        m_p->asyncNotify.push_back(Msg);
        PostMessageW(m_hWndPaint, kMsgAsyncNotify, 0, 0);
        return;
    }
    CallEachStillListed(m_p->notifiers, m_p->alive, [&](INotifyUI* n) {
        n->Notify(Msg);
        // A listener cannot end the round: every one still registered gets the message.
        return false;
    });
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam, bool bAsync)
{
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl)
{
    return AddUnique(m_p->groups[pStrGroupName ? pStrGroupName : L""], pControl);
}

std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName)
{
    auto it = m_p->groups.find(pStrGroupName ? pStrGroupName : L"");
    // Points at the live list, which changes as options join or leave. A group that lost its last
    // member stays in the map, so the answer can be an empty list as well as nullptr.
    return it == m_p->groups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl)
{
    auto it = m_p->groups.find(pStrGroupName ? pStrGroupName : L"");
    if (it != m_p->groups.end()) RemoveItem(it->second, pControl);
}

void CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bDefault)
{
    QFont font(FamilyFor(pStrFontName));
    // Sizes are in pixels; 0 or a negative size becomes 12, the same as in GetDefaultFont.
    font.setPixelSize(nSize > 0 ? nSize : 12);
    font.setBold(bBold);
    font.setUnderline(bUnderline);
    font.setItalic(bItalic);
    m_p->fonts[id] = font;
    if (bDefault) m_p->defaultFont = font;
}

QFont CPaintManagerUI::GetFont(int id) const
{
    auto it = m_p->fonts.find(id);
    return it == m_p->fonts.end() ? m_p->defaultFont : it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList)
{
    if (pStrControlName && pStrControlAttrList) m_p->defaultAttributes[pStrControlName] = pStrControlAttrList;
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const
{
    auto it = m_p->defaultAttributes.find(pStrControlName ? pStrControlName : L"");
    // The text belongs to the map, so the pointer must not be kept past a new list for the same
    // control name.
    return it == m_p->defaultAttributes.end() ? nullptr : it->second.c_str();
}

SharedPicture CPaintManagerUI::GetImageEx(LPCTSTR bitmap, QSize size, EPictureState* state)
{
    // Set beforehand, so a null name also leaves the caller with a definite state.
    if (state) *state = EPictureState::Refused;
    return bitmap ? CSkinStore::Instance().Look(bitmap, size, m_hWndPaint, state) : nullptr;
}

// Calls settled exactly once for a picture that settles while the window lives, possibly before
// this call returns. A null name or an empty function is ignored without an answer.
void CPaintManagerUI::WhenImageSettled(LPCTSTR bitmap, QSize size, std::function<void(const QImage*, EPictureState)> settled)
{
    if (!bitmap || !settled) return;
    EPictureState state = EPictureState::Refused;
    SharedPicture image = CSkinStore::Instance().Look(bitmap, size, m_hWndPaint, &state, true);
    if (state != EPictureState::Pending) {
        settled(image.get(), state);
        return;
    }
    m_p->settledWaits.push_back({bitmap, size, std::move(settled)});
}

// A picture this window waited for has settled: every control that draws it
// shows it now, and the waits on it are answered.
void CPaintManagerUI::OnPictureReady()
{
    if (m_pRoot) {
        m_pRoot->Invalidate();
        if (QWidget* widget = WidgetFromHandle(m_hWndPaint)) widget->update();
    }
    std::vector<Impl::stSettledWait> waits;
    // Takes the waits out first: those still pending are pushed back below, and an answer may
    // register new ones, neither of which may grow the list being walked.
    waits.swap(m_p->settledWaits);
    // Each answer holds its picture: an earlier answer may forget it (RemoveImage).
    std::vector<std::pair<Impl::stSettledWait, SharedPicture>> answered;
    std::vector<EPictureState> states;
    for (Impl::stSettledWait& wait : waits) {
        EPictureState state = EPictureState::Refused;
        SharedPicture image = CSkinStore::Instance().Look(wait.name, wait.size, m_hWndPaint, &state);
        if (state == EPictureState::Pending) {
            m_p->settledWaits.push_back(std::move(wait));
            continue;
        }
        answered.emplace_back(std::move(wait), image);
        // Kept in step with answered: entry i in both belongs to the same wait.
        states.push_back(state);
    }
    // An answer may open a message box: the waits are settled first. One may end the
    // window: the answers after it are not given.
    std::shared_ptr<bool> alive = m_p->alive;
    for (size_t i = 0; i < answered.size() && *alive; ++i) answered[i].first.settled(answered[i].second.get(), states[i]);
}

void CPaintManagerUI::RemoveImage(LPCTSTR bitmap)
{
    if (bitmap) CSkinStore::Instance().RemoveImage(bitmap);
}

void CPaintManagerUI::NeedUpdate()
{
    // Many changes in one go cost a single layout pass, as the first request posts the message and
    // the others end here.
    if (m_bLayoutPending || !IsWindow(m_hWndPaint)) return;
    m_bLayoutPending = true;
    PostMessageW(m_hWndPaint, kMsgLayout, 0, 0);
}

void CPaintManagerUI::UpdateLayout()
{
    // Cleared before the layout runs, so a control that calls NeedUpdate from within it can post a
    // new pass.
    m_bLayoutPending = false;
    if (!m_pRoot) return;
    SIZE client = GetClientSize();
    m_pRoot->SetPos(RECT{0, 0, client.cx, client.cy}, true);
}

// The filters in order until one handles the message; true when one did (or a filter
// ended the window, which leaves nothing to handle it).
static bool RunFilters(const std::vector<IMessageFilterUI*>& filters, const std::shared_ptr<bool>& alive, UINT uMsg,
                       WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    return CallEachStillListed(filters, alive, [&](IMessageFilterUI* f) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        // lRes is written only by the filter that handled the message, so the caller's value
        // survives the others.
        if (handled) lRes = r;
        return handled;
    });
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    return RunFilters(m_p->preFilters, m_p->alive, uMsg, wParam, lParam, lRes);
}

// A deleted control's destructor may queue more for cleanup: those wait for their
// own message rather than grow the list being deleted.
void CPaintManagerUI::DeleteCleanup()
{
    std::vector<CControlUI*> doomed;
    doomed.swap(m_p->cleanup);
    for (CControlUI* c : doomed) delete c;
}

static void SendEvent(CControlUI* pControl, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0)
{
    if (!pControl) return;
    TEventUI event;
    event.Type = type;
    event.pSender = pControl;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.dwTimestamp = NowTicks();
    pControl->Event(event);
}

// Answers true when the message is done with and lRes holds its result. Ordinary window messages
// answer false even after the controls got their events, so the window's own handling can go on.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    if (!m_hWndPaint) return false;
    // After true the manager may already be destroyed, so nothing below may touch its members.
    if (RunFilters(m_p->filters, m_p->alive, uMsg, wParam, lParam, lRes)) return true;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (uMsg) {
    case WM_SHOWWINDOW:
        // "windowinit" comes from the loop after the first show, so the creator has
        // finished Create and its own set-up by then.
        if (wParam && !m_bShownOnce) {
            m_bShownOnce = true;
            PostMessageW(m_hWndPaint, kMsgWindowInit, 0, 0);
        }
        return false;
    case kMsgWindowInit:
        if (!m_bWindowInitSent && m_pRoot) {
            m_bWindowInitSent = true;
            // Lays out before the notification, so listeners find the controls at their real
            // positions.
            UpdateLayout();
            SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
        }
        return true;
    case kMsgAsyncNotify: {
        std::vector<TNotifyUI> queued;
        // The first message delivers the whole queue, so later ones may find it empty.
        // Notifications queued during delivery go to the fresh list with a message of their own.
        queued.swap(m_p->asyncNotify);
        std::shared_ptr<bool> alive = m_p->alive;
        for (TNotifyUI& msg : queued) {
            if (!*alive) break;
            CallEachStillListed(m_p->notifiers, alive, [&](INotifyUI* n) {
                n->Notify(msg);
                return false;
            });
        }
        return true;
    }
    case kMsgLayout:
        // A direct UpdateLayout since the post has cleared the flag, and the message then costs
        // nothing.
        if (m_bLayoutPending) UpdateLayout();
        return true;
    case kMsgCleanup:
        DeleteCleanup();
        return true;
    case kMsgPictureReady:
        OnPictureReady();
        return true;
    case WM_SIZE:
        if (m_pRoot) UpdateLayout();
        return false;
    case WM_MOUSEMOVE: {
        m_ptLastMousePos = pt;
        CControlUI* hover = FindControl(pt);
        // Leave is sent before enter, and both only when the control under the pointer changes.
        // The tooltip is set at the same time, so a text changed later shows after the pointer
        // comes back.
        if (hover != m_pEventHover) {
            if (m_pEventHover) SendEvent(m_pEventHover, UIEVENT_MOUSELEAVE, pt);
            m_pEventHover = hover;
            if (hover) {
                SendEvent(hover, UIEVENT_MOUSEENTER, pt);
                if (QWidget* host = GetHostWidget()) host->setToolTip(QString::fromStdWString(hover->GetToolTip().Str()));
            }
        }
        // While a button is held, moves go to the pressed control even when the pointer is outside
        // it, which lets a drag continue beyond its edges.
        if (m_pEventClick) SendEvent(m_pEventClick, UIEVENT_MOUSEMOVE, pt);
        else if (hover) SendEvent(hover, UIEVENT_MOUSEMOVE, pt);
        return false;
    }
    case WM_MOUSELEAVE:
        // Uses the last known position because this message carries none.
        if (m_pEventHover) SendEvent(m_pEventHover, UIEVENT_MOUSELEAVE, m_ptLastMousePos);
        m_pEventHover = nullptr;
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        m_ptLastMousePos = pt;
        CControlUI* control = FindControl(pt);
        if (!control || control->GetManager() != this) return false;
        m_pEventClick = control;
        control->SetFocus();
        SendEvent(control, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt, wParam, lParam);
        return false;
    }
    case WM_LBUTTONUP: {
        m_ptLastMousePos = pt;
        CControlUI* control = m_pEventClick;
        // Cleared before the release is sent, so moves that arrive while the handler runs a loop
        // of its own are no longer treated as a drag. The release goes to the pressed control
        // wherever the pointer is now.
        m_pEventClick = nullptr;
        SendEvent(control, UIEVENT_BUTTONUP, pt, wParam, lParam);
        return false;
    }
    case WM_RBUTTONDOWN: {
        m_ptLastMousePos = pt;
        CControlUI* control = FindControl(pt);
        if (!control || control->GetManager() != this) return false;
        control->SetFocus();
        m_pEventClick = control;
        SendEvent(control, UIEVENT_RBUTTONDOWN, pt, wParam, lParam);
        return false;
    }
    case WM_RBUTTONUP: {
        // The context-menu request follows the release, as on Windows.
        m_ptLastMousePos = pt;
        CControlUI* control = m_pEventClick;
        m_pEventClick = nullptr;
        // The control that took the press gets the request, and it travels in both wParam and
        // lParam.
        if (control) SendEvent(control, UIEVENT_CONTEXTMENU, pt, (WPARAM)control, (LPARAM)control);
        return false;
    }
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages here, so they
        // are converted before the hit test.
        POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(m_hWndPaint, &client);
        m_ptLastMousePos = client;
        CControlUI* control = FindControl(client);
        if (!control || control->GetManager() != this) return false;
        int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // Only the sign of the delta counts: -120 and -240 both send one SB_LINEDOWN. The
        // SB_ENDSCROLL that follows marks the end of the step.
        SendEvent(control, UIEVENT_SCROLLWHEEL, client, MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), lParam);
        if (control->GetManager() == this) SendEvent(control, UIEVENT_SCROLLWHEEL, client, MAKEWPARAM(SB_ENDSCROLL, 0), lParam);
        return false;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
        // Without a focused control the keys reach no control, wherever the pointer is.
        if (!m_pFocus) return false;
        TEventUI event;
        event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
        event.pSender = m_pFocus;
        event.chKey = (TCHAR)wParam;
        event.ptMouse = m_ptLastMousePos;
        event.wParam = wParam;
        event.lParam = lParam;
        event.dwTimestamp = NowTicks();
        m_pFocus->Event(event);
        return false;
    }
    default:
        return false;
    }
}

} // namespace DuiLib
