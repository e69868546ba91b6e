// The nesting scans against libplist itself: whenever a scan lets a document
// through, libplist reads it, and the tree it built must nest no deeper than
// the scan allows (measured without recursion, before anything frees the
// tree recursively). Inputs up to a few hundred KB, so that depth can build.
#include <platform/PropertyListDepth.h>
#include <testing/PlistTreeDepth.h>
#include <testing/fuzz/FuzzSupport.h>

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv, {"-max_len=400000"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv::PropertyList;
    const QByteArray bytes = qv::fuzz::bytes(data, size);
    if (bytes.isEmpty() || (bytes.contains('\0') && !bytes.startsWith("bplist00")))
        return 0; // refused before either scan
    const bool binary = bytes.startsWith("bplist00");
    if ((binary ? scanBinaryNesting(bytes) : scanXmlNesting(bytes)) != Nesting::Fits)
        return 0;
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return 0;
    // No need to go on once it is already too deep.
    const int depth = qv::test::plistTreeDepth(root, qv::PropertyList::MaxNesting + 1);
    if (depth > MaxNesting + 1) {
        std::fprintf(stderr, "the scan let through a list %d levels deep\n", depth);
        std::abort(); // before plist_free, which would overflow the stack
    }
    plist_free(root);
    return 0;
}
