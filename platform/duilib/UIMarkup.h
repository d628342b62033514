// A parsed layout file: elements with their attributes in document order.
#pragma once
#include "UIDefine.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct stMarkupNode {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<stMarkupNode> children;
    int line = 0;   // of the element's start tag

    // Null when the attribute is missing.
    const wchar_t* Attribute(const wchar_t* attributeName) const;
};

class CMarkup {
public:
    bool Load(const char* utf8, size_t length);
    bool LoadText(const char* utf8, size_t length);   // a skin given as text, not a file
    bool LoadFromFile(LPCTSTR pstrFilename);   // through the skin store
    void Release() { m_pRoot.reset(); }
    bool IsValid() const { return m_pRoot != nullptr; }
    const stMarkupNode* GetRoot() const { return m_pRoot.get(); }
    // The skin file's name for log lines ("inline skin" for text).
    const std::wstring& GetFileName() const { return m_strFile; }

private:
    std::shared_ptr<stMarkupNode> m_pRoot;
    std::wstring m_strFile = L"inline skin";
};

} // namespace DuiLib
