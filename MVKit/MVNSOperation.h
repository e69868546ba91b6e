#pragma once

#include <platform/Operation.h>

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Notifications of MVNSOperation; object: the operation, user info: its userInfo.
inline const QString MVNSNotificationOperation_started = QStringLiteral("MVNSNotificationOperation_started");
inline const QString MVNSNotificationOperation_progressChanged =
    QStringLiteral("MVNSNotificationOperation_progressChanged");
inline const QString MVNSNotificationOperation_ended = QStringLiteral("MVNSNotificationOperation_ended");
// Observed by the queue monitor; nothing posts it.
inline const QString MVNSNotificationOperation_canceled =
    QStringLiteral("MVNSNotificationOperation_canceled");

// User-info keys of the envelope and monitor notifications.
inline const QString kMVNSUserInfoKeyOperation = QStringLiteral("operation");
inline const QString kMVNSUserInfoKeyEnvelope = QStringLiteral("envelope");

class MVNSOperation;
using MVNSOperationPtr = std::shared_ptr<MVNSOperation>;

// Background work with a preparation and a completion callback that run on
// the main thread while the operation's thread waits, a progress value, and
// started / progress / ended notifications relayed to the main thread.
// Subclasses put their work in internalMain(). Must run on a queue, never on
// the main thread.
class MVNSOperation : public qv::Operation
{
public:
    using Block = std::function<void(const MVNSOperationPtr&)>;

    MVNSOperation();
    ~MVNSOperation() override;

    // Run by the queue; subclasses override internalMain() instead.
    void main() final;
    // The real work, on the operation's thread; should test isCancelled().
    virtual void internalMain() {}
    // Runs once when the finished state turns true after main() began its
    // work: the completion callback on the main thread, then the ended
    // notification.
    virtual void didFinish();

    float progress() const { return m_progress.load(); }
    // Posts the progress notification once main() has begun.
    void setProgress(float progress);
    bool indeterminate() const { return m_indeterminate.load(); }
    void setIndeterminate(bool indeterminate) { m_indeterminate.store(indeterminate); }

    QVariantMap userInfo() const;
    void setUserInfo(const QVariantMap& userInfo);
    Block mainThreadPreparationBlock() const;
    void setMainThreadPreparationBlock(Block block);
    Block mainThreadCompletionBlock() const;
    void setMainThreadCompletionBlock(Block block);

    // True once the operation observes its own finished state (main() began
    // and found it not cancelled).
    bool registeredForKVO() const { return m_registeredForKVO.load(); }

    // Posts name with this operation and its userInfo on the main thread, without waiting.
    void postNotificationToMainThread(const QString& name);
    static void postNotificationToMainThread(const QString& name, const qv::ObjectPtr& object,
                                             const QVariantMap& userInfo);

protected:
    MVNSOperationPtr sharedSelf();

private:
    mutable std::mutex m_accessorMutex;
    QVariantMap m_userInfo;
    Block m_preparation;
    Block m_completion;
    std::atomic<float> m_progress{0};
    std::atomic<bool> m_indeterminate{false};
    std::atomic<bool> m_registeredForKVO{false};
};
