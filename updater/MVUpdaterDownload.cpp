// The updater's download and unpacking steps.
#include "MVUpdater.h"

#include "MVUpdaterHTTP.h"
#include "MVUpdaterPreferencesManager.h"
#include "MVUpdaterStatusPanelController.h"
#include "MVUpdaterStrings.h"

#include <MVKit/MVErrorExtensions.h>
#include <MVKit/MVLog.h>
#include <platform/MainThread.h>
#include <platform/Operation.h>
#include <platform/OperationQueue.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qv::OperationQueue& downloadQueue()
{
    static qv::OperationQueue* queue = [] {
        // One transfer at a time; lives for the process.
        static qv::OperationQueue q(QStringLiteral("MVUpdater download"));
        q.setMaxConcurrentOperationCount(1);
        return &q;
    }();
    return *queue;
}

qv::Error downloadError(const QString& description)
{
    return qv::Error::withDescription(qv::http::ErrorDomain, qv::http::BadServerResponse, description);
}

// A name that can only name a file inside the folder, or empty.
QString plainFileName(const QString& suggested)
{
    QString name = suggested;
    const qsizetype slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // Refused whole instead of cut to its last part: "../a.zip" yields nothing, and
    // downloadFileName turns to its next source.
    if (slash >= 0)
        return QString(); // a path, not a name
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.size() > 200)
        return QString();
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.unicode() == 0x7f)
            return QString();
    }
    return name;
}

// Returns the name as the server sent it. Percent-decoding can bring out a slash ("a%2Fb" becomes
// "a/b"), so the result has to pass through plainFileName afterwards, not before.
QString dispositionFileName(const QByteArray& header)
{
    // filename*=UTF-8''name first, then filename="name" or filename=name.
    static const QRegularExpression extended(QStringLiteral("filename\\*\\s*=\\s*[Uu][Tt][Ff]-8''([^;]+)"));
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*(\"([^\"]*)\"|[^;\\s]+)"));
    const QString text = QString::fromLatin1(header);
    const QRegularExpressionMatch e = extended.match(text);
    if (e.hasMatch())
        return QUrl::fromPercentEncoding(e.captured(1).trimmed().toLatin1());
    const QRegularExpressionMatch p = plain.match(text);
    // Group 2 is filled by the quoted form alone and leaves out the quotes; for a bare name it is
    // null and group 1 holds the text.
    if (p.hasMatch())
        return p.captured(2).isNull() ? p.captured(1) : p.captured(2);
    return QString();
}

} // namespace

// One release download: the transfer on the download queue, every report
// handed to the main thread while this is still the updater's task.
struct MVDownloadTask : qv::Operation
{
    QUrl url;
    QString folder;
    QPointer<MVUpdater> updater;
    qv::HttpTransport transport;
    // Weak, because a task holding a strong pointer to itself would never be freed. It must be set
    // before the task is queued, since report() locks it.
    std::weak_ptr<MVDownloadTask> weakSelf;

    void cancel() override
    {
        // Marked as cancelled first, so that main() finds the flag set when the stopped transfer
        // returns, and leaves without reporting an error.
        qv::Operation::cancel();
        transport.cancel();
    }

    // Runs fn on the main thread and waits, while the updater still runs this task.
    void report(const std::function<void(MVUpdater*)>& fn)
    {
        // Keeps the task alive through the call: downloadFinished and downloadErrorOccurred reset
        // the updater's pointer to it while fn is still running.
        auto self = weakSelf.lock();
        qv::runOnMainThread(
            [this, self, fn] {
                // Tested on the main thread, where the updater also cancels and replaces tasks, so
                // the answer cannot change between this test and fn.
                if (updater && !isCancelled() && updater->isCurrentTask(this))
                    fn(updater);
            },
            true);
    }

    void main() override
    {
        // The body is collected under this name and gets its final one after a successful answer,
        // so a file with the final name is a finished transfer.
        const QString part = folder + QStringLiteral("/.download");
        // Limits the blocking reports to one per change in thousandths: of 10,000,000 bytes,
        // 1,234,567 received gives 123, and the next report comes at 1,240,000. Starting at -1
        // lets a first value of 0 through. The handler refers to this local variable, so it must
        // not be called after main() returns.
        int lastPermille = -1;
        transport.setProgressHandler([this, &lastPermille](const qv::HttpProgress& p) {
            if (p.receiveTotal <= 0)
                return;
            const int permille = int(p.received * 1000 / p.receiveTotal);
            if (permille == lastPermille)
                return;
            lastPermille = permille;
            const qint64 written = p.received, expected = p.receiveTotal;
            report([written, expected](MVUpdater* u) { u->downloadProgressed(written, expected); });
        });
        qv::Error error;
        const qv::HttpResponse response = MVUpdaterHTTP::get(transport, url, &part, &error);
        // The partial file is left in place here; cancelDownload goes on to abandonUpdate, which
        // removes the whole folder.
        if (isCancelled())
            return;
        // An answer such as 404 is a completed transfer with no transport error; without this test
        // its error page would be saved and unpacked as the update.
        if (!error && (response.statusCode < 200 || response.statusCode > 299))
            error =
                downloadError(QStringLiteral("The server answered with status %1.").arg(response.statusCode));
        QString path;
        if (!error) {
            path = folder + QLatin1Char('/') +
                   MVUpdater::downloadFileName(response.headers.value("Content-Disposition"),
                                               response.url.isValid() ? response.url : url);
            // Both names lie in the same folder, so this is a plain rename on one file system and
            // copies no data.
            if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0)
                error = downloadError(QStringLiteral("Cannot move the download to %1.").arg(path));
        }
        if (error) {
            QFile::remove(part);
            report([error](MVUpdater* u) { u->downloadErrorOccurred(error); });
            return;
        }
        report([path](MVUpdater* u) { u->downloadFinished(path); });
    }
};

