// Property lists from outside (settings files, archives, enciphered
// resources): either format is read, and whatever reads is written back in
// both formats and read again.
#include <platform/PropertyList.h>
#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    Error error;
    const QVariant value = PropertyList::fromData(fuzz::bytes(data, size), &error);
    if (!value.isValid())
        return 0;
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray written = PropertyList::toData(value, format, &error);
        if (!written.isEmpty())
            PropertyList::fromData(written, &error);
    }
    return 0;
}
