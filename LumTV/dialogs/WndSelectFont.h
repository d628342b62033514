// The text source dialog: adds a plain text to the current scene, or edits a text
// source: typed text or a text file, font, size, colours, style, scrolling,
// background, outline, custom text area, wrapping and alignment. In edit mode every
// change goes to the engine at once so the preview shows it, and Cancel writes back
// what was read at open; in add mode the source is made on OK.
#pragma once
#include "WndBase.h"

#include "ObsRecords.h"

#include <string>

class CLumTVWnd;
class IObsCore;

// The fields of a text record the dialog handles, with its strings held here.
struct stFontValues {
    std::wstring text, face, path;
    stTextInfo info;   // its string pointers are not used
};

// A record ready for the engine: the three strings in buffers of its own.
class CTextRecord {
public:
    explicit CTextRecord(const stFontValues& values);
    CTextRecord(const CTextRecord&) = delete;
    CTextRecord& operator=(const CTextRecord&) = delete;
    stTextInfo* Get() { return &m_info; }
    // What the engine left in the record, its strings cut at the buffers' end.
    stFontValues Values() const;

private:
    wchar_t m_text[kObsTextChars] = {};
    wchar_t m_face[kObsTextChars] = {};
    wchar_t m_path[kObsTextChars] = {};
    stTextInfo m_info;
};

class CWndSelectFont : public CWndBase {
public:
    // Empty name: a new text is added.
    CWndSelectFont(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                   DuiLib::CDuiString sourceName);
    ~CWndSelectFont() override;

    // What a new source gets when the host changes nothing.
    static stFontValues AddDefaults();
    // Line ends as the engine draws them: every CR LF and lone CR becomes LF.
    static std::wstring EngineLineEnds(std::wstring text);
    // A file name the text may be read from: pictures are refused.
    static bool IsTextFileName(const std::wstring& path);

    // The name of the source the dialog changes (the new one once made).
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    bool IsPrepared() const { return m_bInited; }
    // The controls as a record's fields.
    stFontValues ReadControls() const;

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    struct stNumberEdit;
    struct stCheckOption;
    static const stNumberEdit s_numberEdits[7];   // scroll, opacity, back opacity, outline size
                                                  // and opacity, extent width and height
    static const stCheckOption s_checkOptions[9];

    void FillControls();
    void FillSizes();
    void FillFonts();
    void ApplyEnablingRules();
    void OnOK();
    void OnCancel() override;
    void PickColor(DuiLib::CButtonUI* button);
    void BrowseTextFile();
    void SendTypedText();
    // A number edit's value under its rule; written back into the edit when asked.
    int GetEditValue(const stNumberEdit& edit, bool rewrite);
    const stNumberEdit* NumberEditOf(DuiLib::CControlUI* control) const;
    const stCheckOption* CheckOptionOf(DuiLib::CControlUI* control) const;
    // Live changes reach a source only once there is one.
    bool HasSource() const { return m_pObsCore && !m_strSourceName.IsEmpty(); }
    void Refresh();
    std::wstring TypedText() const;
    std::wstring PathText() const;
    bool IsChecked(DuiLib::COptionUI* option) const { return option && option->IsSelected(); }

    DuiLib::COptionUI* m_pOptFile = nullptr;
    DuiLib::CRichEditUI* m_pEditPath = nullptr;
    DuiLib::CButtonUI* m_pBtnBrowse = nullptr;
    DuiLib::COptionUI* m_pOptTyped = nullptr;
    DuiLib::CRichEditUI* m_pEditText = nullptr;
    DuiLib::CComboUI* m_pComboFont = nullptr;
    DuiLib::COptionUI* m_pOptBold = nullptr;
    DuiLib::COptionUI* m_pOptItalic = nullptr;
    DuiLib::COptionUI* m_pOptUnderline = nullptr;
    DuiLib::COptionUI* m_pOptVertical = nullptr;
    DuiLib::COptionUI* m_pOptPointFilter = nullptr;
    DuiLib::CComboUI* m_pComboSize = nullptr;
    DuiLib::CButtonUI* m_pBtnColor = nullptr;
    DuiLib::CEditUI* m_pEditOpacity = nullptr;
    DuiLib::CEditUI* m_pEditScroll = nullptr;
    DuiLib::CButtonUI* m_pBtnBackColor = nullptr;
    DuiLib::CEditUI* m_pEditBackOpacity = nullptr;
    DuiLib::COptionUI* m_pOptOutline = nullptr;
    DuiLib::CButtonUI* m_pBtnOutlineColor = nullptr;
    DuiLib::CEditUI* m_pEditOutlineSize = nullptr;
    DuiLib::CEditUI* m_pEditOutlineOpacity = nullptr;
    DuiLib::COptionUI* m_pOptExtents = nullptr;
    DuiLib::CEditUI* m_pEditExtentWidth = nullptr;
    DuiLib::CEditUI* m_pEditExtentHeight = nullptr;
    DuiLib::COptionUI* m_pOptWrap = nullptr;
    DuiLib::COptionUI* m_pOptScrollMode = nullptr;
    DuiLib::CComboUI* m_pComboAlign = nullptr;

    CLumTVWnd* m_pMain;
    DuiLib::CDuiString m_strSourceName;
    const bool m_bEdit;
    // What Cancel writes back in edit mode; only when it was read from the source.
    stFontValues m_opened;
    bool m_bOpenedRead = false;
    IObsCore* m_pObsCore = nullptr;
};
