/*
 * Turns a printf-style format and a list of typed arguments into text. Each MVFormatArg holds a
 * value under one kind, and often a ready text for "%@". The parser walks the format once, takes
 * the next argument for each conversion and asks it for the number or text that the conversion
 * letter needs. Variants, lists and maps are turned into text recursively by one helper, which the
 * public description function uses too.
 */
#include "MVFormat.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

QString descriptionOf(const QVariant& v, int depth)
{
    if (!v.isValid())
        return QStringLiteral("(null)");
    // Stops the recursion: the outermost value has depth 0, so containers are followed down to
    // depth 32 and anything deeper becomes "...".
    if (depth > 32)
        return QStringLiteral("...");
    // Objects come before the type switch, so their own description() is used whatever type the
    // variant reports.
    const qv::ObjectPtr obj = qv::objectFromVariant(v);
    if (obj)
        return obj->description();
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        QStringList parts;
        // Key and value go in through one arg call, so a key that contains "%2" is not itself
        // filled in. The entries come in key order, as QVariantMap is sorted.
        for (auto it = m.begin(); it != m.end(); ++it)
            parts << QStringLiteral("    %1 = %2;").arg(it.key(), descriptionOf(it.value(), depth + 1));
        return QStringLiteral("{\n%1\n}").arg(parts.join(QLatin1Char('\n')));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& item : v.toList())
            parts << QStringLiteral("    ") + descriptionOf(item, depth + 1);
        return QStringLiteral("(\n%1\n)").arg(parts.join(QStringLiteral(",\n")));
    }
    case QMetaType::QByteArray:
        return QStringLiteral("<%1>").arg(QString::fromLatin1(v.toByteArray().toHex()));
    case QMetaType::QDateTime:
        // The zone is a literal in the pattern, which is right because the time was converted to
        // UTC just before.
        return v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        if (v.metaType() == QMetaType::fromType<qv::Error>())
            return v.value<qv::Error>().description();
        return v.toString();
    }
}

} // namespace

MVFormatArg::MVFormatArg(const char* s) : m_kind(Kind::Text), m_hasText(true)
{
    m_text = s ? QString::fromUtf8(s) : QStringLiteral("(null)");
}

MVFormatArg::MVFormatArg(const QStringList& l) : m_kind(Kind::Text), m_hasText(true)
{
    m_text = descriptionOf(QVariant(l), 0);
}

MVFormatArg::MVFormatArg(const QVariant& v) : m_kind(Kind::Text), m_hasText(true)
{
    // The text is made for each type, so "%@" prints the variant's description while "%d" or "%f"
    // uses the number stored below. A bool in a variant therefore prints as "1", not "YES".
    m_text = descriptionOf(v, 0);
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        m_kind = Kind::Int;
        m_int = v.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        m_kind = Kind::UInt;
        m_uint = v.toULongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        m_kind = Kind::Double;
        m_double = v.toDouble();
        break;
    default:
        break;
    }
}

MVFormatArg::MVFormatArg(const qv::Object* o) : m_kind(Kind::Text), m_hasText(true)
{
    m_text = o ? o->description() : QStringLiteral("(null)");
}

qint64 MVFormatArg::toInt() const
{
    switch (m_kind) {
    case Kind::Int:
        return m_int;
    case Kind::UInt:
    case Kind::Pointer:
        // Values above the signed maximum wrap: the largest quint64 comes out as -1.
        return qint64(m_uint);
    case Kind::Double:
        // The fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
        return qint64(m_double);
    case Kind::Text:
        // Text that is not a whole decimal number gives 0: "12" gives 12, "1.5" and "(null)" give
        // 0.
        return m_text.toLongLong();
    }
    return 0;
}

quint64 MVFormatArg::toUInt() const
{
    // Other kinds go through toInt(), so a signed -1 becomes the largest quint64 and "%x" prints
    // sixteen f digits, even if the argument was a 32-bit int.
    return m_kind == Kind::UInt || m_kind == Kind::Pointer ? m_uint : quint64(toInt());
}

double MVFormatArg::toDouble() const
{
    switch (m_kind) {
    case Kind::Double:
        return m_double;
    case Kind::Int:
        return double(m_int);
    case Kind::UInt:
    case Kind::Pointer:
        return double(m_uint);
    case Kind::Text:
        return m_text.toDouble();
    }
    return 0;
}

