/*
 * Wraps the work of a subclass in a fixed sequence on the operation's thread: started
 * notification, preparation on the main thread, internalMain(), then completion and ended
 * notification once the finished state is observed. Callbacks and user info are copied out under
 * one mutex, while progress and flags are atomics, so other threads may read or set them during
 * the run.
 */
#include "MVNSOperation.h"

#include "MVNotificationCenterExtensions.h"

#include <platform/MainThread.h>

MVNSOperation::MVNSOperation() = default;

// The self-observation lives in the operation and goes with it.
MVNSOperation::~MVNSOperation() = default;

MVNSOperationPtr MVNSOperation::sharedSelf()
{
    return std::static_pointer_cast<MVNSOperation>(shared_from_this());
}

void MVNSOperation::main()
{
    // Cancelled before it began: nothing is observed, posted or run.
    if (isCancelled())
        return;
    // Registered before the work starts, so that the finish cannot be missed. From here on
    // completion and ended notification follow even if a cancel skips internalMain().
    addFinishedObserver([this](qv::Operation&) { didFinish(); });
    // The envelope and the queue monitor read this flag at the finish: true means an ended
    // notification will come, false that they must do their own clean-up.
    m_registeredForKVO.store(true);
    postNotificationToMainThread(MVNSNotificationOperation_started);
    // The getter returns a copy and releases the mutex, so the callback may call the accessors of
    // this operation without deadlock.
    if (const Block prepare = mainThreadPreparationBlock()) {
        const MVNSOperationPtr self = sharedSelf();
        // Capturing by reference works because the call waits until the main thread has run the
        // lambda.
        qv::runOnMainThread([&] { prepare(self); }, true);
    }
    // Tested again because the preparation, or another thread during it, may have cancelled the
    // operation.
    if (!isCancelled())
        internalMain();
}

void MVNSOperation::didFinish()
{
    if (const Block complete = mainThreadCompletionBlock()) {
        const MVNSOperationPtr self = sharedSelf();
        qv::runOnMainThread([&] { complete(self); }, true);
    }
    // Queued after the completion, so every observer of the ended
    // notification runs after it.
    postNotificationToMainThread(MVNSNotificationOperation_ended);
}

void MVNSOperation::setProgress(float progress)
{
    m_progress.store(progress);
    if (m_registeredForKVO.load())
        postNotificationToMainThread(MVNSNotificationOperation_progressChanged);
}

QVariantMap MVNSOperation::userInfo() const
{
    std::lock_guard lock(m_accessorMutex);
    return m_userInfo;
}

void MVNSOperation::setUserInfo(const QVariantMap& userInfo)
{
    std::lock_guard lock(m_accessorMutex);
    m_userInfo = userInfo;
}

MVNSOperation::Block MVNSOperation::mainThreadPreparationBlock() const
{
    std::lock_guard lock(m_accessorMutex);
    return m_preparation;
}

void MVNSOperation::setMainThreadPreparationBlock(Block block)
{
    std::lock_guard lock(m_accessorMutex);
    m_preparation = std::move(block);
}

MVNSOperation::Block MVNSOperation::mainThreadCompletionBlock() const
{
    std::lock_guard lock(m_accessorMutex);
    return m_completion;
}

void MVNSOperation::setMainThreadCompletionBlock(Block block)
{
    std::lock_guard lock(m_accessorMutex);
    m_completion = std::move(block);
}

void MVNSOperation::postNotificationToMainThread(const QString& name)
{
    // Needs an operation owned by a shared_ptr. The user info is the one set at the time of
    // posting.
    postNotificationToMainThread(name, shared_from_this(), userInfo());
}

void MVNSOperation::postNotificationToMainThread(const QString& name, const qv::ObjectPtr& object,
                                                 const QVariantMap& userInfo)
{
    postNotificationNameToMainThread(name, object, userInfo, false, 0);
}
