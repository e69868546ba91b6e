#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <optional>

namespace qv::rest {

// A JSON number or Boolean as a model holds it: it remembers whether it is a
// Boolean, so that a Boolean is written back as true or false, and whether it
// is an integer, so that large identifiers keep every digit.
class Number
{
public:
    enum class Kind
    {
        Integer,
        Real,
        Boolean
    };

    Number() = default;
    Number(int v) : m_kind(Kind::Integer), m_integer(v) {}
    Number(qint64 v) : m_kind(Kind::Integer), m_integer(v) {}
    Number(double v) : m_kind(Kind::Real), m_real(v) {}
    Number(bool v) : m_kind(Kind::Boolean), m_integer(v ? 1 : 0) {}

    Kind kind() const { return m_kind; }
    bool isBool() const { return m_kind == Kind::Boolean; }
    bool isInteger() const { return m_kind == Kind::Integer; }

    bool toBool() const { return m_kind == Kind::Real ? m_real != 0 : m_integer != 0; }
    double toDouble() const { return m_kind == Kind::Real ? m_real : double(m_integer); }
    qint64 toInteger() const { return m_kind == Kind::Real ? qint64(m_real) : m_integer; }

    // Plain decimal text: no grouping, "." as the decimal point, integers
    // without a fraction, Booleans as "1" and "0".
    QString toString() const;
    QJsonValue toJson() const;
    // A JSON number or Boolean; nothing for any other kind.
    static std::optional<Number> fromJson(const QJsonValue& value);
    // A number or Boolean held in a variant (QVariant of bool, an integer
    // type, a floating type or a Number); nothing for any other kind.
    static std::optional<Number> fromVariant(const QVariant& value);

    bool operator==(const Number& o) const
    {
        return m_kind == o.m_kind && (m_kind == Kind::Real ? m_real == o.m_real : m_integer == o.m_integer);
    }

private:
    Kind m_kind = Kind::Integer;
    qint64 m_integer = 0;
    double m_real = 0;
};

// The shortest text that reads back as the same double ("12.5", "0.1", "3").
QString doubleText(double value);

} // namespace qv::rest

Q_DECLARE_METATYPE(qv::rest::Number)
