#include "Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace qv::test {

QString saveScreenshotIn(const QString& label, QWidget* widget, const QString& name)
{
    if (!widget)
        return {};
    const QString dir = QStringLiteral(QV_TEST_ARTIFACT_ROOT "/") + label;
    if (!QDir().mkpath(dir))
        return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path, "PNG"))
        return {};
    return path;
}

} // namespace qv::test
