#pragma once

#include <QWidget>
#include <functional>

class QUrl;

// A page of the offer window (the release notes, the update conditions). The
// text comes from the feed, so it is shown without scripts or plugins; only
// the load the window starts runs, and a clicked http or https link goes to
// the opener while nothing else navigates. The web engine's view comes from
// the program's web module (quorvane-web), loaded with the first offer; a
// module that does not load leaves a line saying why. Main thread.
class MVReleaseNotesView : public QWidget
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    // Views made for the same parent share one off-the-record web profile,
    // which the parent owns: delete the views before it.
    static MVReleaseNotesView* create(Opener opener, QWidget* parent);

    // Shows the page; the one load allowed.
    virtual void loadOwnHtml(const QString& html) = 0;
    virtual void stop() = 0;
    // The engine's view (a QWebEngineView); null when there is no module.
    virtual QWidget* engineView() const = 0;

signals:
    void loadFinished(bool ok);

protected:
    using QWidget::QWidget;
};
