// Values carried by socket.io events: one message per JSON value.
//
//   auto login = sio::object_message::create();
//   login->get_map()["roomid"] = sio::string_message::create("1001");
//   socket->emit("login", login);
//
// An accessor of another type answers an empty value (0, false, "", empty
// container) instead of failing, so a handler may read an unexpected type safely.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace sio {

class message {
public:
    enum flag { flag_integer, flag_double, flag_string, flag_array, flag_object, flag_boolean, flag_null };
    using ptr = std::shared_ptr<message>;
    class list;

    virtual ~message() = default;
    flag get_flag() const { return m_flag; }

    virtual int64_t get_int() const { return 0; }
    virtual double get_double() const { return 0; }
    virtual bool get_bool() const { return false; }
    virtual const std::string& get_string() const;
    virtual std::vector<ptr>& get_vector();
    virtual const std::vector<ptr>& get_vector() const;
    virtual std::map<std::string, ptr>& get_map();
    virtual const std::map<std::string, ptr>& get_map() const;

protected:
    explicit message(flag kind) : m_flag(kind) {}

private:
    flag m_flag;
};

class int_message : public message {
public:
    static std::shared_ptr<int_message> create(int64_t value);
    explicit int_message(int64_t value) : message(flag_integer), m_nValue(value) {}
    int64_t get_int() const override { return m_nValue; }

private:
    int64_t m_nValue;
};

class double_message : public message {
public:
    static std::shared_ptr<double_message> create(double value);
    explicit double_message(double value) : message(flag_double), m_dValue(value) {}
    double get_double() const override { return m_dValue; }

private:
    double m_dValue;
};

class bool_message : public message {
public:
    static std::shared_ptr<bool_message> create(bool value);
    explicit bool_message(bool value) : message(flag_boolean), m_bValue(value) {}
    bool get_bool() const override { return m_bValue; }

private:
    bool m_bValue;
};

class null_message : public message {
public:
    static std::shared_ptr<null_message> create();
    null_message() : message(flag_null) {}
};

class string_message : public message {
public:
    static std::shared_ptr<string_message> create(std::string value);
    explicit string_message(std::string value) : message(flag_string), m_strValue(std::move(value)) {}
    const std::string& get_string() const override { return m_strValue; }

private:
    std::string m_strValue;
};

class array_message : public message {
public:
    static std::shared_ptr<array_message> create();
    array_message() : message(flag_array) {}
    void push(const ptr& item) { m_vecItems.push_back(item); }
    std::vector<ptr>& get_vector() override { return m_vecItems; }
    const std::vector<ptr>& get_vector() const override { return m_vecItems; }

private:
    std::vector<ptr> m_vecItems;
};

class object_message : public message {
public:
    static std::shared_ptr<object_message> create();
    object_message() : message(flag_object) {}
    void insert(const std::string& key, const ptr& value) { m_mapItems[key] = value; }
    void insert(const std::string& key, const std::string& text);
    std::map<std::string, ptr>& get_map() override { return m_mapItems; }
    const std::map<std::string, ptr>& get_map() const override { return m_mapItems; }

private:
    std::map<std::string, ptr> m_mapItems;
};

// The arguments of one event, in order. Built implicitly from a message pointer
// or a text, so emit("x"), emit("x", "text") and emit("x", msg) all read naturally.
// A null pointer inside the list travels as JSON null.
class message::list {
public:
    list() = default;
    template <class T, class = std::enable_if_t<std::is_base_of_v<message, T>>>
    list(const std::shared_ptr<T>& item) { m_vecItems.push_back(item); }
    list(const std::string& text);
    list(const char* text);
    list(std::initializer_list<ptr> items) : m_vecItems(items) {}

    void push(ptr item) { m_vecItems.push_back(std::move(item)); }
    size_t size() const { return m_vecItems.size(); }
    // Beyond the end: a null message, never a null pointer.
    const ptr& at(size_t index) const;
    const ptr& operator[](size_t index) const { return at(index); }

private:
    std::vector<ptr> m_vecItems;
};

// One event that arrived, as a listener sees it.
class event {
public:
    event(std::string nsp, std::string name, message::list messages)
        : m_strNsp(std::move(nsp)), m_strName(std::move(name)), m_messages(std::move(messages)) {}
    const std::string& get_nsp() const { return m_strNsp; }
    const std::string& get_name() const { return m_strName; }
    // The first argument; a null message when the event came without one.
    const message::ptr& get_message() const { return m_messages.at(0); }
    const message::list& get_messages() const { return m_messages; }

private:
    std::string m_strNsp;
    std::string m_strName;
    message::list m_messages;
};

} // namespace sio
