// Addresses the sign-in window's web view is sent to, as the sign-in flow
// judges them: the redirect host's accept page with its query (state, error,
// code), its reject page, and everything else. The window's state is one no
// decoded query value can equal (a lone surrogate), so no code exchange
// starts: that would go to the network.
#include <core/operations/RZCAuthorizeWebViewController.h>

#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>

#include <cstdlib>

namespace {

class Window : public RZCAuthorizeWebViewControllerProtocol
{
public:
    QString accountID() const override { return {}; }
    QString urlStateID() const override { return QStringLiteral("state-") + QChar(0xd800); }
    std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> delegate() const override { return nullptr; }
    void setNetworkActivityIndicatorVisible(bool) override {}
    void closeWindowAndStopModalWithCode(qint64 code) override
    {
        if (code != kRZCAuthorizeWindowCancelledCode)
            std::abort();
        closed = true;
    }
    bool closed = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = qv::fuzz::bytes(data, size);
    const QString host = RZCAuthorizeWebViewController::redirectHost();
    // The input as a whole address, and as the accept page's query.
    const QUrl urls[] = {
        QUrl(QString::fromUtf8(input)),
        QUrl(QStringLiteral("https://") + host + QStringLiteral("/ebay_auth_accept_url.php?") + QString::fromUtf8(input)),
    };
    for (const QUrl& url : urls) {
        auto window = std::make_shared<Window>();
        int decisions = 0;
        RZCAuthorizeWebViewController::authorizationActionForNavigationAction(
            url, window, [&](RZCAuthorizeWebViewController::NavigationAction) { ++decisions; });
        if (decisions != 1)
            std::abort(); // every address gets exactly one decision
    }
    return 0;
}
