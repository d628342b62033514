/*
 * Typed access to a list's entries: both getters ask GetType first, so a missing or differently
 * typed entry gives 0 or empty text instead of making std::get throw.
 */
#include "CefTypes.h"

cef_value_type_t CefListValue::GetType(size_t index) const
{
    if (index >= m_values.size()) return VTYPE_INVALID;
    const Value& v = m_values[index];
    if (std::holds_alternative<int>(v)) return VTYPE_INT;
    if (std::holds_alternative<std::wstring>(v)) return VTYPE_STRING;
    return VTYPE_NULL;
}

int CefListValue::GetInt(size_t index) const
{
    return GetType(index) == VTYPE_INT ? std::get<int>(m_values[index]) : 0;
}

std::wstring CefListValue::GetString(size_t index) const
{
    return GetType(index) == VTYPE_STRING ? std::get<std::wstring>(m_values[index]) : std::wstring();
}

CefListValue::Value& CefListValue::Slot(size_t index)
{
    // Index 3 on an empty list makes four entries, 0 to 2 staying NULL; a later resize may
    // invalidate the returned reference.
    if (index >= m_values.size()) m_values.resize(index + 1);
    return m_values[index];
}
