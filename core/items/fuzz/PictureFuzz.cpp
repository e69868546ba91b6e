// Downloaded pictures after the transfer: the check that keeps a body as a
// picture (the size sniffer, then the formats Qt recognises), and for what
// passes it the decoding and the card photo made from it.
#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCImageGenerator.h>

#include <MVKit/MVImageExtensions.h>
#include <MVKit/MVLog.h>
#include <platform/HttpTransport.h>
#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = qv::fuzz::bytes(data, size);
    qv::HttpResponse response;
    response.statusCode = 200;
    if (!RZCGetImageOperation::isAcceptedPicture(response, QString(), body))
        return 0;
    const QImage picture = RZCImageGenerator::normalizeImage(imageWithData(body));
    RZCImageGenerator::compositeResultCardImageFromImage(picture, QRectF(0, 0, 180, 140));
    return 0;
}
