/*
 * Decides whether an eBay call succeeded and keeps the outcome of its checks in an error envelope.
 * An answer is judged in two steps: first its raw bytes, then, once parsed, its acknowledgement.
 * Trading and Shopping answers are reduced to the same few values and share one judgement, which
 * sets a new envelope unless the acknowledgement is a plain success. The envelope, the connector,
 * the account and the suppress flag are read and written under one mutex, so the checks can run on
 * one thread while another reads the result.
 */
#include "RZCGenericEbayOperation.h"

#include "MVEbayPreferencesManager.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <QStringDecoder>

namespace {

// An upper limit on the bytes decoded, not a minimum length: a shorter answer passes if it begins
// as required. The whole stretch counts, though: an invalid UTF-8 sequence at byte 20 fails an
// answer whose opening is right.
constexpr qsizetype kAnswerCheckLength = 39;

QString connectionMessage()
{
    return MVLocalizedString(QStringLiteral(
        "An error occured while trying to connect to the eBay API Server. Please try again later."));
}

// "GetItemResponse" names the call "GetItem".
QString callOfAnswer(const MVGeneratedObject& response)
{
    QString element = response.elementName();
    // Only a trailing "Response" (8 letters) is cut; any other element name is returned whole. An
    // element named just "Response" gives an empty text, for which validateResponseAck() puts in
    // the operation's name.
    if (element.endsWith(QLatin1String("Response")))
        element.chop(8);
    return element;
}

} // namespace

RZCGenericEbayOperation::RZCGenericEbayOperation(std::shared_ptr<MVEbayConnector> connector)
    : m_connector(std::move(connector))
{
    setIndeterminate(true);
    setName(QStringLiteral("GenericEbayOperation"));
}

RZCGenericEbayOperationPtr
RZCGenericEbayOperation::operationWithConnector(std::shared_ptr<MVEbayConnector> connector)
{
    return std::make_shared<RZCGenericEbayOperation>(std::move(connector));
}

bool RZCGenericEbayOperation::validateReceivedXMLData(const QByteArray& data, const qv::Error& transportError)
{
    QString source = kRZCErrorSourceEBay;
    QString message;
    // Data decides before the transport error does: once bytes have arrived, transportError is
    // ignored. An HTML page beginning with "<html>" therefore yields the connection message with
    // source eBay, even if the transport reported an error too.
    if (!data.isEmpty()) {
        // A character cut at the 39th byte is no fault of the answer; a byte
        // order mark is kept, so an answer that starts with one fails.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString head =
            decoder.decode(QByteArrayView(data).first(std::min(data.size(), kAnswerCheckLength)));
        if (decoder.hasError() || !head.toLower().startsWith(QLatin1String("<?xml")))
            message = connectionMessage();
    } else if (transportError) {
        message = transportError.localizedDescription();
        source = kRZCErrorSourceSystem;
    } else {
        message = connectionMessage();
    }
    if (message.isNull())
        return true;
    auto envelope = RZCErrorEnvelope::errorEnvelopeWithMessage(message, source, name());
    // The code is set before the envelope is published below, because other threads may read it
    // from then on.
    envelope->errors().first()->setCode(kRZCEbayOperationCode_internal);
    setErrorEnvelope(envelope);
    return false;
}

// Returns passes unchanged and sets an envelope either way. The reason is used only for a failure,
// so a caller that passes may hand in a null text.
bool RZCGenericEbayOperation::judgeAck(const MVArrayPtr& errors, const QString& message, bool passes,
                                       const QString& reason)
{
    auto envelope = RZCErrorEnvelope::errorEnvelopeWithEBayErrors(errors, name(), message);
    if (!passes) {
        // Our own record, so that a failure is never taken for a success:
        // the service may have marked none of its records "Error", or the
        // ignore list may have dropped them all.
        QList<RZCErrorPtr> list = envelope->errors();
        list.append(RZCError::errorWithCode(kRZCEbayOperationCode_internal, reason, kRZCErrorLevelError));
        envelope->setErrors(list);
    }
    setErrorEnvelope(envelope);
    return passes;
}

