/*
 * Runs the helper's unpack command on a worker queue and brings its exit status back to the main
 * thread as success or failure. start queues the work, which blocks in
 * terminationStatusOfTaskWithLaunchPath until the tool ends. cancel may come from another thread
 * meanwhile; the mutex guards the process ID and orders the cancelled flag against the launch.
 */
#include "MVUpdateExtractor.h"

#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <platform/MainThread.h>
#include <platform/Operation.h>
#include <platform/OperationQueue.h>

#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

// One queue serves all extractors in the process.
qv::OperationQueue& unpackQueue()
{
    static qv::OperationQueue queue(QStringLiteral("MVUpdater unpack"));
    return queue;
}

struct UnpackOperation : qv::Operation
{
    std::function<void()> work;
    void main() override { work(); }
};

} // namespace

QString MVUpdateExtractor::helperPath()
{
    return MVSecurityExtensions::environment().helperPath;
}

// Before the launch, the flag keeps a local tool from starting at all; after it, the recorded ID
// gets SIGTERM.
void MVUpdateExtractor::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
}

qint32 MVUpdateExtractor::terminationStatusOfTaskWithLaunchPath(const QString& launchPath,
                                                                const QStringList& arguments, bool sandboxed)
{
    if (sandboxed)
        return MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(launchPath, arguments);
    QProcess tool;
    tool.setProgram(launchPath);
    tool.setArguments(arguments);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    {
        // The lock covers the check, the launch and the recording of the ID. Otherwise cancel()
        // could fall between them, find no ID to signal and leave the tool running.
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return -1;
        tool.start();
        if (!tool.waitForStarted(-1))
            return -1;
        m_pid = tool.processId();
    }
    tool.waitForFinished(-1);
    {
        // The system may reuse the number once the tool is gone, so a later cancel() must not find
        // it.
        std::lock_guard lock(m_mutex);
        m_pid = 0;
    }
    // An exit code of 3 is returned as 3; a tool ended by a signal, such as the one from cancel(),
    // gives -1.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

void MVUpdateExtractor::start(const QString& path, bool sandboxed, const QString& kind)
{
    // Needs an extractor already held by a shared_ptr. The captured reference keeps it alive until
    // the report has run, even if the owner lets go earlier.
    auto self = shared_from_this();
    auto op = std::make_shared<UnpackOperation>();
    op->work = [self, path, sandboxed, kind] {
        // Off the main thread: the service may take its time.
        if (sandboxed)
            MVUpdaterXPCService::releaseItemAtPathFromQuarantine(path);
        // For /tmp/u/app.zip the helper gets: unpack zip -d /tmp/u /tmp/u/app.zip.
        const QString folder = QFileInfo(path).absolutePath();
        const qint32 status = self->terminationStatusOfTaskWithLaunchPath(
            helperPath(), {QStringLiteral("unpack"), kind, QStringLiteral("-d"), folder, path}, sandboxed);
        qv::runOnMainThread(
            [self, status] {
                if (!self->m_lifetime || !self->m_delegate)
                    return;
                if (status == 0)
                    self->m_delegate->extractorDidFinish(self.get());
                else
                    self->m_delegate->extractorDidFail(self.get());
            },
            false);
    };
    unpackQueue().addOperation(op);
}
