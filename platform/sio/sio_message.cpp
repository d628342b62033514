/*
 * Supplies the fallback values behind the message accessors, so that reading a wrong type or a
 * missing argument gives an empty result, and the factories that build each kind of message.
 */
#include "sio_message.h"

namespace sio {

namespace {
const std::string EmptyText;
const std::vector<message::ptr> EmptyVector;
const std::map<std::string, message::ptr> EmptyMap;

// Created on first use and then shared by all callers, so at() can return a reference that stays
// valid.
const message::ptr& NullMessage()
{
    static const message::ptr instance = null_message::create();
    return instance;
}
} // namespace

const std::string& message::get_string() const { return EmptyText; }
const std::vector<message::ptr>& message::get_vector() const { return EmptyVector; }
const std::map<std::string, message::ptr>& message::get_map() const { return EmptyMap; }

// A writable container of the wrong type: a scratch one of this thread, emptied
// on every call, so writes into it go nowhere and touch no shared state.
std::vector<message::ptr>& message::get_vector()
{
    // A reference from an earlier call on this thread names the same vector, so its contents are
    // gone after the next call.
    thread_local std::vector<message::ptr> scratch;
    scratch.clear();
    return scratch;
}

std::map<std::string, message::ptr>& message::get_map()
{
    thread_local std::map<std::string, message::ptr> scratch;
    scratch.clear();
    return scratch;
}

std::shared_ptr<int_message> int_message::create(int64_t value) { return std::make_shared<int_message>(value); }
std::shared_ptr<double_message> double_message::create(double value) { return std::make_shared<double_message>(value); }
std::shared_ptr<bool_message> bool_message::create(bool value) { return std::make_shared<bool_message>(value); }
std::shared_ptr<null_message> null_message::create() { return std::make_shared<null_message>(); }
std::shared_ptr<array_message> array_message::create() { return std::make_shared<array_message>(); }
std::shared_ptr<object_message> object_message::create() { return std::make_shared<object_message>(); }

std::shared_ptr<string_message> string_message::create(std::string value)
{
    return std::make_shared<string_message>(std::move(value));
}

void object_message::insert(const std::string& key, const std::string& text)
{
    // An existing value under the same key is replaced.
    m_mapItems[key] = string_message::create(text);
}

message::list::list(const std::string& text) { m_vecItems.push_back(string_message::create(text)); }
// A null pointer becomes an empty text, since std::string cannot be built from one.
message::list::list(const char* text) { m_vecItems.push_back(string_message::create(text ? text : "")); }

const message::ptr& message::list::at(size_t index) const
{
    // With two items, at(1) is the second and at(2) the shared null message.
    return index < m_vecItems.size() ? m_vecItems[index] : NullMessage();
}

} // namespace sio
