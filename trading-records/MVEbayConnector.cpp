/*
 * Sends a Trading call as one blocking POST and returns the raw bytes of the answer. Control runs
 * from sendRequestWithToken(), which settles where the token travels, through sendRequest(), which
 * turns the record into XML, to sendRequestString(), which adds the header fields, tries a saved
 * answer file and otherwise uses the network. Text is stripped of tokens before it is logged. The
 * lookup counts for saved files are shared by the whole process under a lock, while the last
 * response header fields belong to the connector.
 */
#include "MVEbayConnector.h"

#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVLogMasking.h>
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString kClassName = QStringLiteral("MVEbayConnector");

// Clears the request's credentials when the call ends, also when it ends by
// an exception, so the caller's record never keeps a token.
class CredentialsClearer
{
public:
    explicit CredentialsClearer(EBayAbstractRequestType& request) : m_request(request) {}
    ~CredentialsClearer() { m_request.setRequesterCredentials(nullptr); }
    // A copy would clear the credentials when it is destroyed, possibly before the call has been
    // sent.
    CredentialsClearer(const CredentialsClearer&) = delete;
    CredentialsClearer& operator=(const CredentialsClearer&) = delete;

private:
    EBayAbstractRequestType& m_request;
};

// How often each file stem was asked for, for the life of the process.
std::mutex& savedResponseCounterLock()
{
    static std::mutex lock;
    return lock;
}

// Hold savedResponseCounterLock() while using the returned table, because a QHash must not be
// changed by one thread while another uses it.
QHash<QString, qint64>& savedResponseCounter()
{
    static QHash<QString, qint64> counter;
    return counter;
}

bool hasField(const MVGeneratedObject& record, const QString& name)
{
    return record.parsedProperties().byName.contains(name);
}

// Follows the keys from record to record and reads the last one as a number. A step that leads to
// no record gives 0. The path needs at least one key, since last() is taken without a check.
qint64 pageNumberAt(const MVGeneratedObject& record, const QStringList& path)
{
    const MVGeneratedObject* current = &record;
    MVGeneratedObjectPtr hold;
    for (const QString& key : path.mid(0, path.size() - 1)) {
        // The value is fetched from current before hold is replaced, so the nested record that
        // current points into is still alive during the lookup. Afterwards hold keeps the new one
        // alive.
        hold = std::dynamic_pointer_cast<MVGeneratedObject>(qv::objectFromVariant(current->valueForKey(key)));
        if (!hold)
            return 0;
        current = hold.get();
    }
    return MVGeneratedObject::int64Value(current->valueForKey(path.last()));
}

QByteArray readSavedResponse(const QString& folder, const QString& fileName)
{
    QFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = file.readAll();
    // A read that fails midway is treated like a missing file, so a truncated answer is not passed
    // on.
    if (file.error() != QFileDevice::NoError)
        return QByteArray();
    if (data.isNull())
        data = QByteArray(""); // an empty file is still an answer
    MVLog("WARNING: Using static response from file '%@'", fileName);
    return data;
}

} // namespace

QString MVEbayAPIURL()
{
    return MVEbayURLFromDefaults(kMVEbayAPIURLDefaultsKey, kMVEbayAPIURL);
}

QString MVEbaySandboxAPIURL()
{
    return MVEbayURLFromDefaults(kMVEbaySandboxAPIURLDefaultsKey, kMVEbaySandboxAPIURL);
}

// Takes the host from the built-in URL, without scheme or path; a URL replaced through the
// settings does not change it.
QString MVEbayConnector::APIServerName()
{
    return QUrl(kMVEbayAPIURL).host();
}

void MVEbayConnector::forgetSavedResponseCounts()
{
    std::lock_guard lock(savedResponseCounterLock());
    savedResponseCounter().clear();
}

QString MVEbayConnector::savedXMLResponsesFolder()
{
    return QDir(qv::paths::dataDir()).filePath(kMVEbaySavedXMLResponsesFolderName);
}

