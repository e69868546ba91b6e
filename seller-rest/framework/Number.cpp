/*
 * Moves numbers between JSON, variants and text while keeping their kind. Both factories choose
 * Boolean, Integer or Real from the source type, and the writers switch on that kind. Integers
 * stay in 64 bits and do not pass through a double unless they do not fit.
 */
#include "Number.h"

#include <QLocale>
#include <QVariant>
#include <cmath>
#include <limits>

namespace qv::rest {

QString doubleText(double value)
{
    // Whole values below 1e15 are exact in a double and fit qint64, so 3.0 prints as "3" without
    // an exponent. The finite test comes first because casting NaN or infinity to an integer is
    // undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString Number::toString() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return m_integer ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Integer:
        return QString::number(m_integer);
    case Kind::Real:
        break;
    }
    return doubleText(m_real);
}

QJsonValue Number::toJson() const
{
    switch (m_kind) {
    case Kind::Boolean:
        return QJsonValue(m_integer != 0);
    case Kind::Integer:
        return QJsonValue(m_integer);
    case Kind::Real:
        break;
    }
    return QJsonValue(m_real);
}

std::optional<Number> Number::fromJson(const QJsonValue& value)
{
    if (value.isBool())
        return Number(value.toBool());
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integer literals as 64-bit integers; a value outside that
    // range, or with a fraction, is a double.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    // The smallest qint64 doubles as the "not whole" marker. If the input really is that value it
    // becomes a Real, which holds it exactly since it is a power of two. A whole double such as
    // 3.0 becomes an Integer.
    const qint64 whole = value.toInteger(notWhole);
    if (whole != notWhole)
        return Number(whole);
    return Number(value.toDouble());
}

std::optional<Number> Number::fromVariant(const QVariant& value)
{
    // Number's metatype id is assigned at run time, so it cannot be a case label below.
    if (value.metaType() == QMetaType::fromType<Number>())
        return value.value<Number>();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Number(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return Number(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // A cast above the signed maximum would turn negative, so such values become Real and may
        // lose low digits.
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            return Number(qint64(u));
        return Number(double(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return Number(value.toDouble());
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<QJsonValue>())
        return fromJson(value.value<QJsonValue>());
    return std::nullopt;
}

} // namespace qv::rest
