// A request as the installer service reads it from a connection: the frame
// (length and JSON object), then the check of its selector and arguments.
// Only the reading is exercised; nothing is carried out.
#include <installer-service/MVUpdaterSandboxService.h>
#include <updater/protocol/MVUpdaterSandboxServiceProtocol.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = qv::fuzz::bytes(data, size);
    // Through the framing, as the socket delivers it (a pipe holds the
    // whole input so that the reader never waits).
    int ends[2];
    if (size <= 60000 && ::pipe2(ends, O_CLOEXEC) == 0) {
        const bool written = ::write(ends[1], bytes.constData(), size) == ssize_t(size);
        ::close(ends[1]);
        QJsonObject message;
        if (written &&
            MVInstallerChannel::readMessage(ends[0], 1000, &message) == MVInstallerChannel::ReadResult::Ok)
            MVInstallerRequest::fromJson(message);
        ::close(ends[0]);
    }
    // And the object alone.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        MVInstallerRequest::fromJson(document.object());
    return 0;
}
