/*
 * Captures each formatting argument by value or as text, so that a conversion which does not match
 * the argument's type still reads a defined value. The mvFormat templates wrap their arguments in
 * MVFormatArg and pass them as a list to mvFormatList, which does the parsing. The constructors
 * are implicit and are chosen by the argument's static type.
 */
#pragma once

#include <platform/Error.h>
#include <platform/Object.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <type_traits>

// printf-style formatting with "%@" for an object's description, type-safe:
// every argument is captured with its type and converted to what its
// conversion asks for. Numbers are written in the C locale, whatever the
// user's locale is.
class MVFormatArg
{
public:
    // Tells which number field holds the value; for Text the number is parsed from the text when
    // asked for.
    enum class Kind { Int, UInt, Double, Text, Pointer };

    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    MVFormatArg(T v) : m_kind(Kind::Int), m_int(v) {}
    // bool also counts as an unsigned integral type, so it is excluded here and left to its own
    // constructor.
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
    MVFormatArg(T v) : m_kind(Kind::UInt), m_uint(v) {}
    // Prints as "YES" or "NO" with "%@" but as 1 or 0 with "%d".
    MVFormatArg(bool v) : m_kind(Kind::Int), m_int(v ? 1 : 0), m_text(v ? QStringLiteral("YES") : QStringLiteral("NO")), m_hasText(true) {}
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    MVFormatArg(T v) : m_kind(Kind::Double), m_double(double(v)) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    MVFormatArg(T v) : MVFormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    MVFormatArg(const QString& s) : m_kind(Kind::Text), m_text(s), m_hasText(true) {}
    MVFormatArg(const char* s);
    MVFormatArg(const QByteArray& b) : m_kind(Kind::Text), m_text(QString::fromUtf8(b)), m_hasText(true) {}
    MVFormatArg(const QStringList& l);
    MVFormatArg(const QVariant& v);
    MVFormatArg(const qv::Error& e) : m_kind(Kind::Text), m_text(e.description()), m_hasText(true) {}
    MVFormatArg(const qv::Object* o);
    // An empty pointer ends as "(null)" through the raw pointer constructor.
    template <typename T, std::enable_if_t<std::is_base_of_v<qv::Object, T>, int> = 0>
    MVFormatArg(const std::shared_ptr<T>& o) : MVFormatArg(static_cast<const qv::Object*>(o.get())) {}
    // Takes pointers that have no closer overload; "%@" then prints the address in hex, and a null
    // one as "0x0".
    MVFormatArg(const void* p) : m_kind(Kind::Pointer), m_uint(quintptr(p)) {}
    MVFormatArg(std::nullptr_t) : m_kind(Kind::Text), m_text(QStringLiteral("(null)")), m_hasText(true) {}

    Kind kind() const { return m_kind; }
    qint64 toInt() const;
    quint64 toUInt() const;
    double toDouble() const;
    // The "%@" form.
    QString description() const;

private:
    Kind m_kind;
    qint64 m_int = 0;
    quint64 m_uint = 0;
    double m_double = 0;
    QString m_text;
    // Kept apart from m_text because an empty text is a valid value and must print as nothing, not
    // as a number.
    bool m_hasText = false;
};

QString mvFormatList(const char* format, std::initializer_list<MVFormatArg> args);
QString mvFormatList(const QString& format, std::initializer_list<MVFormatArg> args);

template <typename... A> QString mvFormat(const char* format, const A&... args)
{
    return mvFormatList(format, {MVFormatArg(args)...});
}
template <typename... A> QString mvFormat(const QString& format, const A&... args)
{
    return mvFormatList(format, {MVFormatArg(args)...});
}

// A description of any property-list-like value, for logs and "%@".
QString mvDescription(const QVariant& v);