QString MVFormatArg::description() const
{
    if (m_hasText)
        return m_text;
    switch (m_kind) {
    case Kind::Int:
        return QString::number(m_int);
    case Kind::UInt:
        return QString::number(m_uint);
    case Kind::Double:
        // 17 significant digits are enough to read the same double back; the price is that 0.1
        // prints as 0.10000000000000001.
        return QString::number(m_double, 'g', 17);
    case Kind::Pointer:
        return QStringLiteral("0x") + QString::number(m_uint, 16);
    case Kind::Text:
        return m_text;
    }
    return {};
}

QString mvFormatList(const QString& format, std::initializer_list<MVFormatArg> args)
{
    QString out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    // Gives the arguments in order, then null once they run out. The pointers lead into the
    // caller's list, which lives until this call returns.
    const auto take = [&]() -> const MVFormatArg* { return next == args.end() ? nullptr : &*next++; };
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A lone "%" at the very end has no conversion after it and is copied, so "100%" stays
        // "100%".
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        // %[flags][width][.precision][length]conversion
        qsizetype j = i + 1;
        // Collects flags, width and precision for asprintf. For "%5.1f" it holds "%5.1" when the
        // conversion letter is reached, and 2.5 then prints as "  2.5".
        QString spec = QStringLiteral("%");
        while (j < n && QStringLiteral("-+ #0").contains(format.at(j)))
            spec.append(format.at(j++));
        while (j < n && (format.at(j).isDigit() || format.at(j) == QLatin1Char('.')))
            spec.append(format.at(j++));
        while (j < n && QStringLiteral("hlqLjzt").contains(format.at(j)))
            ++j; // the argument's own type decides the width
        // The format ended inside a conversion: the rest is copied from its "%", so "50%5" comes
        // out unchanged.
        if (j >= n) {
            out.append(format.mid(i));
            break;
        }
        const char conv = format.at(j).toLatin1();
        // Moves the loop to the conversion letter; its ++i then goes on behind it.
        i = j;
        // Tested before an argument is taken, so "%%" does not use one up.
        if (conv == '%') {
            out.append(QLatin1Char('%'));
            continue;
        }
        const MVFormatArg* a = take();
        // Too few arguments leave a visible mark instead of reading past the list; surplus
        // arguments are ignored.
        if (!a) {
            out.append(QStringLiteral("(missing)"));
            continue;
        }
        switch (conv) {
        case '@':
            out.append(a->description());
            break;
        case 's':
        case 'S': {
            spec.append(QLatin1Char('s'));
            // Kept in a named variable because asprintf reads the bytes through a bare pointer.
            const QByteArray text = a->description().toUtf8();
            out.append(QString::asprintf(spec.toLatin1().constData(), text.constData()));
            break;
        }
        case 'd':
        case 'i':
            // The value passed is a long long, so the spec must say "ll"; the length in the format
            // was dropped above, and "%d" and "%ld" both become "%lld".
            spec.append(QStringLiteral("lld"));
            out.append(QString::asprintf(spec.toLatin1().constData(), (long long)a->toInt()));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            spec.append(QStringLiteral("ll")).append(QLatin1Char(conv));
            out.append(QString::asprintf(spec.toLatin1().constData(), (unsigned long long)a->toUInt()));
            break;
        case 'c':
            out.append(QChar(char16_t(a->toUInt())));
            break;
        case 'p':
            out.append(QStringLiteral("0x") + QString::number(a->toUInt(), 16));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            spec.append(QLatin1Char(conv));
            out.append(QString::asprintf(spec.toLatin1().constData(), a->toDouble()));
            break;
        default:
            // An unknown letter is copied with its flags and width but without its length letters;
            // its argument has been taken by then.
            out.append(spec).append(QLatin1Char(conv));
            break;
        }
    }
    return out;
}

QString mvFormatList(const char* format, std::initializer_list<MVFormatArg> args)
{
    return mvFormatList(QString::fromUtf8(format ? format : ""), args);
}

QString mvDescription(const QVariant& v)
{
    return descriptionOf(v, 0);
}
