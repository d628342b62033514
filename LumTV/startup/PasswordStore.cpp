/*
 * Stores, finds and clears one password per account name through libsecret's blocking calls. The
 * three operations share one schema, in which the "account" attribute is the key, and each first
 * asks IsKeyringReachable, so without a session bus they return at once. Text goes in as UTF-8 and
 * comes back wide. A failed call hands its GError to LogKeyringError, which logs and frees it.
 */
#include "PasswordStore.h"

#include "Log.h"
#include "TextHelpers.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

const SecretSchema* Schema()
{
    // With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it or the
    // attribute name would leave passwords already stored unfound.
    static const SecretSchema schema = {
        "org.kavro.KavroTVPlus.Account", SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Takes ownership of the error. A null error is allowed and logs an empty message.
void LogKeyringError(const wchar_t* what, GError* error)
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"Keyring: %ls failed: %ls\r\n", what,
                               Utf8ToWide(error && error->message ? error->message : "").c_str());
    if (error) g_error_free(error);
}

} // namespace

bool IsKeyringReachable()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info;
    // With no address set, a socket named "bus" in the runtime folder is enough; a plain file of
    // that name is not.
    std::string bus = std::string(runtime) + "/bus";
    return stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool StoreRememberedPassword(const std::wstring& account, const std::wstring& password)
{
    if (!IsKeyringReachable()) return false;
    std::string name = WideToUtf8(account);
    std::string label = "KavroTVPlus: " + name;
    GError* error = nullptr;
    // An item already stored for the same account is replaced. The last nullptr ends the attribute
    // list.
    gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 WideToUtf8(password).c_str(), nullptr, &error, "account",
                                                 name.c_str(), nullptr);
    if (!stored) LogKeyringError(L"storing the password", error);
    return stored;
}

std::wstring LookUpRememberedPassword(const std::wstring& account)
{
    if (!IsKeyringReachable()) return std::wstring();
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "account", WideToUtf8(account).c_str(), nullptr);
    // A null result without an error means that none is stored, so the error is tested and not the
    // result.
    if (error) {
        LogKeyringError(L"looking up the password", error);
        return std::wstring();
    }
    std::wstring password = found ? Utf8ToWide(found) : std::wstring();
    // Freed only after the copy above is made, since this call wipes the memory.
    if (found) secret_password_free(found);
    return password;
}

void ForgetRememberedPassword(const std::wstring& account)
{
    if (!IsKeyringReachable()) return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "account", WideToUtf8(account).c_str(), nullptr);
    // A false return can also mean that nothing matched, so only the error counts as a failure.
    if (error) LogKeyringError(L"forgetting the password", error);
}