QByteArray MVEbayConnector::sendRequestWithToken(EBayAbstractRequestType& request, const QString& verb,
                                                 qv::Error* error)
{
    // Must come before the token check, so that the early return after a failed refresh clears the
    // credentials as well.
    CredentialsClearer clearer(request);
    if (!prepareAccessTokenForCall(verb, error))
        return QByteArray();
    // Read only after prepareAccessTokenForCall(), which may have renewed the token. Credentials
    // the caller left in the record are dropped here, so the body carries none next to the header
    // field.
    if (!accessToken().isEmpty()) {
        // The access token travels in the IAF header field.
        request.setRequesterCredentials(nullptr);
    } else {
        const QString legacyToken = token();
        QV_ASSERT_TEXT(!legacyToken.isEmpty(), QStringLiteral("cannot add nil token to request"));
        auto credentials = EBayXMLRequesterCredentialsType::xMLRequesterCredentialsType();
        credentials->setEBayAuthToken(legacyToken);
        request.setRequesterCredentials(credentials);
    }
    return sendRequest(request, verb, error);
}

QByteArray MVEbayConnector::sendRequest(const MVGeneratedObject& request, const QString& verb,
                                        qv::Error* error)
{
    return sendRequestString(request.xmlRequest(), verb, error);
}

QByteArray MVEbayConnector::sendRequestString(const QString& requestString, const QString& verb,
                                              qv::Error* error)
{
    // Null is refused but an empty verb passes; the call name header is then left out.
    QV_ASSERT_PARAM(!requestString.isNull(), "nil != inRequestString");
    QV_ASSERT_PARAM(!verb.isNull(), "nil != inVerb");
    // Both settings are read once, so the request and its answer are logged in the same manner
    // even if a setting changes while the call is under way.
    const bool logging = loggingEnabled();
    const QString prefix = loggingPrefix();
    if (logging) {
        const QString text = textWithoutTokens(requestString);
        if (!prefix.isNull())
            MVLog("Sending for %@\n%@", prefix, text);
        else
            MVLog("%@", text);
    }

    const double timeOut = requestTimeOut() > 0 ? requestTimeOut() : DefaultRequestTimeOut;
    // Content-Length counts bytes, so it is taken from the encoded body and not from the string:
    // one "é" is one character but two bytes.
    const QByteArray body = requestString.toUtf8();
    qv::HttpRequest request{QUrl(APIURL())};
    request.timeoutInterval = timeOut;
    setHeaderFieldsForRequest(request, verb);
    request.headers.add("Content-Length", QByteArray::number(body.size()));
    request.body = body;

    // A saved answer stands in for the network: no traffic, no error, no
    // response fields.
    MVURLSessionResult result;
    result.receivedData = staticResponseForRequestString(requestString, verb);
    // Tested for null and not for empty, because an empty saved file is a valid answer and must
    // not cause a network call.
    if (result.receivedData.isNull())
        result = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    if (logging) {
        QString text;
        if (!result.receivedData.isNull()) {
            // Bytes that are not valid UTF-8 leave text null, and the log then shows "(null)".
            // Only the log is affected; the caller still gets the bytes as received.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded = decoder.decode(result.receivedData);
            if (!decoder.hasError())
                text = decoded.isNull() ? QStringLiteral("") : decoded;
        }
        if (!text.isNull() && !prefix.isNull())
            MVLog("Received for %@\n%@", prefix, textWithoutTokens(text));
        else
            MVLog("%@", text.isNull() ? QStringLiteral("(null)") : textWithoutTokens(text));
    }
    // An error does not end the method: it is logged and handed over, and whatever data arrived is
    // still returned. Callers therefore have to look at both.
    if (result.receivedError) {
        MVLog("-[%@ %@] '%@' returned error: %@ (data length: %lu)", kClassName,
              QStringLiteral("sendRequestString:verb:error:"), verb,
              result.receivedError.localizedDescription(), quint64(result.receivedData.size()));
        qv::setError(error, result.receivedError);
    }
    // Skipped for a saved answer, so the header fields of the previous network answer remain in
    // place.
    if (result.response && result.response->isValid())
        m_responseHeaderFields.set(result.response->headers);
    return result.receivedData;
}

