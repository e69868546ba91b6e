#include "PropertyListDepth.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace qv::PropertyList {

namespace {

bool isContainerName(std::string_view name)
{
    return name == "array" || name == "dict";
}

} // namespace

// Elements are followed with a stack of their names, closing tags matched
// to it, so stray closing tags cannot hide depth. Comments, CDATA sections,
// processing instructions and declarations are skipped whole. An element
// opened inside one that holds no elements in a property list (a string, a
// key) is refused: only containers may hold elements.
Nesting scanXmlNesting(const QByteArray& data)
{
    const std::string_view text(data.constData(), size_t(data.size()));
    std::vector<std::string_view> open;
    int containers = 0;
    size_t pos = 0;
    auto skipPast = [&](size_t from, std::string_view end) {
        const size_t at = text.find(end, from);
        return at == std::string_view::npos ? std::string_view::npos : at + end.size();
    };
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = text.substr(pos);
        size_t next;
        if (rest.starts_with("<!--"))
            next = skipPast(pos + 4, "-->");
        else if (rest.starts_with("<![CDATA["))
            next = skipPast(pos + 9, "]]>");
        else if (rest.starts_with("<?"))
            next = skipPast(pos + 2, "?>");
        else if (rest.starts_with("<!"))
            next = skipPast(pos + 2, ">");
        else {
            const bool closing = rest.starts_with("</");
            size_t i = pos + (closing ? 2 : 1);
            const size_t nameStart = i;
            while (i < text.size() && !std::strchr(" \t\r\n/>", text[i]))
                ++i;
            const std::string_view name = text.substr(nameStart, i - nameStart);
            // To the tag's end, past quoted attribute values.
            char quote = 0;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= text.size() || name.empty())
                return Nesting::Damaged;
            next = i + 1;
            if (closing) {
                if (open.empty() || open.back() != name)
                    return Nesting::Damaged;
                if (isContainerName(name))
                    --containers;
                open.pop_back();
            } else if (text[i - 1] != '/') {
                if (!open.empty() && !isContainerName(open.back()) && open.back() != "plist")
                    return Nesting::Damaged;
                if (isContainerName(name) && ++containers > MaxNesting + 1)
                    return Nesting::TooDeep;
                open.push_back(name);
            }
        }
        if (next == std::string_view::npos)
            return Nesting::Damaged;
        pos = next;
    }
    return Nesting::Fits;
}

namespace {

quint64 readBigEndian(const uchar* p, quint64 n)
{
    quint64 v = 0;
    for (quint64 i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// The object graph is walked from the top object depth first with an
// explicit stack that never grows past MaxNesting + 1 frames; each object's
// height is kept once known, so shared objects are walked once and the walk
// stays linear in the references.
Nesting scanBinaryNesting(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return Nesting::Damaged;
    const uchar* trailer = bytes + size - kTrailer;
    const quint64 offsetSize = trailer[6];
    const quint64 refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    const quint64 tableEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || tableOffset < kHeader ||
        tableOffset > tableEnd || count > (tableEnd - tableOffset) / offsetSize || top >= count)
        return Nesting::Damaged;

    struct Container
    {
        quint64 refs = 0;   // first reference
        quint64 length = 0; // references to follow
    };
    // Reads an object's header: false when it is damaged; length 0 and
    // isContainer false for everything but arrays, sets and dictionaries.
    auto container = [&](quint64 index, bool* isContainer, Container* out) {
        const quint64 offset = readBigEndian(bytes + tableOffset + index * offsetSize, offsetSize);
        if (offset < kHeader || offset >= tableOffset)
            return false;
        const uchar marker = bytes[offset];
        const int type = marker >> 4;
        *isContainer = type == 0xA || type == 0xC || type == 0xD;
        if (!*isContainer)
            return true;
        quint64 pos = offset + 1;
        quint64 length = marker & 0x0f;
        if (length == 0x0f) {
            if (pos >= tableOffset || (bytes[pos] >> 4) != 0x1)
                return false;
            const quint64 width = quint64(1) << (bytes[pos] & 0x0f);
            ++pos;
            if (width > 8 || width > tableOffset - pos)
                return false;
            length = readBigEndian(bytes + pos, width);
            pos += width;
        }
        if (type == 0xD) {
            if (length > (tableOffset - pos) / refSize / 2)
                return false;
            length *= 2; // keys, then values
        } else if (length > (tableOffset - pos) / refSize) {
            return false;
        }
        *out = {pos, length};
        return true;
    };

    // Height of each object in containers: -1 unknown, -2 being walked.
    constexpr int kUnknown = -1, kWalking = -2;
    std::vector<int> height(size_t(count), kUnknown);
    // libplist copies an object for every reference to it, so containers
    // shared by reference multiply: forty levels of an array holding the
    // next one twice stand for 2^40 nodes. Writers share only leaves, so a
    // sound document stands for no more nodes than it has references.
    const quint64 mostNodes = 8 * size + 65536;
    std::vector<quint64> nodes(size_t(count), 1);
    struct Frame
    {
        quint64 index;
        Container refs;
        quint64 next;
        int highest;     // tallest child so far
        quint64 nodes;   // the container and its children, as copied
    };
    auto addNodes = [&](quint64& total, quint64 more) {
        total = more > mostNodes - std::min(total, mostNodes) ? mostNodes + 1 : total + more;
        return total <= mostNodes;
    };
    std::vector<Frame> stack;

    bool isContainer = false;
    Container refs;
    if (!container(top, &isContainer, &refs))
        return Nesting::Damaged;
    if (!isContainer)
        return Nesting::Fits;
    height[top] = kWalking;
    stack.push_back({top, refs, 0, 0, 1});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.refs.length) {
            const int h = frame.highest + 1;
            height[frame.index] = h;
            nodes[frame.index] = frame.nodes;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().highest = std::max(stack.back().highest, h);
                if (!addNodes(stack.back().nodes, nodes[frame.index]))
                    return Nesting::TooLarge;
            }
            continue;
        }
        const quint64 child = readBigEndian(bytes + frame.refs.refs + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= count || height[child] == kWalking)
            return Nesting::Damaged; // out of range, or a cycle
        if (height[child] >= 0) {
            frame.highest = std::max(frame.highest, height[child]);
            if (!addNodes(frame.nodes, nodes[child]))
                return Nesting::TooLarge;
            continue;
        }
        if (!container(child, &isContainer, &refs))
            return Nesting::Damaged;
        if (!isContainer) {
            height[child] = 0;
            if (!addNodes(frame.nodes, 1))
                return Nesting::TooLarge;
            continue;
        }
        if (stack.size() > size_t(MaxNesting))
            return Nesting::TooDeep;
        height[child] = kWalking;
        stack.push_back({child, refs, 0, 0, 1});
    }
    return Nesting::Fits;
}

} // namespace qv::PropertyList
