#include "PropertyListDepth.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qv::PropertyList {

// libplist 2.2's XML reader is followed step by step: the same tokens, the
// same quoting (only double quotes, and only where it honours them), the
// same places where it stops, so what is counted here is the tree it would
// build. Nothing is built; where it would fail the document is Damaged.
Nesting scanXmlNesting(const QByteArray& data)
{
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    const char* pos = begin;
    bool failed = false;

    auto skipWs = [&] {
        while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\r' || *pos == '\n'))
            ++pos;
    };
    auto findChar = [&](char c) {
        while (pos < end && *pos != c)
            ++pos;
    };
    // Past a double-quoted run; an unterminated one fails.
    auto skipQuoted = [&] {
        ++pos;
        findChar('"');
        if (pos >= end)
            failed = true;
    };
    auto findStr = [&](std::string_view s, bool skipQuotes) {
        while (size_t(end - pos) > s.size()) {
            if (std::string_view(pos, s.size()) == s)
                break;
            if (skipQuotes && *pos == '"') {
                skipQuoted();
                if (failed)
                    return;
            }
            ++pos;
        }
    };
    auto at = [&](std::string_view s) {
        return size_t(end - pos) >= s.size() && std::string_view(pos, s.size()) == s;
    };
    auto findNext = [&](std::string_view stops, bool skipQuotes) {
        while (pos < end) {
            if (skipQuotes && *pos == '"') {
                skipQuoted();
                if (failed)
                    return;
            }
            if (stops.find(*pos) != std::string_view::npos)
                return;
            ++pos;
        }
    };
    // The text of a string, key, number, date or data element up to its
    // closing tag, through comments and CDATA sections; any other markup
    // inside fails.
    auto readText = [&](std::string_view tag, bool skipLeadingWs) {
        if (skipLeadingWs)
            skipWs();
        while (true) {
            findChar('<');
            if (pos >= end)
                return false;
            ++pos;
            if (pos >= end)
                return false;
            if (*pos == '!') {
                ++pos;
                if (end - pos <= 1)
                    return false;
                if (pos[0] == '-' && pos[1] == '-') {
                    pos += 2;
                    findStr("-->", false);
                    if (end - pos < 3 || !at("-->"))
                        return false;
                    pos += 3;
                } else if (*pos == '[') {
                    ++pos;
                    if (end - pos <= 8 || !at("CDATA["))
                        return false;
                    pos += 6;
                    findStr("]]>", false);
                    if (end - pos < 3 || !at("]]>"))
                        return false;
                    pos += 3;
                } else {
                    return false;
                }
            } else if (*pos == '/') {
                break;
            } else {
                return false;
            }
        }
        ++pos;
        if (size_t(end - pos) <= tag.size() || !at(tag))
            return false;
        pos += tag.size();
        skipWs();
        if (pos >= end || *pos != '>')
            return false;
        ++pos;
        return true;
    };

    // The reader's path of open elements, and its chain of parent
    // containers (true for a dictionary). They differ: a self-closed top
    // container becomes the parent without being opened, and a <plist>
    // inside a container opens without becoming a parent.
    enum class Open { Plist, Array, Dict };
    std::vector<Open> path;
    std::vector<bool> parents;
    bool haveRoot = false;
    bool hasContent = false;
    bool haveKey = false;
    auto parentIsDict = [&] { return !parents.empty() && parents.back(); };

    while (pos < end) {
        skipWs();
        if (pos >= end)
            break;
        if (*pos != '<')
            return Nesting::Damaged;
        ++pos;
        if (pos >= end)
            return Nesting::Damaged;
        if (*pos == '?') {
            findStr("?>", true);
            if (failed || end - pos < 2 || !at("?>"))
                return Nesting::Damaged;
            pos += 2;
            continue;
        }
        if (*pos == '!') {
            if (end - pos > 3 && at("!--")) {
                pos += 3;
                findStr("-->", false);
                if (end - pos < 3 || !at("-->"))
                    return Nesting::Damaged;
                pos += 3;
            } else if (end - pos > 8 && at("!DOCTYPE")) {
                bool embedded = false;
                pos += 8;
                while (pos < end) {
                    findNext(" \t\r\n[>", true);
                    if (failed || pos >= end)
                        return Nesting::Damaged;
                    if (*pos == '[') {
                        embedded = true;
                        break;
                    }
                    if (*pos == '>') {
                        ++pos;
                        break;
                    }
                    skipWs();
                }
                if (embedded) {
                    findStr("]>", true);
                    if (failed || end - pos < 2 || !at("]>"))
                        return Nesting::Damaged;
                    pos += 2;
                }
            } else {
                return Nesting::Damaged;
            }
            continue;
        }

        // The name runs to white space or a bracket; the tag ends at the
        // first '>' outside double quotes.
        const char* const nameStart = pos;
        findNext(" \r\n\t<>", false);
        if (pos >= end)
            return Nesting::Damaged;
        std::string_view tag(nameStart, size_t(pos - nameStart));
        if (*pos != '>')
            findNext("<>", true);
        if (failed || pos >= end || *pos != '>')
            return Nesting::Damaged;
        bool empty = false;
        if (pos[-1] == '/') {
            const size_t cut = size_t(pos - nameStart - 1);
            if (cut < tag.size())
                tag = tag.substr(0, cut);
            empty = true;
        }
        ++pos;

        if (tag == "plist") {
            hasContent = false;
            if (path.empty() && haveRoot)
                return Nesting::Fits; // a second top-level list is not read
            if (empty)
                return Nesting::Damaged;
            path.push_back(Open::Plist);
            continue;
        }
        if (tag == "/plist") {
            if (!hasContent || path.empty() || path.back() != Open::Plist)
                return Nesting::Damaged;
            path.pop_back();
            continue;
        }
        hasContent = true;

        if (tag.starts_with('/')) {
            const Open closes = tag == "/array" ? Open::Array : tag == "/dict" ? Open::Dict : Open::Plist;
            if (path.empty() || closes == Open::Plist || path.back() != closes)
                return Nesting::Damaged;
            path.pop_back();
            parents.pop_back();
            if (parents.empty())
                return Nesting::Fits; // the top container is closed: the reader stops
            haveKey = false;
            continue;
        }

        const bool container = tag == "array" || tag == "dict";
        if (!container) {
            if (tag == "string" || tag == "key") {
                if (!empty && !readText(tag, false))
                    return Nesting::Damaged;
                if (!empty && tag == "key" && !haveKey && parentIsDict()) {
                    haveKey = true;
                    continue;
                }
            } else if (tag == "integer" || tag == "real" || tag == "data" || tag == "date" || tag == "true" ||
                       tag == "false") {
                if (!empty && !readText(tag, true))
                    return Nesting::Damaged;
            } else {
                return Nesting::Damaged; // an element a property list does not have
            }
            if (!haveRoot)
                return Nesting::Fits; // a lone value: the reader stops
            if (parentIsDict() && !haveKey)
                return Nesting::Damaged;
            haveKey = false;
            continue;
        }

        if (haveRoot && parentIsDict() && !haveKey)
            return Nesting::Damaged;
        haveKey = false;
        // This container's level: one below its parent.
        if (int(parents.size()) + 1 > MaxNesting + 1)
            return Nesting::TooDeep;
        // The top container is the parent even when self-closed.
        if (!empty || !haveRoot)
            parents.push_back(tag == "dict");
        if (!empty)
            path.push_back(tag == "dict" ? Open::Dict : Open::Array);
        haveRoot = true;
    }
    return path.empty() ? Nesting::Fits : Nesting::Damaged;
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
