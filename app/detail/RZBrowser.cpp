/*
 * Hands web addresses to one process-wide opener, or to the desktop's handler while none is set.
 */
#include "RZBrowser.h"

#include <MVKit/MVLog.h>

#include <QDesktopServices>

namespace {

RZBrowserOpener& installed()
{
    // Created on first use and shared by both functions below.
    static RZBrowserOpener opener;
    return opener;
}

} // namespace

void RZOpenInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        MVLog("Not opening %@ in the browser: not a web address", url.toString());
        return;
    }
    if (installed())
        installed()(url);
    else
        QDesktopServices::openUrl(url);
}

RZBrowserOpener RZSetBrowserOpener(RZBrowserOpener opener)
{
    // The moved-from slot has no defined content until the next line fills it.
    RZBrowserOpener previous = std::move(installed());
    installed() = std::move(opener);
    return previous;
}
