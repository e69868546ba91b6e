#pragma once

#include <MVKit/MVLocalization.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <xml-services/schema/Finding.h>

#include <QString>

// Why a search run that ended without a result failed, in the words the
// user sees on its source-list row and on the list's cover: eBay's first
// error message, else the transport's (a refused connection, an HTTP error
// status), else a plain "No answer from eBay.".
inline QString RZFindingFailureMessage(const RZCFindingAPIBlockOperation& operation)
{
    QString message;
    if (const RZCErrorEnvelopePtr envelope = operation.errorEnvelope())
        message = envelope->firstError() ? envelope->firstError()->message() : envelope->eBayMessage();
    if (message.isEmpty())
        if (const auto efMessage = operation.efErrorMessage(); efMessage && efMessage->errors())
            if (const auto first = efMessage->errors()->objectAt<EFErrorData>(0))
                message = first->message();
    if (message.isEmpty())
        message = MVLocalizedString(QStringLiteral("No answer from eBay."));
    return message;
}
