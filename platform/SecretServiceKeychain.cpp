// libsecret's (GLib's) headers name members "signals", which Qt defines as a
// macro; they come first and with the macro out of the way.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "SecretServiceKeychain.h"

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace qv {

namespace {

const char* const kServiceAttribute = "service";
const char* const kAccountAttribute = "account";

// Built on the first call and shared by the four operations below; C++ makes the initialisation of
// a local static thread-safe. The pointer stays valid for the rest of the process.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        // Value-initialisation zeroes the whole struct, so the attribute after the two set below
        // has a null name, which is how libsecret finds the end of the list.
        SecretSchema x{};
        x.name = SecretServiceKeychain::kSchemaName;
        // With this flag the schema's name takes part in matching, so items stored under another
        // kSchemaName are not found.
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// Owns the GError that a libsecret call allocates through &e.error. The destructor runs after the
// return expression is evaluated, so failure(e.error) can still read it.
struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

// Maps a non-null error by domain, then code. The cancelled case has to come before the general
// G_IO_ERROR test: G_IO_ERROR_CANCELLED gives UserCanceled, while G_IO_ERROR_TIMED_OUT falls
// through to NotAvailable.
qint64 statusOf(const GError* error)
{
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return Keychain::UserCanceled;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED)
            return Keychain::InteractionNotAllowed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            return Keychain::ItemNotFound;
        return Keychain::InternalComponent;
    }
    // No bus, no service on it, no answer from it.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return Keychain::NotAvailable;
    return Keychain::InternalComponent;
}

// Turns the error into the status that the caller returns. The flag is static, so the warning
// appears once per process, not once per object, and statuses other than NotAvailable are not
// logged.
qint64 failure(const GError* error)
{
    const qint64 status = statusOf(error);
    if (status == Keychain::NotAvailable) {
        static std::once_flag once;
        std::call_once(once, [error] {
            qWarning("The desktop keychain (Secret Service) is not available: %s. Nothing is read from or "
                     "stored in it.",
                     error->message);
        });
    }
    return status;
}

} // namespace

qint64 SecretServiceKeychain::accountNames(const QString& service, QStringList* names)
{
    checkKeychainCallOffMainThread("accountNames");
    // Held until return, so a call that waits for an unlock prompt also holds up other threads'
    // calls on this object.
    std::lock_guard lock(m_mutex);
    const QByteArray serviceUtf8 = service.toUtf8();
    ErrorHolder e;
    // Attributes only: listing needs neither the secrets nor an unlocked keyring.
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &e.error,
                                               kServiceAttribute, serviceUtf8.constData(), nullptr);
    if (e.error)
        return failure(e.error);
    struct Found
    {
        quint64 created;
        QString account;
    };
    QList<Found> items;
    for (GList* i = found; i; i = i->next) {
        auto* item = static_cast<SecretRetrievable*>(i->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, kAccountAttribute));
        // An item without the account attribute is skipped. The name is copied into a QString here
        // because the pointer belongs to the table released next.
        if (account)
            items.append({quint64(secret_retrievable_get_created(item)), QString::fromUtf8(account)});
        // The getter hands over a reference to the table, which has to be given back for each
        // item.
        g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    // Returns before names is touched, so the caller's list keeps its old content when nothing is
    // found.
    if (items.isEmpty())
        return ItemNotFound;
    // The service answers in no particular order; oldest first keeps the
    // order in which accounts were added.
    std::stable_sort(items.begin(), items.end(), [](const Found& a, const Found& b) {
        // Creation times count whole seconds, so ties are possible and the account name settles
        // them: b at 100, a at 100 and c at 90 come out as c, a, b.
        return a.created != b.created ? a.created < b.created : a.account < b.account;
    });
    if (names) {
        names->clear();
        for (const Found& f : items)
            names->append(f.account);
    }
    return Success;
}

qint64 SecretServiceKeychain::entry(const QString& service, const QString& account, QByteArray* data)
{
    checkKeychainCallOffMainThread("entry");
    std::lock_guard lock(m_mutex);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    ErrorHolder e;
    // The attribute names and values are a variable argument list ended by the last nullptr. The
    // UTF-8 copies are named locals so that their pointers stay valid during the call.
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &e.error, kServiceAttribute,
                                                            serviceUtf8.constData(), kAccountAttribute,
                                                            accountUtf8.constData(), nullptr);
    if (e.error)
        return failure(e.error);
    // A null value without an error means that no item matched, so the error has to be checked
    // first.
    if (!value)
        return ItemNotFound;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before it is released. The explicit length
    // keeps zero bytes inside the secret, and a null data only asks whether the item exists.
    if (data)
        *data = QByteArray(bytes ? bytes : "", qsizetype(length));
    secret_value_unref(value);
    return Success;
}

qint64 SecretServiceKeychain::store(const QString& service, const QString& account, const QString& label,
                                    const QByteArray& data)
{
    checkKeychainCallOffMainThread("store");
    std::lock_guard lock(m_mutex);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray labelUtf8 = label.toUtf8();
    // libsecret copies the bytes here. This reference is dropped right after the call, before the
    // error check, so both outcomes release it.
    SecretValue* value = secret_value_new(data.constData(), gssize(data.size()), "application/octet-stream");
    ErrorHolder e;
    // Items with the same attributes are replaced, so this adds or updates.
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, labelUtf8.constData(), value, nullptr, &e.error,
        kServiceAttribute, serviceUtf8.constData(), kAccountAttribute, accountUtf8.constData(), nullptr);
    secret_value_unref(value);
    if (e.error)
        return failure(e.error);
    // Covers a refusal that came without an error.
    return stored ? Success : InternalComponent;
}

qint64 SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    checkKeychainCallOffMainThread("remove");
    std::lock_guard lock(m_mutex);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    ErrorHolder e;
    // FALSE without an error means that nothing matched, which is reported as ItemNotFound rather
    // than as a failure.
    const gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &e.error, kServiceAttribute, serviceUtf8.constData(),
                                   kAccountAttribute, accountUtf8.constData(), nullptr);
    if (e.error)
        return failure(e.error);
    return removed ? Success : ItemNotFound;
}

} // namespace qv
