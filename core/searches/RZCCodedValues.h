#pragma once

#include <platform/Coder.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// Reading the object values of a search or filter archive. Archives come
// from files and from the cloud, so every value is checked for the kind its
// field holds: a value of another kind reads as absent, with a log line
// naming the owner class and the key.
namespace rzc::coded {

// The text under key; null when absent or not a text.
QString string(qv::Coder& coder, const QString& key, const QString& owner);
// The number under key (a Boolean counts); invalid when absent or not a number.
QVariant number(qv::Coder& coder, const QString& key, const QString& owner);
// The list under key; invalid when absent or not a list.
QVariant list(qv::Coder& coder, const QString& key, const QString& owner);
// The dictionary under key; invalid when absent or not a dictionary.
QVariant dictionary(qv::Coder& coder, const QString& key, const QString& owner);
// Any value under key, unchecked.
QVariant any(qv::Coder& coder, const QString& key);

// For writing: a null text is written as absent.
inline QVariant textOrAbsent(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// Logs a value of the wrong kind (what: the kind expected).
void logWrongKind(const QString& owner, const QString& key, const QVariant& value, const QString& what);

// The texts of a list; other elements are left out (logged).
QStringList strings(const QVariantList& values, const QString& owner, const QString& key);

// Aspect name -> qv::VariantSet of value texts, from sets or lists; other
// entries and elements are left out (logged).
QVariantMap aspectSets(const QVariantMap& value, const QString& owner);

// An object of class T under key; null when absent or of another class.
template <typename T> std::shared_ptr<T> object(qv::Coder& coder, const QString& key, const QString& owner)
{
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid())
        return nullptr;
    auto typed = qv::objectCast<T>(v);
    if (!typed)
        logWrongKind(owner, key, v, T::staticClassName());
    return typed;
}

// The object written to a keyed archive and read back, with every
// "RZCSearchFilter" read as an RZCAdvancedSearchFilter: a new object graph
// for every coded field. Invalid when the object cannot be archived.
QVariant keyedArchiveCopy(const qv::Object& object);

} // namespace rzc::coded
