#include "AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        setError(error, Error::withDescription(FileErrorDomain, 1,
                                               QStringLiteral("Cannot write %1: %2").arg(path, f.errorString())));
        return false;
    }
    return true;
}

QString moveFileAside(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString target = QStringLiteral("%1.damaged-%2")
                               .arg(path, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    return QFile::rename(path, target) ? target : QString();
}

} // namespace qv
