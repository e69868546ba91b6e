// The Description, Details and Images pages of the detail pane.
#include "RZItemDetailSecondaryView.h"
#include "RZItemDetailToolbarController.h"
#include "RZItemDetailToolbarView.h"
#include "RZItemDetailTemplateData.h"
#include "RZItemDetailViewController.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <core/items/RZCImagePathCache.h>
#include <core/operations/RZCOperationManager.h>
#include <platform/Assert.h>

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// Pages made from text resolve relative addresses against our compiled-in
// style sheets, never against a folder on disk.
const QUrl kPageBaseURL(QStringLiteral("qrc:/quorvane/web/"));
// The name is fixed, so a new Images page overwrites the previous one in the cache folder.
const QString kImagesPageFileName = QStringLiteral("images-index.html");

} // namespace

RZItemDetailSecondaryView::~RZItemDetailSecondaryView() = default;

void RZItemDetailViewController::segmentedControlAction(QObject* sender)
{
    QV_ASSERT_TEXT(sender == nullptr || sender == m_toolbarController,
                   QStringLiteral("(sender == nil) || (sender == self.toolbarController)"));
    updateSecondaryView();
}

// Without a toolbar controller the answer is 0, the Description page.
int RZItemDetailViewController::selectedSecondaryViewSegmentIndex() const
{
    return m_toolbarController ? int(m_toolbarController->selectedSegment()) : 0;
}

QString RZItemDetailViewController::descriptionHTML()
{
    return parsedHTMLFromTemplateFile(QStringLiteral("Description"));
}

QString RZItemDetailViewController::detailsHTML()
{
    return parsedHTMLFromTemplateFile(QStringLiteral("Details"));
}

QString RZItemDetailViewController::imagesHTML()
{
    return parsedHTMLFromTemplateFile(QStringLiteral("Images"));
}

// Loads the bundled template and renders it against this pane. A missing or unreadable template
// gives an empty page, so callers can load the result either way.
QString RZItemDetailViewController::parsedHTMLFromTemplateFile(const QString& name)
{
    const QString path = MVBundle::mainBundle().pathForResource(name, QStringLiteral("html"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        MVLog("Missing page template %@", name);
        return QStringLiteral("<html><body></body></html>");
    }
    return RZRenderItemDetailTemplate(QString::fromUtf8(file.readAll()), *this);
}

// Renders the page of the selected segment and loads it unless the text equals the last one
// installed. Calling it after a change that doesn't show on the page costs a render but no reload,
// so the page isn't disturbed under the reader.
void RZItemDetailViewController::updateSecondaryView()
{
    // Without an item the cover hides the pages: nothing to show yet.
    if (!m_item)
        return;
    const int segment = selectedSecondaryViewSegmentIndex();
    QString html;
    switch (segment) {
    case 2:
        // Missing pictures are requested first, but the page shows what the item holds at the
        // moment of rendering; pictures that arrive later need another call.
        if (m_item)
            RZCOperationManager::sharedRZCOperationManager()->triggerGetImageForNotDownloadedImagesInItem(m_item);
        html = imagesHTML();
        break;
    case 1:
        html = detailsHTML();
        break;
    case 0:
        html = descriptionHTML();
        break;
    default:
        html = QStringLiteral("<html><body>%1</body></html>")
                   .arg(QStringLiteral("Unknown secondary display segment: %1").arg(segment));
        break;
    }
    if (html == m_lastInstalledHTMLString)
        return;
    // The Images page goes through a file in the picture cache because loadFileURL lets a page
    // read that folder. The other pages are loaded as text against the compiled-in base.
    if (segment == 2) {
        const QString folder = RZCImagePathCache::sharedRZCImagePathCache()->imageCacheDirectoryPath();
        const QString path = QDir(folder).filePath(kImagesPageFileName);
        const QUrl fileURL = QUrl::fromLocalFile(path);
        QFile file(path);
        const QByteArray bytes = html.toUtf8();
        // The page is loaded only if all bytes were written and flushed, so a full disk can't
        // leave half a page on view. The owner-only permissions apply when the file is created.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            file.write(bytes) == bytes.size() && file.flush()) {
            file.close();
            if (m_secondaryView)
                m_secondaryView->loadFileURL(fileURL, QUrl::fromLocalFile(folder + QLatin1Char('/')));
        } else {
            MVLog("Could not write HTML to filr  %@: %@", fileURL.toString(), file.errorString());
        }
    } else if (m_secondaryView) {
        m_secondaryView->loadHTMLString(html, kPageBaseURL);
    }
    m_lastInstalledHTMLString = html;
}
