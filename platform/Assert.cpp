/*
 * Throws AssertionFailure for a failed check, so neither function returns to its caller.
 */
#include "Assert.h"

namespace qv {

void raiseAssertion(const QString& text)
{
    throw AssertionFailure(text);
}

void raiseInvalidParameter(const QString& condition)
{
    throw AssertionFailure(QStringLiteral("Invalid parameter not satisfying: %1").arg(condition));
}

} // namespace qv
