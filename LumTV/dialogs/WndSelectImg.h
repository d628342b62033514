// The picture source dialog: adds a still picture (a file or an http(s) address) to
// the current scene, or edits a picture source: its path, its transparency and a
// colour key. Every change goes to the engine at once so the preview shows it;
// Cancel writes back the values read at open (edit) or removes the source the
// dialog made (add). OK checks the path first and stays open when it is unusable.
#pragma once
#include "PictureLimits.h"
#include "ScreenColorPicker.h"
#include "WndBase.h"

#include <cstdint>
#include <string>

class CLumTVWnd;
class IObsCore;

class CWndSelectImg : public CWndBase {
public:
    // Empty name: a new picture is added.
    CWndSelectImg(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                  DuiLib::CDuiString sourceName);
    ~CWndSelectImg() override;

    // The one write to the engine: the first successful one in add mode creates the
    // source and gives it its row. False when the path is unusable (told when asked)
    // or the engine refused.
    bool ApplyImage(bool showMessage);
    void OnCancel() override;
    // Whether a digit typed into the edit (at its caret, or over its selection)
    // leaves a number below 1000 there.
    static bool CheckEditDigit(const std::wstring& text, long selStart, long selEnd, wchar_t digit);
    // A path the engine may be handed: an http(s) address, or an existing file that
    // is no folder.
    static bool IsUsablePicturePath(const std::wstring& path);
    // What the host is told of a picture the door refuses (for the reason given,
    // the picture judged at width x height).
    static std::wstring PictureRefusal(EPictureRefusal refusal, int width, int height);
    DuiLib::CDuiString GetWorkingSourceName() const { return m_strWorkingName; }
    // The controls show what was read at open.
    bool IsPrepared() const { return m_bInited; }
    // What the opener handed over.
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnValueChange(DuiLib::TNotifyUI& msg) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnSetFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    void BrowseImage();
    void ChooseKeyColor();
    void StartEyedropper();
    void ShowKeyColor(uint32_t argb, bool apply);
    bool IsDigitEdit(DuiLib::CControlUI* control) const;
    bool AcceptChar(wchar_t c);

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;
    bool m_bEdit;
    bool m_bOpenedRead = false;   // the edited source was read at open

    DuiLib::CRichEditUI* m_pEditPath = nullptr;
    DuiLib::CButtonUI* m_pBtnOpen = nullptr;
    DuiLib::CSliderUI* m_pSliderClarity = nullptr;
    DuiLib::COptionUI* m_pOptKeyOn = nullptr;
    DuiLib::CButtonUI* m_pBtnColorDis = nullptr;
    DuiLib::CButtonUI* m_pBtnStraw = nullptr;
    DuiLib::CButtonUI* m_pBtnColorPanel = nullptr;
    DuiLib::CRichEditUI* m_pEditSimilarity = nullptr;
    DuiLib::CRichEditUI* m_pEditSmoothness = nullptr;

    CEyedropper m_eyedropper;   // the pick between the "吸管" button and the next press

    // The working source name, and the values read at open (what Cancel restores).
    DuiLib::CDuiString m_strWorkingName;
    DuiLib::CDuiString m_strPath;
    uint32_t m_keyColor = 0xFF000000;
    int m_nOpacity = 100;
    int m_nSimilarity = 20;
    int m_nSmoothness = 20;
    bool m_bKeyOn = false;
};
