// Binding of the sound-effect player module.
#pragma once
#include "win32/WinTypes.h"
#include <string>

class CWavFileDll {
public:
    CWavFileDll() = default;
    ~CWavFileDll();
    CWavFileDll(const CWavFileDll&) = delete;
    CWavFileDll& operator=(const CWavFileDll&) = delete;

    int Init(const std::wstring& modulePath);   // 1 bound, 0 cannot be loaded
    int PlayFile(const std::wstring& wavePath); // the player's result, -1 when unbound
    void SetVol(float volume);                  // 0 to 1
    void Uninit();

private:
    typedef int (*PlayFn)(const wchar_t*);
    typedef void (*CloseFn)();
    typedef void (*DevNameFn)(const wchar_t*);
    typedef void (*VolFn)(float);
    PlayFn m_pPlay = nullptr;
    CloseFn m_pClose = nullptr;
    DevNameFn m_pDevice = nullptr;
    VolFn m_pVolume = nullptr;
    HMODULE m_hModule = nullptr;
};
