// The sound of the stream: the microphone and the desktop sound (what the speaker
// plays) from the PulseAudio server, on libobs' sound channels. Without a server
// the lists are empty and the mix stays silent, which still gives a sound track.
#pragma once
#include <obs.hpp>
#include <string>
#include <vector>

struct stAudioDevice {
    std::wstring name;   // what the settings page shows and stores
    std::string id;      // the server's name of it ("default" for the server's choice)
};

class CAudioDevices {
public:
    CAudioDevices() = default;
    ~CAudioDevices() { Stop(); }
    CAudioDevices(const CAudioDevices&) = delete;
    CAudioDevices& operator=(const CAudioDevices&) = delete;

    // kind 0 microphone, 1 speaker; names are the stored choices (empty: the default).
    void Start(const std::wstring& microphone, const std::wstring& speaker, float micVolume, float desktopVolume);
    void Stop();
    bool HasServer() const { return m_bServer; }
    std::vector<stAudioDevice> List(int kind) const;
    // The shown name of a stored choice; empty without a server.
    std::wstring CurrentName(int kind, const std::wstring& stored) const;
    bool Select(int kind, const std::wstring& name);
    void SetVolume(int kind, float volume);

private:
    OBSSourceAutoRelease& SourceOf(int kind) { return kind == 0 ? m_pMic : m_pDesktop; }
    void Open(int kind, const std::wstring& name, float volume);

    bool m_bServer = false;
    OBSSourceAutoRelease m_pMic;
    OBSSourceAutoRelease m_pDesktop;
};

// Whether a PulseAudio server answers (never starts one).
bool SoundServerRuns();
