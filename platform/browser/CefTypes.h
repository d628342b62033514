// Shared ownership and the typed values that a page call carries to the program.
#pragma once
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Browsers keep their client alive through this; handlers are plain pointers into
// the client (its getters return itself).
template <class T>
using CefRefPtr = std::shared_ptr<T>;

enum cef_value_type_t { VTYPE_INVALID = 0, VTYPE_NULL, VTYPE_INT, VTYPE_STRING };

// An ordered list whose entries are a 32-bit integer, a string or nothing (NULL).
// Reading past the end gives VTYPE_INVALID, 0 and "".
class CefListValue {
public:
    static CefRefPtr<CefListValue> Create() { return std::make_shared<CefListValue>(); }

    size_t GetSize() const { return m_values.size(); }
    cef_value_type_t GetType(size_t index) const;
    int GetInt(size_t index) const;
    std::wstring GetString(size_t index) const;

    // Setting past the end grows the list with NULL entries.
    void SetInt(size_t index, int value) { Slot(index) = value; }
    void SetString(size_t index, const std::wstring& value) { Slot(index) = value; }
    void SetNull(size_t index) { Slot(index) = std::monostate(); }
    void SetSize(size_t size) { m_values.resize(size); }

private:
    using Value = std::variant<std::monostate, int, std::wstring>;
    Value& Slot(size_t index);
    std::vector<Value> m_values;
};

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER };

// A named message with an argument list: how a page's bridge call reaches the client.
class CefProcessMessage {
public:
    static CefRefPtr<CefProcessMessage> Create(const std::wstring& name)
    {
        return std::make_shared<CefProcessMessage>(name);
    }
    explicit CefProcessMessage(std::wstring name) : m_strName(std::move(name)) {}

    std::wstring GetName() const { return m_strName; }
    CefRefPtr<CefListValue> GetArgumentList() const { return m_pArgs; }

private:
    std::wstring m_strName;
    CefRefPtr<CefListValue> m_pArgs = CefListValue::Create();
};

// The page bridge: window.external.JavaScriptCallCpp(...) in a page's main frame
// arrives as a process message of this name from PID_RENDERER.
inline constexpr const wchar_t* kCefBridgeObject = L"external";
inline constexpr const wchar_t* kCefBridgeFunction = L"JavaScriptCallCpp";
