// Builds a control tree from a layout file (or XML text). The parsed markup is
// kept, so later trees from the same builder skip the parsing.
#pragma once
#include "UIMarkup.h"

namespace DuiLib {

class CDialogBuilder {
public:
    // xml: a layout file name, or the layout itself when it starts with "<". A
    // <Window> root also sets the window's size, limits, caption, fonts and default
    // attributes on pManager. Unknown elements go to the callback; null when the
    // layout cannot be read or yields no control.
    CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    // From the markup parsed by the previous call.
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    CMarkup* GetMarkup() { return &m_xml; }

private:
    CControlUI* Parse(const stMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager);
    CControlUI* CreateOne(const std::wstring& tag);

    CMarkup m_xml;
    IDialogBuilderCallback* m_pCallback = nullptr;
};

} // namespace DuiLib
