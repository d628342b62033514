// The scene list under the preview: one row per source of the current scene, the
// top source first. Rows come from "UIItemListScene.xml" and belong to CListNode
// records; playable rows carry a play panel (play/pause, progress, time, sound,
// volume) and are polled twice a second on timer 20 to restart stalled media and
// to advance play lists. UI thread only.
//
// A row's tag is its CListNode; the tag of each named control of a row is the row,
// so every control leads to its row and node.
#pragma once
#include "BaseList.h"
#include "IObsCore.h"
#include "SceneItem.h"

#include <functional>

// What the list needs of its owner, the main window.
class IListSceneOwner {
public:
    virtual ~IListSceneOwner() = default;
    virtual IObsCore* FunGetObsCore() = 0;
};

class CListScene : public CBaseList {
public:
    explicit CListScene(IListSceneOwner* owner);
    ~CListScene() override;

    // Tick source of the media poll's inactivity timing (GetTickCount by default).
    void SetClock(std::function<DWORD()> clock);

    LPCTSTR GetClass() const override;
    void SetListMode(int mode) override;
    // The media poll, for timer 20 only.
    void OnTimer(UINT_PTR id) override;

    // Rows. A row index is the position of the row's list element; "row or none"
    // arguments take the row itself, or the row at the index when none is given.
    // parent none = the root; an index below 0 or past the end appends.
    bool AddRow(const stSceneItem& item, CListNode* parent, int index, int type);
    void MoveRow(int to, int from);
    bool SetRowShown(int index, bool shown);
    void SetRowEyeBox(DuiLib::CControlUI* row, int index, bool ticked);
    bool RenameRow(const DuiLib::CDuiString& name, int index);
    // The logo dialog's information: nothing to keep, always true.
    bool UpdateInfo(const void* info, const DuiLib::CDuiString& name);
    bool OnEyeBoxChanged(DuiLib::CControlUI* option);
    int RowIndexOfControl(DuiLib::CControlUI* control);
    DuiLib::CDuiString GetRowSourceName(DuiLib::CControlUI* control);

    // The play panel, row side (the main window makes the engine calls).
    // Play, pause and sound-off give 0; sound-on gives the restored volume; -1
    // for a control without a row in this list.
    int OnRowButton(DuiLib::CControlUI* control);
    void OnRowSlider(DuiLib::CControlUI* control);
    void UpdateRowBars(DuiLib::CControlUI* control, int value);
    void SetRowVolume(int index, int volume);
    // Follows the row's eye box: plays or pauses media and animations, silences
    // or restores streams.
    void SetRowPlaying(DuiLib::CControlUI* row, int index, bool play);
    void SetRowSourceType(DuiLib::CControlUI* row, int index, int type);
    // Before a scene switch: pauses active files, silences streams.
    void PauseAllMedia();
    // Seconds; false for a row that is not playable or without the engine.
    bool GetRowPlayTimes(DuiLib::CControlUI* row, int& position, int& length);
    // With a name the engine's state of that source is tested, else the given one:
    // opening, buffering or playing.
    bool IsMediaActive(LPCTSTR name, int state);
    // The engine reports the source opening, buffering or playing; false for no
    // name or no engine.
    bool IsMediaPlaying(LPCTSTR name) { return name && IsMediaActive(name, 0); }
    // "mm:ss" when the length is not known, else "mm:ss/mm:ss" (and the progress
    // bar follows when moveBar).
    void SetRowTimeText(DuiLib::CControlUI* row, int position, int length, bool moveBar);
    // Shows or hides one button of a pair (play/pause, sound-on/sound-off) and
    // hides the other.
    void ShowPlayButton(LPCTSTR which, DuiLib::CControlUI* row, bool visible);

    static const UINT_PTR kPollTimer = 20;
    static const int kPollMs = 500;
    static const int kStallLimit = 40;          // unchanged polls before a restart
    static const DWORD kInactiveMs = 20000;     // not active this long: restart

private:
    IObsCore* Engine() const;
    DuiLib::CControlUI* RowOf(DuiLib::CControlUI* row, int index);
    static CListNode* NodeOf(DuiLib::CControlUI* row);
    DuiLib::CControlUI* RowOfControl(DuiLib::CControlUI* control);
    DuiLib::CControlUI* BuildRow(CListNode* node, CListNode* parent, int& index, int type);
    void SetUpPlayPanel(DuiLib::CControlUI* row, CListNode* node, int type);
    void SetMediaRecordVolume(LPCTSTR name, int volume);
    // False when the round ends here (a play list was moved to its next entry).
    bool PollRow(IObsCore* engine, DuiLib::CControlUI* row, CListNode* node);

    IListSceneOwner* m_pOwner;
    bool m_bLayoutParsed = false;   // later rows come from the parsed markup
    std::function<DWORD()> m_clock;
};
