// The release feed as it arrives: gzip layers, then the feed reader, then
// the order and the choice over what was read.
#include <updater/MVUpdaterChoice.h>
#include <updater/MVUpdaterReleaseController.h>

#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    qv::Error error;
    const QList<MVUpdaterReleasePtr> releases = MVUpdaterReleaseController::releasesFromResponse(
        QUrl(QStringLiteral("https://feed.example/feed")), body, 200, qv::Error(), &error);
    MVUpdaterReleaseController controller;
    controller.setReleases(releases);
    MVUpdaterRelease running;
    running.bundleVersion = QStringLiteral("345");
    MVUpdaterChoice::choose(controller.sortedReleases(true), running, size % 2 == 0, QStringLiteral("2.2"));
    for (const MVUpdaterReleasePtr& r : releases)
        r->description();
    return 0;
}