bool RZCGenericEbayOperation::validateResponseAck(const QString& ack, const MVArrayPtr& errors,
                                                  const QString& message, bool treatWarningsAsErrors,
                                                  const QString& call)
{
    // The envelope is not touched here: when one operation checks several pages, an envelope set
    // for an earlier page is still there after a later "Success".
    if (ack == QLatin1String("Success"))
        return true;
    const QString callName = call.isEmpty() ? name() : call;
    QString reason;
    if (ack == QLatin1String("Warning"))
        reason = mvFormat(MVLocalizedString(QStringLiteral(
                              "%@ failed: eBay answered with warnings, which this call treats as errors.")),
                          callName);
    else if (ack.isEmpty())
        reason = mvFormat(
            MVLocalizedString(QStringLiteral("%@ failed: eBay's answer carried no acknowledgement.")),
            callName);
    else
        reason =
            mvFormat(MVLocalizedString(QStringLiteral("%@ failed: eBay answered \"%@\".")), callName, ack);
    // "Warning" with treatWarningsAsErrors false passes, and the reason built above is dropped;
    // with true it fails with that reason. "Failure", "PartialFailure" or an empty text fail
    // whatever the flag says.
    return judgeAck(errors, message, ack == QLatin1String("Warning") && !treatWarningsAsErrors, reason);
}

bool RZCGenericEbayOperation::validateResponse(const std::shared_ptr<EBayAbstractResponseType>& response,
                                               bool treatWarningsAsErrors)
{
    // Must come before the record is dereferenced below. Without a record there is no element name
    // to take the call from, so the operation's name stands in for it.
    if (!response)
        return judgeAck(
            nullptr, QString(), false,
            mvFormat(MVLocalizedString(QStringLiteral("%@ failed: eBay's answer could not be read.")),
                     name()));
    return validateResponseAck(response->ack(), response->errorss(), response->message(),
                               treatWarningsAsErrors, callOfAnswer(*response));
}

bool RZCGenericEbayOperation::validateESResponse(const std::shared_ptr<ESAbstractResponseType>& response,
                                                 bool treatWarningsAsErrors)
{
    if (!response)
        return judgeAck(
            nullptr, QString(), false,
            mvFormat(MVLocalizedString(QStringLiteral("%@ failed: eBay's answer could not be read.")),
                     name()));
    const QString call = callOfAnswer(*response);
    // Settled before the general check, which would fail "PartialFailure". The
    // treatWarningsAsErrors flag plays no part in this case.
    if (response->ack() == QLatin1String("PartialFailure") && call == QLatin1String("GetMultipleItems"))
        return judgeAck(response->errorss(), QString(), true, QString());
    return validateResponseAck(response->ack(), response->errorss(), QString(), treatWarningsAsErrors, call);
}

bool RZCGenericEbayOperation::errorOccurred() const
{
    // Not the opposite of a passed check: an accepted "Warning" or "PartialFailure" leaves an
    // envelope too. Whether a call failed is told by the return value of the check.
    return errorEnvelope() != nullptr;
}

QString RZCGenericEbayOperation::ebayWarningLevel()
{
    return MVEbayPreferencesManager::eBayAPIWarningLevelHigh() ? QStringLiteral("High") : QString();
}

RZCErrorEnvelopePtr RZCGenericEbayOperation::errorEnvelope() const
{
    // The pointer is copied under the lock, so the caller's envelope stays alive when another
    // thread sets a new one. The mutex is not recursive: code holding it must not call another
    // accessor of this class.
    std::lock_guard lock(m_propertyMutex);
    return m_errorEnvelope;
}

void RZCGenericEbayOperation::setErrorEnvelope(const RZCErrorEnvelopePtr& envelope)
{
    std::lock_guard lock(m_propertyMutex);
    m_errorEnvelope = envelope;
}

std::shared_ptr<MVEbayConnector> RZCGenericEbayOperation::connector() const
{
    std::lock_guard lock(m_propertyMutex);
    return m_connector;
}

void RZCGenericEbayOperation::setConnector(const std::shared_ptr<MVEbayConnector>& connector)
{
    std::lock_guard lock(m_propertyMutex);
    m_connector = connector;
}

QString RZCGenericEbayOperation::accountID() const
{
    std::lock_guard lock(m_propertyMutex);
    return m_accountID;
}

void RZCGenericEbayOperation::setAccountID(const QString& accountID)
{
    std::lock_guard lock(m_propertyMutex);
    m_accountID = accountID;
}

QString RZCGenericEbayOperation::accountUsername() const
{
    std::lock_guard lock(m_propertyMutex);
    return m_accountUsername;
}

void RZCGenericEbayOperation::setAccountUsername(const QString& username)
{
    std::lock_guard lock(m_propertyMutex);
    m_accountUsername = username;
}

bool RZCGenericEbayOperation::suppressErrorMessage() const
{
    std::lock_guard lock(m_propertyMutex);
    return m_suppressErrorMessage;
}

void RZCGenericEbayOperation::setSuppressErrorMessage(bool suppress)
{
    std::lock_guard lock(m_propertyMutex);
    m_suppressErrorMessage = suppress;
}
