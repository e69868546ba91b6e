#include "RZCServiceSlot.h"

#include <platform/Assert.h>

#include <QDebug>
#include <QSet>
#include <QString>
#include <mutex>

void RZCServiceSlotIsEmpty(const char* slot)
{
    const QString text = QStringLiteral("No %1 installed").arg(QString::fromLatin1(slot));
#ifndef NDEBUG
    qv::raiseAssertion(text);
#else
    static std::mutex mutex;
    static QSet<QString> told;
    {
        std::lock_guard lock(mutex);
        if (told.contains(text))
            return;
        told.insert(text);
    }
    // Shown whatever the log level: a fault of the program, not a detail.
    qWarning().noquote() << text;
#endif
}
