// Answers of the OAuth token endpoint as the token client reads them: the
// JSON body, the checks of both grants, the credentials made from what
// passes them, and the masking of a refused body before it is logged.
#include <MVKit/MVLog.h>
#include <MVKit/MVLogMasking.h>
#include <testing/fuzz/FuzzSupport.h>
#include <xml-services/MVERTokenCredentials.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = qv::fuzz::bytes(data, size);
    MVMaskTokensForLog(body);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QVariantMap answer = document.isObject() ? document.object().toVariantMap() : QVariantMap();
    if (!MVERTokenCredentials::refreshResponseValid(answer)) {
        const MVERTokenCredentialsPtr refreshed = MVERTokenCredentials::withRefreshResponse(answer);
        // What passed the check makes credentials with a token and a time.
        if (!refreshed || refreshed->accessToken().isEmpty() || !refreshed->accessTokenExpires().isValid())
            std::abort();
    }
    if (!MVERTokenCredentials::authorizationResponseValid(answer)) {
        const MVERTokenCredentialsPtr signedIn = MVERTokenCredentials::withAuthorizationResponse(answer);
        if (!signedIn || signedIn->accessToken().isEmpty() || signedIn->refreshToken().isEmpty())
            std::abort();
    }
    return 0;
}
