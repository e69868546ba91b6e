// quorvane-installer-service: does for the application what it may not do
// itself, for this user's signed Quorvane only. Takes no arguments.
#include <installer-service/MVUpdaterSandboxService.h>
#include <updater/fileops/MVCodeSignature.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-installer-service"));
#ifdef QV_SERVICE_PUBLIC_KEY
    // A build for tests trusts the test key instead of the release key.
    MVCodeSignature::setTrustedPublicKey(MVCodeSignature::publicKeyFromHex(QV_SERVICE_PUBLIC_KEY));
#endif
    MVUpdaterSandboxServiceDelegate listener;
    return listener.run();
}
