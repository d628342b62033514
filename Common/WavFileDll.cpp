/*
 * Loads a sound player module at run time and forwards play and volume calls to exports looked up
 * by name. Init has to load the module before PlayFile can reach the player. Uninit, which the
 * destructor also runs, closes the player, frees the module and clears the pointers, so a later
 * Init can bind again.
 */
#include "WavFileDll.h"
#include "Log.h"
#include "win32/Module.h"

CWavFileDll::~CWavFileDll()
{
    Uninit();
}

int CWavFileDll::Init(const std::wstring& modulePath)
{
    if (m_hModule)
        return 1;
    m_hModule = LoadLibraryW(modulePath.c_str());
    if (!m_hModule) {
        LogAt(__FILEW__, __LINE__)(32, L"CWavFileDll::Init(%ls), can't load dll %ls\n",
                                   modulePath.c_str(), modulePath.c_str());
        return 0;
    }
    // A missing export leaves its pointer null while Init still returns 1, so PlayFile, SetVol and
    // Uninit each test their pointer before the call.
    m_pPlay = reinterpret_cast<PlayFn>(GetProcAddress(m_hModule, "WAV_PlayFile"));
    m_pClose = reinterpret_cast<CloseFn>(GetProcAddress(m_hModule, "WAV_Close"));
    m_pDevice = reinterpret_cast<DevNameFn>(GetProcAddress(m_hModule, "WAV_SetDevName"));
    m_pVolume = reinterpret_cast<VolFn>(GetProcAddress(m_hModule, "WAV_SetVol"));
    return 1;
}

int CWavFileDll::PlayFile(const std::wstring& wavePath)
{
    if (!m_pPlay)
        return -1;
    return m_pPlay(wavePath.c_str());
}

void CWavFileDll::SetVol(float volume)
{
    if (m_pVolume)
        m_pVolume(volume);
}

void CWavFileDll::Uninit()
{
    // The player stops and joins its thread before its code goes away.
    if (m_pClose)
        m_pClose();
    if (m_hModule) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    m_pPlay = nullptr;
    m_pClose = nullptr;
    m_pDevice = nullptr;
    m_pVolume = nullptr;
}
