// The host's answers in the open-file, colour and folder dialogs, for tests of the
// dialogs that use them: installed while the object lives; it keeps what each
// dialog was asked with.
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

    std::vector<std::wstring> files;   // the files chosen; none: cancelled
    COLORREF colour = 0;               // the colour chosen; 0: cancelled
    std::wstring folder;               // the folder chosen; empty: cancelled

    int filesAsked = 0;
    std::wstring seenFilter, seenTitle, seenFolder;
    bool seenMultiple = false;
    std::vector<COLORREF> seenInitial;
    std::vector<HWND> colourOwners;
    std::vector<std::wstring> folderTitles;
    std::vector<HWND> folderOwners;
    std::vector<std::wstring> folderStarts;   // where each folder browser opened

    // The colour the colour dialog last opened on; 0 when it never opened.
    COLORREF LastInitial() const { return seenInitial.empty() ? 0 : seenInitial.back(); }

    bool OpenFiles(HWND, const std::wstring& title, const std::wstring& filter, const std::wstring& folder,
                   bool multiple, std::vector<std::wstring>& chosen) override
    {
        ++filesAsked;
        seenFolder = folder;
        seenTitle = title;
        seenFilter = filter;
        seenMultiple = multiple;
        chosen = files;
        return !files.empty();
    }
    bool ChooseColor(HWND owner, COLORREF initial, COLORREF& chosen) override
    {
        seenInitial.push_back(initial);
        colourOwners.push_back(owner);
        chosen = colour;
        return colour != 0;
    }
    bool BrowseFolder(HWND owner, const std::wstring& title, const std::wstring& start, std::wstring& chosen) override
    {
        folderOwners.push_back(owner);
        folderStarts.push_back(start);
        folderTitles.push_back(title);
        chosen = folder;
        return !folder.empty();
    }
};
