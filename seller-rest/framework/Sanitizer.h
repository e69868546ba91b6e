#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qv::rest {

// Turns the values a call hands its client into their wire form, writes
// single parameters as text, and chooses "Accept" and "Content-Type" from an
// endpoint's media types (ERACSanitizer and its twins). Stateless apart from
// its compiled expression; any thread.
template <class P> class Sanitizer
{
public:
    Sanitizer();
    virtual ~Sanitizer() = default;

    // Nothing gives nothing; texts, numbers, query collections and JSON values
    // stay; dates become ISO 8601 text; arrays and maps are sanitized element
    // by element (elements and keys whose value gives nothing are left out);
    // a model gives its dictionary form; the JSON null stays null. Any other
    // kind raises InvalidObjectArgumentException.
    virtual QVariant sanitizeForSerialization(const QVariant& object) const;
    // Texts as they are, numbers as plain decimal text (Booleans "1" and "0"),
    // dates in ISO 8601, arrays joined by "," (nested ones flattened). Any
    // other kind, nothing included, raises InvalidObjectArgumentException.
    virtual QString parameterToString(const QVariant& param) const;
    // "application/json" when a type counts as JSON, else the types lower-cased
    // and joined by ", "; empty text for none.
    virtual QString selectHeaderAccept(const QStringList& accepts) const;
    // "application/json" for none or when a type counts as JSON, else the first
    // type lower-cased.
    virtual QString selectHeaderContentType(const QStringList& contentTypes) const;

    // ISO 8601 in the serialization time zone of the prefix's shared
    // configuration (UTC when it has none).
    static QString dateToString(const QDateTime& date);

    // "(.*)application(.*)json(.*)", case-insensitive.
    const QRegularExpression& jsonHeaderTypeExpression() const { return m_jsonHeaderTypeExpression; }
    void setJsonHeaderTypeExpression(const QRegularExpression& e) { m_jsonHeaderTypeExpression = e; }

private:
    bool isJsonMimeType(const QString& type) const;
    [[noreturn]] static void raiseInvalid(const QVariant& object);

    QRegularExpression m_jsonHeaderTypeExpression;
};

} // namespace qv::rest
