#include "UIMarkup.h"
#include "private/SkinStore.h"
#include "win32/LogSink.h"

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
                if (seenRoot) {
                    LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"skin %ls line %lld: a second root element <%ls>",
                                               m_strFile.c_str(), (long long)reader.lineNumber(),
                                               reader.name().toString().toStdWString().c_str());
                    return false;
                }
                seenRoot = true;
                node = root.get();
            } else {
                stack.back()->children.emplace_back();
                node = &stack.back()->children.back();
            }
            node->name = reader.name().toString().toStdWString();
            node->line = (int)reader.lineNumber();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.emplace_back(a.name().toString().toStdWString(), a.value().toString().toStdWString());
            stack.push_back(node);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        }
    }
    if (reader.hasError() || !seenRoot) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"skin %ls line %lld does not parse: %ls", m_strFile.c_str(),
                                   (long long)reader.lineNumber(),
                                   reader.hasError() ? reader.errorString().toStdWString().c_str() : L"no element");
        return false;
    }
    m_pRoot = root;
    return true;
}

bool CMarkup::LoadText(const char* utf8, size_t length)
{
    m_strFile = L"inline skin";
    return Load(utf8, length);
}

bool CMarkup::LoadFromFile(LPCTSTR pstrFilename)
{
    QByteArray data;
    if (!pstrFilename) return false;
    m_strFile = pstrFilename;
    if (!CSkinStore::Instance().Read(pstrFilename, data)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"skin %ls not found", pstrFilename);
        return false;
    }
    return Load(data.constData(), (size_t)data.size());
}

} // namespace DuiLib
