/*
 * Builds label rows for the toolkit's lists and fills a combo with the engine's font faces.
 * AddFaceItems takes the names from EngineFaces, puts a missing wanted face in front and adds the
 * rows in that same order, so the index it returns is meant for a combo that was empty before.
 */
#include "ComboItems.h"
#include "IObsCore.h"
#include "LumTVWnd.h"

#include <algorithm>
#include <cwctype>
#include <vector>

using namespace DuiLib;

std::wstring OneLineText(const std::wstring& text)
{
    std::wstring line = text;
    std::replace_if(line.begin(), line.end(), [](wchar_t c) { return std::iswcntrl((wint_t)c) != 0; }, L' ');
    return line;
}

bool AddComboItem(CContainerUI* list, const CDuiString& text, const CDuiString& userData)
{
    if (!list) return false;
    auto* item = new CListLabelElementUI;
    item->SetText(OneLineText(text.GetData()).c_str());
    item->SetUserData(userData);
    // A list that takes the item owns it from here on; a refused one is still ours to delete.
    if (list->AddAt(item, list->GetCount())) return true;
    delete item;
    return false;
}

namespace {

// More faces than any system installs: a count beyond it is no font list.
const int kMaxFaces = 4096;

std::vector<std::wstring> EngineFaces(IObsCore* engine)
{
    std::vector<std::wstring> faces;
    int count = 0;
    // The first call passes no rows and only asks for the count, which the cap keeps from driving
    // a huge allocation.
    int total = engine ? std::min(engine->EnumFonts(nullptr, &count), kMaxFaces) : 0;
    if (total <= 0) return faces;
    std::vector<wchar_t> chars((size_t)total * kObsTextChars, L'\0');
    std::vector<wchar_t*> rows((size_t)total);
    // The rows share one block: row 2 starts at character 2 * kObsTextChars.
    for (int i = 0; i < total; ++i) rows[(size_t)i] = &chars[(size_t)i * kObsTextChars];
    count = total;
    // The second answer may differ from the first, so it is held to the rows that were allocated;
    // a negative answer becomes 0.
    int got = std::clamp(engine->EnumFonts(rows.data(), &count), 0, total);
    for (int i = 0; i < got; ++i) faces.emplace_back(rows[(size_t)i], wcsnlen(rows[(size_t)i], kObsTextChars - 1));
    return faces;
}

} // namespace

int AddFaceItems(CComboUI* combo, IObsCore* engine, const std::wstring& wanted)
{
    std::vector<std::wstring> faces = EngineFaces(engine);
    auto found = std::find(faces.begin(), faces.end(), wanted);
    // Inserting invalidates the old iterator, so found is taken from the result of insert.
    if (found == faces.end() && !wanted.empty()) found = faces.insert(faces.begin(), wanted);
    if (combo)
        for (const std::wstring& face : faces) AddListLabelItem(combo, face.c_str());
    return found == faces.end() ? 0 : (int)(found - faces.begin());
}
