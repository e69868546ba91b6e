#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qv::rest {

// What the clients do on a programming error of their callers: a missing
// required argument, an unsupported request content type. By default they
// raise (qv::AssertionFailure with the assertion's text); with raising off
// they report the failure through the call's completion handler at once and
// go on as far as they can. Process-wide; safe from any thread.
bool assertionsRaise();
void setAssertionsRaise(bool raise);

// Raised by the sanitizer for a value of a kind it cannot send. name() is
// "InvalidObjectArgumentException", what() the reason.
class InvalidObjectArgumentException : public std::invalid_argument
{
public:
    explicit InvalidObjectArgumentException(const QString& reason);
    static QString name() { return QStringLiteral("InvalidObjectArgumentException"); }
    QString reason() const { return QString::fromStdString(what()); }
};

// The text looked up in the application's translations with the English text
// as key (the text itself without a translation), with "%@" filled in order.
QString localizedText(const char* english, const QStringList& arguments = {});

} // namespace qv::rest
