// The host's answers in the open-file and colour dialogs, for tests of the source
// dialogs: installed while the object lives; it keeps what the dialog asked with.
#pragma once
#include "win32/CommonDialogs.h"

#include <string>
#include <vector>

class CScriptedDialogs : public ICommonDialogs {
public:
    CScriptedDialogs() { SetCommonDialogs(this); }
    ~CScriptedDialogs() override { SetCommonDialogs(nullptr); }
    CScriptedDialogs(const CScriptedDialogs&) = delete;
    CScriptedDialogs& operator=(const CScriptedDialogs&) = delete;

    std::wstring file;             // the one file chosen; empty: cancelled
    COLORREF colour = 0;           // the colour chosen; 0: cancelled
    std::wstring seenFilter, seenTitle;
    std::vector<COLORREF> seenInitial;

    bool OpenFiles(HWND, const std::wstring& title, const std::wstring& filter, const std::wstring&, bool,
                   std::vector<std::wstring>& chosen) override
    {
        seenTitle = title;
        seenFilter = filter;
        if (!file.empty()) chosen.push_back(file);
        return !file.empty();
    }
    bool ChooseColor(HWND, COLORREF initial, COLORREF& chosen) override
    {
        seenInitial.push_back(initial);
        chosen = colour;
        return colour != 0;
    }
    bool BrowseFolder(HWND, const std::wstring&, std::wstring&) override { return false; }
};
