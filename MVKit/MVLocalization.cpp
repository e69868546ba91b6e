#include "MVLocalization.h"

#include <QCoreApplication>

QString MVLocalizedStringFromTable(const QString& key, const QString& table)
{
    if (key.isEmpty())
        return key;
    const QByteArray context = (table.isEmpty() ? kMVDefaultLocalizationTable : table).toUtf8();
    const QByteArray source = key.toUtf8();
    // translate() answers the source text itself when no translator knows it.
    return QCoreApplication::translate(context.constData(), source.constData());
}
