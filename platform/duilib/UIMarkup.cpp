#include "UIMarkup.h"
#include "private/SkinStore.h"

#include <QXmlStreamReader>

namespace DuiLib {

const wchar_t* stMarkupNode::Attribute(const wchar_t* attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName) return value.c_str();
    return nullptr;
}

bool CMarkup::Load(const char* utf8, size_t length)
{
    QXmlStreamReader reader(QByteArray::fromRawData(utf8, (int)length));
    auto root = std::make_shared<stMarkupNode>();
    std::vector<stMarkupNode*> stack;
    bool seenRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            stMarkupNode* node = nullptr;
            if (stack.empty()) {
                if (seenRoot) return false;
                seenRoot = true;
                node = root.get();
            } else {
                stack.back()->children.emplace_back();
                node = &stack.back()->children.back();
            }
            node->name = reader.name().toString().toStdWString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.emplace_back(a.name().toString().toStdWString(), a.value().toString().toStdWString());
            stack.push_back(node);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        }
    }
    if (reader.hasError() || !seenRoot) return false;
    m_pRoot = root;
    return true;
}

bool CMarkup::LoadFromFile(LPCTSTR pstrFilename)
{
    QByteArray data;
    if (!pstrFilename || !CSkinStore::Instance().Read(pstrFilename, data)) return false;
    return Load(data.constData(), (size_t)data.size());
}

} // namespace DuiLib
