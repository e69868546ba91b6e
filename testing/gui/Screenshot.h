#pragma once

#include <QString>

class QWidget;

namespace qv::test {

// The CTest label of the running test program (every program made by
// quorvane_tests defines it).
const char* testLabel();

// build/test-artifacts/<label>/, made if missing (empty when it cannot be),
// where tests keep pictures for a reviewer.
QString artifactFolderFor(const QString& label);
inline QString artifactFolder()
{
    return artifactFolderFor(QString::fromUtf8(testLabel()));
}

// Grabs the widget (offscreen works) and keeps it as <name>.png in
// build/test-artifacts/<label>/ for a reviewer; returns the file's path, or
// an empty text when the picture could not be written.
QString saveScreenshotIn(const QString& label, QWidget* widget, const QString& name);

inline QString saveScreenshot(QWidget* widget, const QString& name)
{
    return saveScreenshotIn(QString::fromUtf8(testLabel()), widget, name);
}

} // namespace qv::test
