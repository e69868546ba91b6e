/*
 * Locked getters and setters for the two texts; getters return copies, so a caller's string is
 * unaffected when the updater later sets a new one.
 */
#include "RZCReturnPolicy.h"

QString RZCReturnPolicy::policyDescription() const
{
    std::lock_guard lock(m_lock);
    return m_policyDescription;
}

void RZCReturnPolicy::setPolicyDescription(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_policyDescription = text;
}

QString RZCReturnPolicy::returnsAccepted() const
{
    std::lock_guard lock(m_lock);
    return m_returnsAccepted;
}

void RZCReturnPolicy::setReturnsAccepted(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_returnsAccepted = text;
}
