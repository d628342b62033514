// The host's sound board: nine shortcuts, one per number-pad key, that play a sound
// effect or start an atmosphere (an animated overlay with an optional sound); when
// widened, the lists of the sound effects and atmospheres on disk, which play, are
// deleted, and are given to a shortcut through the right-click menu. Shortcuts are
// kept in "VoiceList.ini" and "AtmosphereList.ini"; sounds play through WavFile.so,
// atmospheres through the main window's overlay.
#pragma once
#include "DecorationList.h"
#include "ObsRecords.h"
#include "WavFileDll.h"
#include "WndBase.h"

#include <map>
#include <string>

class CLumTVWnd;

struct stVoiceShortcut {
    int nId = 0;                           // 0: empty
    std::wstring strName = L"(空)";        // the item's title
    int nKind = 0;                         // 0 sound effect, 1 atmosphere
};

class CWndSelectVoice : public CWndBase {
public:
    static constexpr int kSlots = 9;

    CWndSelectVoice(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndSelectVoice() override;

    // Starts fetching the site's atmosphere list into the main window's map (off the
    // UI thread) when it is empty or when forced; false when nothing was started.
    bool RefreshAtmosphereList(bool force);
    void ReloadVoiceList();
    void ReloadAtmosphereList();
    void LoadShortcuts();
    void SaveShortcuts();
    void ClearShortcut(const std::wstring& title, int slot);
    void PlayShortcut(int slot);
    void PlayButton(const std::wstring& userData, const std::wstring& text);
    void BroadcastVoice(const std::wstring& name, int kind);
    std::wstring GetVoicePathName(const std::wstring& name) const;
    std::wstring GetAtmospherePathName(const std::wstring& pack);
    void DeleteItem(const std::wstring& name);
    // (title, id) of a shortcut file's value; (L"(空)", 0) for anything not listed.
    std::pair<std::wstring, int> ParseShortcutValue(const std::wstring& value) const;
    void OnShortcutMenu(POINT point);
    void OnMenuCommand(const std::wstring& item);

    bool IsPrepared() const { return m_bInited; }
    bool AreShortcutsLoaded() const { return m_bShortcutsLoaded; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return DuiLib::CDuiString(); }
    stVoiceShortcut GetSlot(int slot) { return m_slots[slot]; }
    std::wstring GetVoiceIni() const { return m_strVoiceFolder + L"VoiceList.ini"; }
    std::wstring GetAtmosphereIni() const { return m_strAtmosphereFolder + L"AtmosphereList.ini"; }
    // The list button right-clicked last (the menu's subject).
    void SetMenuSubject(DuiLib::CControlUI* button);

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnValueChange(DuiLib::TNotifyUI& msg) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;

private:
    void OnAtmosphereReady();
    void FillList(DuiLib::CListUI* list, DecorationMap* map, int kind);
    void AddItem(DuiLib::CListUI* list, const std::wstring& name, int kind);
    void LabelSlot(int slot);
    void Resize(bool wide);
    bool OnKeyDown(WPARAM key);
    DuiLib::CControlUI* SlotButton(int slot);
    DuiLib::CControlUI* FindListButton(int kind, const std::wstring& name);

    CLumTVWnd* m_pMain;
    std::wstring m_strVoiceFolder, m_strAtmosphereFolder;   // ending with "/"
    DecorationMap* m_pVoiceMap = nullptr;
    DecorationMap* m_pAtmosphereMap = nullptr;
    std::map<int, stVoiceShortcut> m_slots;
    bool m_bShortcutsLoaded = false;   // the slots were read from the shortcut files
    CWavFileDll m_player;

    DuiLib::CControlUI* m_pLabelShortcut = nullptr;
    DuiLib::CSliderUI* m_pSlider = nullptr;
    DuiLib::CControlUI* m_pBtnExpand = nullptr;
    DuiLib::CControlUI* m_pBtnSpread = nullptr;
    DuiLib::COptionUI* m_pOptVoice = nullptr;
    DuiLib::COptionUI* m_pOptAtmosphere = nullptr;
    DuiLib::CTabLayoutUI* m_pTab = nullptr;
    DuiLib::CControlUI* m_pAtmosphereButtons = nullptr;
    DuiLib::CListUI* m_pVoiceList = nullptr;
    DuiLib::CListUI* m_pAtmosphereList = nullptr;

    // Per list: the row markup parsed once, the row being filled and its next column.
    struct stRows {
        DuiLib::CDialogBuilder builder;
        bool loaded = false;
        DuiLib::CControlUI* filling = nullptr;
        int column = 0;
    } m_voiceRows, m_atmosphereRows;
    // The menu's subject by its list and item name, not by its row: a list rebuilt
    // while the menu is open (a download finishing) frees the rows.
    struct stMenuSubject {
        int kind = -1;            // 0 sound effect, 1 atmosphere, -1 none
        std::wstring name;        // the item's key in its list
    } m_menuSubject;
};
