#pragma once

#include "RZCErrorEnvelope.h"

#include <MVKit/MVNSOperation.h>
#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

class EBayAbstractResponseType;
class ESAbstractResponseType;
class MVEbayConnector;

// The code of the errors our own checks put into an envelope.
inline const QString kRZCEbayOperationCode_internal = QStringLiteral("internal");

class RZCGenericEbayOperation;
using RZCGenericEbayOperationPtr = std::shared_ptr<RZCGenericEbayOperation>;

// Base of every operation that runs a Trading or Shopping call. The call
// runs synchronously on the operation's queue thread; its checks leave
// exactly one record of a failure: the error envelope. Created with
// indeterminate progress; its name ("GenericEbayOperation", subclasses
// their own) goes into the envelope and log lines.
//
// Configure it before queuing (on any one thread); afterwards the checks
// write the envelope on the operation's thread and consumers read it on the
// main thread once the operation ended. Every property may be read from any
// thread; the envelope is replaced, never changed after it was set.
class RZCGenericEbayOperation : public MVNSOperation
{
public:
    explicit RZCGenericEbayOperation(std::shared_ptr<MVEbayConnector> connector = nullptr);
    static RZCGenericEbayOperationPtr operationWithConnector(std::shared_ptr<MVEbayConnector> connector);

    // --- Checks, on the operation's thread ---

    // The raw answer before parsing. Passes (true, envelope untouched) when
    // its first 39 bytes, decoded as UTF-8 and lower-cased, begin with
    // "<?xml". Otherwise the envelope holds one error of code "internal" and
    // level "error": with no data and a transport error, source "System"
    // and that error's description; else source "eBay" and the connection
    // message ("An error occured while trying to connect to the eBay API
    // Server. Please try again later.").
    bool validateReceivedXMLData(const QByteArray& data, const qv::Error& transportError = {});

    // The acknowledgement. "Success" passes and leaves no envelope. Anything
    // else leaves the service's errors (ignored warnings dropped) and message
    // in a new envelope; "Warning" then passes unless warnings count as
    // errors. When the check fails, the envelope also holds an error of our
    // own after the service's (code "internal", level "error", a message
    // naming the call and the reason), so hasError() holds even when the
    // service marked no record as "Error". call names the call in that
    // message (empty: the operation's name).
    bool validateResponseAck(const QString& ack, const MVArrayPtr& errors, const QString& message,
                             bool treatWarningsAsErrors, const QString& call = QString());
    // A parsed Trading answer: its "Ack", "Errors" and "Message". A null
    // answer (one that could not be read) fails with an error of our own.
    bool validateResponse(const std::shared_ptr<EBayAbstractResponseType>& response,
                          bool treatWarningsAsErrors);
    // A parsed Shopping answer: "Ack" and "Errors", no message. A
    // GetMultipleItems answer also passes with "PartialFailure" (it reports
    // the items it could not serve); its envelope then holds the service's
    // records only.
    bool validateESResponse(const std::shared_ptr<ESAbstractResponseType>& response,
                            bool treatWarningsAsErrors);

    // An envelope is set.
    bool errorOccurred() const;
    // "High" when the preference asks for eBay's high warning level, else null.
    static QString ebayWarningLevel();

    RZCErrorEnvelopePtr errorEnvelope() const;
    void setErrorEnvelope(const RZCErrorEnvelopePtr& envelope);
    // The Trading connector of the account the call runs for; null for
    // Shopping operations.
    std::shared_ptr<MVEbayConnector> connector() const;
    void setConnector(const std::shared_ptr<MVEbayConnector>& connector);
    QString accountID() const;
    void setAccountID(const QString& accountID);
    QString accountUsername() const;
    void setAccountUsername(const QString& username);
    // Asks consumers not to show this operation's errors.
    bool suppressErrorMessage() const;
    void setSuppressErrorMessage(bool suppress);

private:
    // The service's errors in a new envelope, plus our own error when the
    // check failed.
    bool judgeAck(const MVArrayPtr& errors, const QString& message, bool passes, const QString& reason);

    mutable std::mutex m_propertyMutex;
    RZCErrorEnvelopePtr m_errorEnvelope;
    std::shared_ptr<MVEbayConnector> m_connector;
    QString m_accountID;
    QString m_accountUsername;
    bool m_suppressErrorMessage = false;
};
