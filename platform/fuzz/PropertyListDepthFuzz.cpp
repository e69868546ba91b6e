// The nesting scans against libplist itself: whenever a scan lets a document
// through, libplist reads it, and the tree it built must nest no deeper than
// the scan allows (measured without recursion, before anything frees the
// tree recursively). Inputs up to a few hundred KB, so that depth can build.
#include <platform/PropertyListDepth.h>
#include <testing/fuzz/FuzzSupport.h>

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv, {"-max_len=400000"});
    return 0;
}

namespace {

// Levels of arrays and dictionaries, the top one counted.
int depthOf(plist_t root)
{
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> stack{{root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        deepest = std::max(deepest, depth);
        if (depth > qv::PropertyList::MaxNesting + 1)
            return depth; // no need to go on: it is already too deep
        if (type == PLIST_ARRAY) {
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i)
                stack.emplace_back(plist_array_get_item(node, i), depth + 1);
        } else {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            while (it) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                free(key);
                if (!value)
                    break;
                stack.emplace_back(value, depth + 1);
            }
            free(it);
        }
    }
    return deepest;
}

} // namespace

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
    const int depth = depthOf(root);
    if (depth > MaxNesting + 1) {
        std::fprintf(stderr, "the scan let through a list %d levels deep\n", depth);
        std::abort(); // before plist_free, which would overflow the stack
    }
    plist_free(root);
    return 0;
}
