// The engine of a benchmark that drives it in its own process: a Qt GUI application
// (the text and picture kinds need one), a data folder of its own as the programs'
// %APPDATA%, and the engine started for a room. Released and the folder removed at
// the end.
#pragma once
#include "EngineTestSupport.h"
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class CBenchEngine {
public:
    CBenchEngine(const char* program, const wchar_t* room)
        : m_name(program), m_application((setenv("QT_QPA_PLATFORM", "offscreen", 0), m_argc), m_argv)
    {
        m_folder = MakeDataFolder();
        setenv("KAVRO_APPDATA", m_folder.c_str(), 1);
        std::string failure;
        m_pCore = StartEngineForRoom(m_loader, room, &failure);
        if (!m_pCore) fprintf(stderr, "%s\n", failure.c_str());
    }
    ~CBenchEngine()
    {
        if (m_pCore) m_pCore->Release();
        std::filesystem::remove_all(m_folder);
    }
    CBenchEngine(const CBenchEngine&) = delete;
    CBenchEngine& operator=(const CBenchEngine&) = delete;

    // Null when the engine did not start (the reason was printed).
    IObsCore* Core() const { return m_pCore; }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {m_name.data(), nullptr};
    QGuiApplication m_application;
    std::string m_folder;
    CDllLoader m_loader;
    IObsCore* m_pCore = nullptr;
};
