// Picture-size sniffing of downloaded pictures (JPEG, PNG, GIF headers).
#include <MVKit/MVImageSizeSnooper.h>
#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = qv::fuzz::bytes(data, size);
    MVImageSizeSnooper::sizeOfImageData(bytes);
    // The JPEG reader is also called directly, so it gets every input, whatever format the first
    // bytes suggest.
    MVImageSizeSnooper::sizeOfJPEGData(bytes);
    return 0;
}
