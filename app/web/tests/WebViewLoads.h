#pragma once

#include <testing/EventLoop.h>

#include <QList>
#include <QSignalSpy>
#include <QVariant>
#include <QWebEngineView>
#include <algorithm>
#include <functional>

// Runs load and waits for the view to finish a page. A navigation the page
// refused a step before may still report its (failed) end after the next
// load has begun, so only a load that succeeded counts.
inline bool loadSucceededAfter(QWebEngineView* view, const std::function<void()>& load)
{
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    load();
    return qv::test::waitFor(
        [&] {
            return std::any_of(finished.cbegin(), finished.cend(),
                               [](const QList<QVariant>& args) { return args.first().toBool(); });
        },
        15000);
}
