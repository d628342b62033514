// The camera source dialog: adds a camera to the current scene or edits the
// selected one. Device and capture size, brightness, transparency, flips, a chroma
// key whose colour comes from the colour panel or from any pixel of the screen, a
// border from a downloadable border pack, and the camera's sound input.
//
// In add mode the first apply ("打开摄像头", OK, or a chroma-key number) creates the
// source; from then on every change goes to the engine at once. OK applies once
// more and closes; Cancel removes a source made here or, in edit mode, writes back
// the values read at open.
#pragma once
#include "DecorationList.h"
#include "IObsCore.h"
#include "ScreenColorPicker.h"
#include "WndBase.h"

#include <cstdint>
#include <string>
#include <vector>

class CLumTVWnd;

// A border pack's descriptor "border.json": the border picture, a file of the pack
// folder, and where the camera picture sits in it.
struct stCameBorderInfo {
    std::wstring strPicture;   // pack folder + "pngFilePath"
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
};
// Reads packFolder + "border.json" (packFolder ends with "/"). False, with the
// record unchanged, when it is missing, too large, no JSON object, an inset is no
// integer in 0..4096, or the picture is not a plain relative name that stays
// inside the pack folder and fits the engine's 512 characters.
bool ReadCameBorderInfo(const std::wstring& packFolder, stCameBorderInfo& info);

class CWndSelectCame : public CWndBase {
public:
    CWndSelectCame(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                   const DuiLib::CDuiString& sourceName);
    ~CWndSelectCame() override;

    // The camera values in the engine's order (value 9, spill, is never read back).
    struct stCameValues {
        std::wstring strDevice, strPath;
        int nWidth = 0, nHeight = 0;
        bool bKeyOn = false;
        uint32_t dwKeyColor = 0xFFFFFFFF;
        int nSimilarity = 20, nBlend = 20, nSpill = 0;
        float fGamma = 1.0f;
        int nOpacity = 100;
        bool bFlipH = false, bFlipV = false, bBorder = false;
        std::wstring strBorderPicture;
        int nBorderLeft = 0, nBorderTop = 0;
    };
    // The camera's sound: device, output (1 stream, 2 desktop, 0 neither), volume
    // 0..1, and two values kept as they are.
    struct stCameAudio {
        std::wstring strDevice, strId;
        int nOutput = 1;
        float fVolume = 1.0f;
        int nReserved = 0;
        bool bReserved2 = false;
    };

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectCame"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;
    void OnValueChange(DuiLib::TNotifyUI& msg) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    // Opening.
    void FillDevices();
    void FillFormats(int count);
    void ShowValues();
    void FillSoundDevices();
    void ShowSound();

    // Applying.
    bool ApplySource();
    void ApplyAudio();
    bool ReadValues(stCameValues& values);
    void OfferPictureControls();
    std::wstring GetCameBorderInfo(const std::wstring& path);
    void OnOK();
    void OnCancel() override;

    // Keys of the chroma-key edits.
    bool IsKeyEdit(DuiLib::CControlUI* control) const;
    bool CheckEditDigit(DuiLib::CRichEditUI* edit, wchar_t digit, int maximum);

    // Colour key: the colour panel, and the eyedropper from "吸管" to the next left
    // release (the press picks; the release lets the mouse go and applies).
    void PickColor();
    void StartStraw();
    void OnStrawRelease();
    void SetKeyColor(uint32_t argb);

    // Border packs.
    void UpdateBorderList(bool force);
    void FillBorderList(const std::wstring& selection);
    void ShowBorderThumb(const std::wstring& key);
    void DeleteBorder();
    void OpenShop();

    bool HasSource() const { return !m_strName.empty(); }
    void Tell(const wchar_t* text);
    int DeviceIndex() const;
    int FormatIndex() const;

    // Controls.
    DuiLib::CComboUI* m_pComboDevice = nullptr;
    DuiLib::CComboUI* m_pComboFormat = nullptr;
    DuiLib::CSliderUI* m_pSliderGamma = nullptr;
    DuiLib::CLabelUI* m_pLblGamma = nullptr;
    DuiLib::CSliderUI* m_pSliderOpacity = nullptr;
    DuiLib::CLabelUI* m_pLblOpacity = nullptr;
    DuiLib::COptionUI* m_pOptBorder = nullptr;
    DuiLib::CComboUI* m_pComboBorder = nullptr;
    DuiLib::CLabelUI* m_pLblBorderThumb = nullptr;
    DuiLib::COptionUI* m_pOptFlipH = nullptr;
    DuiLib::COptionUI* m_pOptFlipV = nullptr;
    DuiLib::COptionUI* m_pOptKeyOn = nullptr;
    DuiLib::CButtonUI* m_pBtnKeyColor = nullptr;
    DuiLib::CRichEditUI* m_pEditSimilarity = nullptr;
    DuiLib::CRichEditUI* m_pEditBlend = nullptr;
    DuiLib::CRichEditUI* m_pEditSpill = nullptr;
    DuiLib::CComboUI* m_pComboSound = nullptr;
    DuiLib::CSliderUI* m_pSliderVolume = nullptr;
    DuiLib::CLabelUI* m_pLblVolume = nullptr;
    DuiLib::COptionUI* m_pOptToStream = nullptr;
    DuiLib::COptionUI* m_pOptToDesktop = nullptr;
    DuiLib::CButtonUI* m_pBtnAdjust = nullptr;

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    std::wstring m_strName;           // empty in add mode until a source exists
    const bool m_bEdit;
    bool m_bOpenedRead = false;   // the edited source was read at open
    stCameValues m_valuesAtOpen;
    stCameAudio m_audioAtOpen;

    // The engine's lists: 20 names and paths (ids) of 512 characters each.
    struct stNameList {
        std::vector<wchar_t> chars;
        std::vector<wchar_t*> entries;
        void Allocate();
        void Terminate();
        const wchar_t* At(int index) const { return entries[(size_t)index]; }
    };
    stNameList m_deviceNames, m_devicePaths, m_soundNames, m_soundIds;
    int m_nDeviceCount = 20;
    int m_nSoundCount = 20;
    stVideoFormat m_formats[kObsEnumEntries];
    int m_nFormatCount = 0;

    CEyedropper m_eyedropper;
    bool m_bStraw = false;            // from "吸管" to the next left release

    std::wstring m_strThumbPath;      // the border thumbnail shown
    DecorationMap* m_pBorderMap = nullptr;
    std::wstring m_strBorderFolder;
    stCameBorderInfo m_border;        // of the last descriptor read
};
