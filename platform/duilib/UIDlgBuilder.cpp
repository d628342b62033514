/*
 * Turns layout markup into a tree of controls. The long Create loads text or a file into m_xml and
 * passes on to the short one, which reads a Window root as settings for the manager and takes
 * another root as the control itself. Parse then walks the elements recursively: it makes a
 * control through CreateOne, builds its children, applies its attributes and last adds it to its
 * parent. The short Create works from what m_xml holds, so markup has to be loaded before it
 * yields anything.
 */
#include "UIDlgBuilder.h"
#include "win32/LogSink.h"
#include "UIButton.h"
#include "UICombo.h"
#include "UIEdit.h"
#include "UIList.h"
#include "UIManager.h"
#include "UIMenu.h"
#include "UIRender.h"
#include "UIScrollBar.h"
#include "UISlider.h"

#include <QString>

namespace DuiLib {

namespace {

// Sizes and rectangles come as text and are parsed per attribute. A name outside this list is
// passed over without a log line, unlike an unknown attribute on a control in Parse.
void ApplyWindowAttributes(const stMarkupNode& root, CPaintManagerUI* pManager)
{
    for (const auto& [name, value] : root.attributes) {
        if (name == L"size") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetInitSize(sz.cx, sz.cy);
        } else if (name == L"mininfo") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetMinInfo(sz.cx, sz.cy);
        } else if (name == L"maxinfo") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetMaxInfo(sz.cx, sz.cy);
        } else if (name == L"caption") {
            RECT rc = ParseRect(value.c_str());
            pManager->SetCaptionRect(rc);
        } else if (name == L"sizebox") {
            RECT rc = ParseRect(value.c_str());
            pManager->SetSizeBox(rc);
        } else if (name == L"roundcorner") {
            SIZE sz = ParseSize(value.c_str());
            pManager->SetRoundCorner(sz.cx, sz.cy);
        }
    }
}

// Numbers are read from the markup text in base 10; when the attribute is absent, the id becomes 0
// and the size 12.
void AddFont(const stMarkupNode& node, CPaintManagerUI* pManager)
{
    const wchar_t* id = node.Attribute(L"id");
    const wchar_t* size = node.Attribute(L"size");
    pManager->AddFont(id ? (int)wcstol(id, nullptr, 10) : 0, node.Attribute(L"name"), size ? (int)wcstol(size, nullptr, 10) : 12,
                      ParseBool(node.Attribute(L"bold")), ParseBool(node.Attribute(L"underline")),
                      ParseBool(node.Attribute(L"italic")), ParseBool(node.Attribute(L"default")));
}

} // namespace

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent)
{
    if (!xml) return nullptr;
    // Markup is told from a file name by its very first character, so a leading blank would make
    // the string a file name. The text goes to the parser as UTF-8, with its length in bytes, not
    // characters.
    if (xml[0] == L'<') {
        QByteArray text = QString::fromWCharArray(xml).toUtf8();
        if (!m_xml.LoadText(text.constData(), (size_t)text.size())) return nullptr;
    } else if (!m_xml.LoadFromFile(xml)) {
        return nullptr;
    }
    return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent)
{
    const stMarkupNode* root = m_xml.GetRoot();
    if (!root) return nullptr;
    // CreateOne falls back on this callback, so it has to be set before the first Parse. Each call
    // replaces it, also with null.
    m_pCallback = pCallback;
    if (root->name != L"Window") return Parse(*root, pParent, pManager);
    if (pManager) {
        ApplyWindowAttributes(*root, pManager);
        // Fonts and defaults are registered before any control is made, since Parse looks up the
        // defaults as it builds each control.
        for (const stMarkupNode& child : root->children) {
            if (child.name == L"Font") AddFont(child, pManager);
            else if (child.name == L"Default" && child.Attribute(L"name") && child.Attribute(L"value"))
                pManager->AddDefaultAttributeList(child.Attribute(L"name"), child.Attribute(L"value"));
        }
    }
    // The first element that gives a control ends the loop, and those after it are not built. An
    // element that fails is skipped and the next one tried.
    for (const stMarkupNode& child : root->children) {
        if (child.name == L"Font" || child.name == L"Default" || child.name == L"Image") continue;
        if (CControlUI* control = Parse(child, pParent, pManager)) return control;
    }
    return nullptr;
}

CControlUI* CDialogBuilder::CreateOne(const std::wstring& tag)
{
    if (tag == L"Control") return new CControlUI;
    if (tag == L"Label") return new CLabelUI;
    if (tag == L"Text") return new CTextUI;
    if (tag == L"Button") return new CButtonUI;
    if (tag == L"Option") return new COptionUI;
    if (tag == L"CheckBox") return new CCheckBoxUI;
    if (tag == L"Edit") return new CEditUI;
    if (tag == L"RichEdit") return new CRichEditUI;
    if (tag == L"Combo") return new CComboUI;
    if (tag == L"List") return new CListUI;
    if (tag == L"ListLabelElement") return new CListLabelElementUI;
    if (tag == L"ListContainerElement") return new CListContainerElementUI;
    if (tag == L"Slider") return new CSliderUI;
    if (tag == L"Progress") return new CProgressUI;
    if (tag == L"TabLayout") return new CTabLayoutUI;
    if (tag == L"ChildLayout") return new CChildLayoutUI;
    if (tag == L"HorizontalLayout") return new CHorizontalLayoutUI;
    if (tag == L"VerticalLayout") return new CVerticalLayoutUI;
    if (tag == L"Container") return new CContainerUI;
    if (tag == L"ScrollBar") return new CScrollBarUI;
    if (tag == L"Menu") return new CMenuUI;
    if (tag == L"MenuElement") return new CMenuElementUI;
    // The built-in tags come first, so the callback cannot replace one of them.
    return m_pCallback ? m_pCallback->CreateControl(tag.c_str()) : nullptr;
}

// A child that is unknown or refused returns null to the loop below, which ignores it, so one bad
// element costs its own subtree and not the whole layout.
CControlUI* CDialogBuilder::Parse(const stMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager)
{
    CControlUI* control = CreateOne(node.name);
    if (!control) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"skin %ls line %d: unknown control <%ls>", m_xml.GetFileName().c_str(),
                                   node.line, node.name.c_str());
        return nullptr;
    }
    // Children first, so attributes that pick a child (a tab's "selectedid") find it.
    for (const stMarkupNode& child : node.children) Parse(child, control, pManager);
    if (pManager) {
        // Defaults go in before the element's own attributes, so a value written on the element is
        // applied last and wins.
        if (LPCTSTR defaults = pManager->GetDefaultAttributeList(node.name.c_str())) control->ApplyAttributeList(defaults);
    }
    for (const auto& [name, value] : node.attributes) {
        // Clears a name left by an earlier call, such as one from the default list, so that the
        // check after SetAttribute sees this attribute alone.
        TakeUnknownAttribute();
        control->SetAttribute(name.c_str(), value.c_str());
        if (!TakeUnknownAttribute().empty())
            LogAt(__FILEW__, __LINE__)(LOG_WARNING, L"skin %ls line %d: <%ls> has no attribute \"%ls\"",
                                       m_xml.GetFileName().c_str(), node.line, node.name.c_str(), name.c_str());
    }
    if (pParent) {
        // Adding comes last, when the control has its children and attributes. If the parent is no
        // container or refuses, nobody holds the control, so it is deleted here together with the
        // attempt.
        auto* container = static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer"));
        if (!container || !container->Add(control)) {
            delete control;
            return nullptr;
        }
    }
    return control;
}

} // namespace DuiLib
