/*
 * Keeps the process-wide raise switch in one atomic flag, on from the start, and builds the
 * message texts used when a call is refused.
 */
#include "Assertions.h"

#include <QCoreApplication>
#include <QStringList>
#include <atomic>

namespace qv::rest {

namespace {
std::atomic<bool> g_raise{true};
}

bool assertionsRaise()
{
    return g_raise.load();
}

void setAssertionsRaise(bool raise)
{
    g_raise.store(raise);
}

InvalidObjectArgumentException::InvalidObjectArgumentException(const QString& reason)
    : std::invalid_argument(reason.toStdString())
{
}

QString localizedText(const char* english, const QStringList& arguments)
{
    const QString pattern = QCoreApplication::translate("SellerREST", english);
    // Fill each "%@" in turn; an argument's own "%@" is not filled again.
    QString out;
    qsizetype from = 0;
    qsizetype next = 0;
    for (;;) {
        const qsizetype at = pattern.indexOf(QLatin1String("%@"), from);
        // Stops when placeholders or arguments run out: a surplus "%@" stays in the text as it is,
        // and surplus arguments are dropped.
        if (at < 0 || next >= arguments.size())
            break;
        out += pattern.mid(from, at - from);
        out += arguments[next++];
        from = at + 2;
    }
    out += pattern.mid(from);
    return out;
}

} // namespace qv::rest
