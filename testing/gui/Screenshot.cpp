/*
 * Writes test pictures below a root folder fixed at compile time, making the label's folder on
 * each save; a null widget, a folder that can't be made and a failed write all give an empty path.
 */
#include "Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qv::test {

QString artifactFolderFor(const QString& label)
{
    const QString dir = QStringLiteral(QV_TEST_ARTIFACT_ROOT "/") + label;
    return QDir().mkpath(dir) ? dir : QString();
}

QString saveScreenshotIn(const QString& label, QWidget* widget, const QString& name)
{
    if (!widget)
        return {};
    const QString dir = artifactFolderFor(label);
    if (dir.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path, "PNG"))
        return {};
    return path;
}

} // namespace qv::test