void MVEbayConnector::setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb)
{
    // A null value omits the field, while an empty but non-null one is sent as an empty field.
    const auto addUnlessNull = [&request](const QByteArray& name, const QString& value) {
        if (!value.isNull())
            request.headers.add(name, value.toUtf8());
    };
    const QString developerID = ebayDeveloperID();
    const QString applicationID = ebayApplicationID();
    const QString certificateID = ebayCertificateID();
    request.method = "POST";
    request.headers.add("X-EBAY-API-COMPATIBILITY-LEVEL", QByteArray::number(apiVersion()));
    request.headers.add("X-EBAY-API-SESSION-CERTIFICATE",
                        mvFormat("%@;%@;%@", developerID, applicationID, certificateID).toUtf8());
    addUnlessNull("X-EBAY-API-DEV-NAME", developerID);
    addUnlessNull("X-EBAY-API-APP-NAME", applicationID);
    addUnlessNull("X-EBAY-API-CERT-NAME", certificateID);
    request.headers.add("X-EBAY-API-SITEID", QByteArray::number(siteID()));
    request.headers.add("Content-Type", "text/xml; charset=\"utf-8\"");
    if (!verb.isEmpty())
        request.headers.add("X-EBAY-API-CALL-NAME", verb.toUtf8());
    const QString token = accessToken();
    if (!token.isEmpty())
        request.headers.add(kMVEbayAccessTokenHeaderName.toLatin1(), token.toUtf8());
    request.headers.add("Connection", "close");
    // No cache or cookie store exists below this request, so nothing is
    // read from or stored in one.
}

// Null tells sendRequestString() to use the network. That happens when the setting is off, when
// the verb has no request class, or when neither file can be read.
QByteArray MVEbayConnector::staticResponseForRequestString(const QString& requestString, const QString& verb)
{
    const QString className = mvFormat("EBay%@RequestType", verb);
    const MVClassInfo* requestClass = MVGeneratedObject::classNamed(className);
    if (!qv::UserDefaults::standard().boolForKey(kMVEbayUseSavedXMLResponsesDefaultsKey))
        return QByteArray();
    if (!requestClass) {
        MVLog("Couldn't find class for name %@", className);
        return QByteArray();
    }

    // The page becomes part of the file stem so that pages can have different answers.
    // GetBestOffers on page 2 gives "GetBestOffers_2", whose first lookup tries
    // "GetBestOffers_2_#1.xml" and then "GetBestOffers_2.xml". A request class with neither field
    // keeps the bare verb.
    QString stem = verb;
    if (const MVGeneratedObjectPtr record = requestClass->create()) {
        record->initWithXMLRequest(requestString); // an unreadable request counts as page 0
        if (hasField(*record, QStringLiteral("pagination")))
            stem += mvFormat(
                "_%ld", pageNumberAt(*record, {QStringLiteral("pagination"), QStringLiteral("pageNumber")}));
        else if (hasField(*record, QStringLiteral("soldList")))
            stem += mvFormat("_%ld",
                             pageNumberAt(*record, {QStringLiteral("soldList"), QStringLiteral("pagination"),
                                                    QStringLiteral("pageNumber")}));
    }

    qint64 n = 0;
    {
        // Reading and raising the count under one lock keeps two threads from getting the same
        // number. The count rises even when no numbered file exists, so with only "_#1" and the
        // plain file present, the second lookup gets the plain one.
        std::lock_guard lock(savedResponseCounterLock());
        n = savedResponseCounter().value(stem, 0) + 1;
        savedResponseCounter().insert(stem, n);
    }
    const QString folder = savedXMLResponsesFolder();
    QByteArray data = readSavedResponse(folder, stem + mvFormat("_#%ld.xml", n));
    if (data.isNull())
        data = readSavedResponse(folder, stem + QStringLiteral(".xml"));
    return data;
}

QString MVEbayConnector::textWithoutTokens(const QString& text)
{
    static const QString open = QStringLiteral("<eBayAuthToken>");
    static const QString close = QStringLiteral("</eBayAuthToken>");
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0) {
            out += QStringView(text).mid(from);
            break;
        }
        // The opening tag is copied and the value skipped. Setting from to the closing tag lets
        // the next round copy it with the text behind it, so "a<eBayAuthToken>x</eBayAuthToken>b"
        // becomes "a<eBayAuthToken></eBayAuthToken>b".
        out += QStringView(text).mid(from, start - from + open.size());
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break; // an unclosed element drops the rest
        from = end;
    }
    // Every other element whose name holds "token" keeps its tags and loses
    // its value.
    static const QRegularExpression otherToken(
        QStringLiteral(
            R"re(<((?!ebayauthtoken[\s>])[\w:.-]*token[\w:.-]*)(\s[^>]*)?>(?:(?!</).)+?</\1\s*>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Group 1 is the element name and group 2 its attributes, so only the value is replaced. The
    // pattern passes over eBayAuthToken, which the loop has emptied, and needs at least one
    // character of content, so empty elements stay as they are.
    out.replace(otherToken, QStringLiteral("<\\1\\2>") + MVLogMaskedValue + QStringLiteral("</\\1>"));
    return out;
}
