/*
 * Gathers notices about files set aside into one alert. The observer passes each notice to this
 * object's thread and calls tellSoon, which queues a single tell; tell takes the list collected by
 * then and shows it.
 */
#include "RZDamagedFilesNotice.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <platform/NotificationCenter.h>

#include <QFileInfo>
#include <QStringList>

RZDamagedFilesNotice::RZDamagedFilesNotice(QObject* parent) : QObject(parent)
{
    // Posted on the thread that set the file aside.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, qv::DamagedFileSetAsideNotification, nullptr, [this](const qv::Notification&) {
            // Queued so that m_pending is touched on this object's thread alone, which is why it
            // needs no lock.
            QMetaObject::invokeMethod(this, [this] { tellSoon(); }, Qt::QueuedConnection);
        });
}

void RZDamagedFilesNotice::tellSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection);
}

void RZDamagedFilesNotice::tell()
{
    // Cleared before the alert, so a file set aside from here on queues another tell.
    m_pending = false;
    const QList<qv::DamagedFile> files = qv::takeDamagedFiles();
    // An earlier alert may have taken the files this call was queued for.
    if (files.isEmpty())
        return;
    // The message is an argument of "%@", not the format, so a percent sign in a file name is
    // shown as it is.
    MVRunAlertPanel(titleForFiles(files), QStringLiteral("%@"), MVLocalizedString(QStringLiteral("OK")), QString(),
                    QString(), messageForFiles(files));
}

QString RZDamagedFilesNotice::titleForFiles(const QList<qv::DamagedFile>& files)
{
    return files.size() == 1 ? MVLocalizedString(QStringLiteral("A file could not be read"))
                             : MVLocalizedString(QStringLiteral("Some files could not be read"));
}

QString RZDamagedFilesNotice::messageForFiles(const QList<qv::DamagedFile>& files)
{
    QStringList parts;
    for (const qv::DamagedFile& file : files) {
        // The two-argument arg() fills both places in one pass, so a path that contains "%2" is
        // left intact.
        if (file.keptAs.isEmpty())
            parts << MVLocalizedString(QStringLiteral("%1 could not be read, and Quorvane started without it."))
                         .arg(file.path);
        else
            parts << MVLocalizedString(
                         QStringLiteral("%1 could not be read. It was kept as %2, and Quorvane started without it."))
                         .arg(file.path, QFileInfo(file.keptAs).fileName());
    }
    return parts.join(QStringLiteral("\n\n"));
}
