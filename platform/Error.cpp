/*
 * Builds an Error's readable texts, falling back on domain and code when the user info has no
 * description.
 */
#include "Error.h"

namespace qv {

QString Error::localizedDescription() const
{
    const QString d = m_userInfo.value(LocalizedDescriptionKey).toString();
    // "No error" without a description stays empty.
    if (!d.isEmpty() || !m_valid)
        return d;
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::description() const
{
    if (!m_valid)
        return QStringLiteral("(no error)");
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

} // namespace qv
