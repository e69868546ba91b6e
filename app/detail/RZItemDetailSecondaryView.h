#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Where the detail pane puts its Description, Details and Images pages. The
// program's is the web module's view (RZItemDetailPageView); tests of the pane's logic
// record the loads instead. Main thread only.
class RZItemDetailSecondaryView
{
public:
    virtual ~RZItemDetailSecondaryView();
    // The widget the pane lays out below its card (owned by the pane's view).
    virtual QWidget* widget() = 0;
    // A page made from the text, relative addresses against the base.
    virtual void loadHTMLString(const QString& html, const QUrl& baseURL) = 0;
    // A page from a file; the page may read the files of the folder.
    virtual void loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL) = 0;
};
