/*
 * Settles what a web profile's pages may reach before any page loads. An installed guard takes
 * over completely; without one, a loopback-only session gets an interceptor that blocks web and
 * socket requests to hosts other than 127.0.0.1. The guard sits in one function-local slot shared
 * by both functions, so it must be set before a profile is handed over.
 */
#include "RZWebProfileGuard.h"

#include <platform/LoopbackOnlyNetwork.h>

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <utility>

namespace {

RZWebProfileGuard& installed()
{
    static RZWebProfileGuard guard;
    return guard;
}

// A loopback-only session's pages (the demo's) reach 127.0.0.1 and nothing
// else, as its transfers do.
class LoopbackOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ws") &&
            scheme != QLatin1String("wss"))
            return; // data:, blob:, qrc: and the like never leave the machine
        // The host text must match exactly, so localhost and [::1] are blocked too; the port plays
        // no part.
        if (url.host() == QLatin1String("127.0.0.1"))
            return;
        qWarning("Only 127.0.0.1 is reached in this session: refused a page request to %s", qPrintable(url.host()));
        info.block(true);
    }
};

} // namespace

RZWebProfileGuard RZSetWebProfileGuard(RZWebProfileGuard guard)
{
    return std::exchange(installed(), std::move(guard));
}

void RZGuardWebProfile(QWebEngineProfile* profile)
{
    if (!profile)
        return;
    if (installed())
        installed()(profile);
    else if (qv::isLoopbackOnlyNetwork())
        profile->setUrlRequestInterceptor(new LoopbackOnlyInterceptor(profile));
}