// Tries the header, then the address, then a fixed name. The ending matters later, because
// mountDownload picks the extractor by it: "App.zip.txt" becomes "App.zip" and is unzipped.
QString MVUpdater::downloadFileName(const QByteArray& contentDisposition, const QUrl& url)
{
    QString name = plainFileName(dispositionFileName(contentDisposition));
    if (name.isEmpty())
        name = plainFileName(url.fileName(QUrl::FullyDecoded));
    if (name.isEmpty())
        name = QStringLiteral("update");
    // A server may deliver the archive as text.
    if (name.endsWith(QLatin1String(".txt")) && name.size() > 4)
        name.chop(4);
    return name;
}

QString MVUpdater::progressStatusText(qint64 written, qint64 expected)
{
    if (expected <= 0)
        return QString();
    const QLocale locale;
    // The division rounds down, so 999 of 1000 bytes shows 99 and 100 appears only once everything
    // has arrived. The bounds hold the figure at 100 if more arrives than was announced.
    const int percent = int(qBound<qint64>(qint64(0), written * 100 / expected, qint64(100)));
    return locale.toString(percent) + locale.percent() + QLatin1Char(' ') +
           MVUpdaterLocalizedString("downloaded.");
}

QString MVUpdater::temporaryDownloadDirectory()
{
    // Named without links: the folder is removed later by a walk that
    // follows none.
    const QString temporary = QFileInfo(QDir::tempPath()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the unresolved path is used
    // then.
    const QString root = QDir::cleanPath((temporary.isEmpty() ? QDir::tempPath() : temporary) +
                                         QStringLiteral("/TessarineDownloads"));
    const QString folder =
        root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The shared temporary folder is everyone's: the downloads folder must
    // be ours, a real folder, and private.
    const QByteArray r = QFile::encodeName(root);
    ::mkdir(r.constData(), 0700);
    // The result of the mkdir above is ignored because the folder usually exists from an earlier
    // download; what counts is what is there now. lstat does not follow a link, so a link in its
    // place fails the S_ISDIR test. The mask 022 rejects write permission for group or others:
    // 0755 passes, 0775 does not.
    struct stat st;
    const bool safe = lstat(r.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                      (st.st_mode & 022) == 0;
    // This mkdir also fails when the folder already exists, so a returned folder is always newly
    // made and empty.
    if (!safe || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        MVLogWrite(
            QStringLiteral("ERROR could not create tmp directory for downloads (should be %1)").arg(folder));
        return QString();
    }
    return folder;
}

void MVUpdater::beginDownload()
{
    if (!canRunAutoupdate()) {
        // The user downloads by hand from the download page.
        if (!isAutomaticallyUpdating() && m_newestRelease) {
            const QString page = MVUpdaterPreferencesManager::updateDownloadWebsiteURL();
            // The file's address is already encoded and is encoded once more: "%" is not among the
            // kept characters, so "a%20b" becomes "a%2520b". Decoding the fragment once gives back
            // the exact address.
            const QString fragment = QString::fromLatin1(QUrl::toPercentEncoding(
                m_newestRelease->fileURL.toString(QUrl::FullyEncoded), "/:@?!$&'()*+,;="));
            const QUrl target(page + QLatin1Char('#') + fragment, QUrl::StrictMode);
            if (!page.isEmpty() && target.isValid() && m_environment.openURL)
                m_environment.openURL(target);
        }
        // This branch starts no task and does not pass through abandonUpdate, so the flag has to
        // be cleared here.
        m_updateInProgress = false;
        return;
    }
    // An automatic update runs without this panel, which is why the later steps test the panel
    // pointer before using it.
    if (!isAutomaticallyUpdating()) {
        closeStatusPanel();
        m_statusPanelController = MVUpdaterStatusPanelController::updateStatusController();
        m_statusPanelController->beginActionWithTitle(MVUpdaterLocalizedString("Downloading update..."), 0,
                                                      QString());
        m_statusPanelController->setButtonTitle(
            MVUpdaterLocalizedString("Cancel"), [this] { cancelDownload(); }, false);
        m_statusPanelController->show();
    }
    startDownloadTask();
}

void MVUpdater::startDownloadTask()
{
    const QString folder = temporaryDownloadDirectory();
    if (folder.isEmpty() || !m_newestRelease) {
        // May run before any task exists, so downloadErrorOccurred has to cope with a null
        // m_urlTask.
        downloadErrorOccurred(mv_errorWithLocalizedDescription(QStringLiteral("no download folder")));
        return;
    }
    m_downloadFolder = folder;
    auto task = std::make_shared<MVDownloadTask>();
    task->url = m_newestRelease->fileURL;
    task->folder = folder;
    task->updater = this;
    task->weakSelf = task;
    task->setName(QStringLiteral("download of %1").arg(task->url.toString()));
    // Reports are accepted just from the task held here; resetting or replacing this pointer
    // silences a transfer at once, even if it is still winding down on the queue.
    m_urlTask = task;
    downloadQueue().addOperation(task);
}

void MVUpdater::cancelTransfer()
{
    if (m_urlTask) {
        m_urlTask->cancel();
        m_urlTask.reset();
    }
}

void MVUpdater::cancelDownload()
{
    // Stopped before abandonUpdate removes the folder the transfer writes into.
    cancelTransfer();
    abandonUpdate();
}

void MVUpdater::downloadProgressed(qint64 written, qint64 expected)
{
    if (!m_statusPanelController || expected <= 0)
        return;
    // The bar counts in bytes, with the expected size as its maximum; only the text is in percent.
    m_statusPanelController->setProgressValue(double(written));
    m_statusPanelController->setMaxProgressValue(double(expected));
    m_statusPanelController->setStatusText(progressStatusText(written, expected));
}

void MVUpdater::downloadErrorOccurred(const qv::Error& error)
{
    // Read before the reset below, which drops the updater's hold on the task and with it the name
    // for the log.
    const QString operation = m_urlTask ? m_urlTask->name() : QStringLiteral("download");
    m_urlTask.reset();
    abandonUpdate();
    MVLogWrite(QStringLiteral("ERROR %1 %2").arg(operation, error.localizedDescription()));
    showUpdateErrorAlertWithInfo(
        MVUpdaterLocalizedString("An error occurred while downloading the update. Please try again later."));
}

void MVUpdater::downloadFinished(const QString& path)
{
    m_urlTask.reset();
    m_downloadPath = path;
    mountDownload();
}

void MVUpdater::mountDownload()
{
    if (!isAutomaticallyUpdating() && m_statusPanelController) {
        m_statusPanelController->beginActionWithTitle(MVUpdaterLocalizedString("Mounting update..."), 0,
                                                      QString());
        m_statusPanelController->setProgressValue(1.0);
    }
    // Only the part after the last dot counts, in either case: "App.ZIP" is unzipped. Every other
    // name, including the fallback "update" without a suffix, goes to the disk image mounter.
    const bool zip =
        QFileInfo(m_downloadPath).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
    if (zip) {
        auto extractor = std::make_shared<MVUpdateZIPExtractor>(this, this);
        // Stored before the work starts, because the delegate methods ignore an extractor that is
        // not the current one; a result arriving during the call would otherwise be lost.
        m_extractor = extractor;
        extractor->unzipPath(m_downloadPath, m_sandboxed);
    } else {
        auto mounter = std::make_shared<MVUpdateDMGMounter>(this, this);
        m_extractor = mounter;
        mounter->mountPath(m_downloadPath, m_sandboxed);
    }
}

void MVUpdater::extractorDidFinish(MVUpdateExtractor* extractor)
{
    // A late report from an extractor that has since been dropped or replaced must not install
    // anything.
    if (!extractor || extractor != m_extractor.get())
        return;
    // This may release the last reference, so the extractor argument must not be used from here
    // on.
    m_extractor.reset();
    if (isAutomaticallyUpdating()) {
        installAndRestart();
        return;
    }
    if (m_statusPanelController) {
        m_statusPanelController->beginActionWithTitle(MVUpdaterLocalizedString("Ready to install"), 1.0,
                                                      QString());
        m_statusPanelController->setProgressValue(1.0);
        m_statusPanelController->setButtonTitle(
            MVUpdaterLocalizedString("Install and Relaunch"), [this] { installAndRestart(); }, true);
    }
    if (m_environment.requestAttention)
        m_environment.requestAttention();
}

void MVUpdater::extractorDidFail(MVUpdateExtractor* extractor)
{
    if (!extractor || extractor != m_extractor.get())
        return;
    // Cleared first, so a second report from the same extractor fails the test above and the user
    // sees one alert.
    m_extractor.reset();
    showUpdateErrorAlertWithInfo(
        MVUpdaterLocalizedString("An error occurred while mounting the update. Please try again later."));
    abandonUpdate();
}
