#pragma once

#include <QString>
#include <memory>
#include <mutex>

// The return terms of an item, filled in place by the item updater. Each
// accessor is indivisible under the policy's lock.
class RZCReturnPolicy
{
public:
    RZCReturnPolicy() = default;
    RZCReturnPolicy(const RZCReturnPolicy&) = delete;
    RZCReturnPolicy& operator=(const RZCReturnPolicy&) = delete;

    // The seller's return-policy text.
    QString policyDescription() const;
    void setPolicyDescription(const QString& text);
    // eBay's returns-accepted text.
    QString returnsAccepted() const;
    void setReturnsAccepted(const QString& text);

private:
    mutable std::mutex m_lock;
    QString m_policyDescription;
    QString m_returnsAccepted;
};

using RZCReturnPolicyPtr = std::shared_ptr<RZCReturnPolicy>;
