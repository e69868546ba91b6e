/*
 * Reads a picture's width and height straight from its header bytes. The leading signature picks
 * the format: PNG and GIF keep the size at fixed offsets, while a JPEG is walked segment by
 * segment until a frame header turns up. Data cut off before the size gives the zero size.
 */
#include "MVImageSizeSnooper.h"

namespace {

quint32 bigEndian32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 bigEndian16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

quint16 littleEndian16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

} // namespace

QSizeF MVImageSizeSnooper::sizeOfImageData(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n == 0)
        return {0, 0};
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return sizeOfJPEGData(data);
    static const uchar pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
    // The 16 bytes compared include the IHDR chunk's length and type, so width and height follow
    // at offsets 16 and 20.
    if (n > 32 && std::equal(std::begin(pngSignature), std::end(pngSignature), p))
        return {double(bigEndian32(p + 16)), double(bigEndian32(p + 20))};
    if (n >= 10 && (data.startsWith("GIF87a") || data.startsWith("GIF89a")))
        return {double(littleEndian16(p + 6)), double(littleEndian16(p + 8))};
    return {0, 0};
}

QSizeF MVImageSizeSnooper::sizeOfJPEGData(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    qsizetype pos = 2;
    while (pos < n) {
        while (pos < n && p[pos] != 0xFF)
            ++pos;
        while (pos < n && p[pos] == 0xFF)
            ++pos; // fill bytes
        if (pos >= n)
            break;
        const qsizetype marker = pos;
        // Markers C0 to C3 are frame headers.
        if ((p[marker] & 0xFC) == 0xC0) {
            // length (2), precision (1), height (2), width (2)
            if (marker + 7 >= n)
                break;
            return {double(bigEndian16(p + marker + 6)), double(bigEndian16(p + marker + 4))};
        }
        if (marker + 2 >= n)
            break;
        const quint16 length = bigEndian16(p + marker + 1);
        if (length < 2)
            break; // malformed: a segment length counts its own two bytes
        // The length counts from its own first byte: a marker at 3 with length 16 continues at 20.
        pos = marker + 1 + length;
    }
    return {0, 0};
}
