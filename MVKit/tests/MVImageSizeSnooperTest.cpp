/*
 * Checks that an image's pixel size can be read from the start of its bytes, for PNG, GIF and
 * JPEG. One table mixes images saved by Qt with headers built by hand and expects 0 by 0 where no
 * size can be given. A second test cuts a handmade JPEG at successive lengths, so it depends on
 * the exact byte layout that jpegWithFrame writes.
 */
#include <MVKit/MVImageSizeSnooper.h>

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A minimal JPEG: SOI, an APP0 segment, then a frame header with the given marker.
QByteArray jpegWithFrame(uchar marker, quint16 width, quint16 height)
{
    // The explicit lengths matter because later literals hold zero bytes, where a plain C string
    // would end.
    QByteArray b("\xFF\xD8", 2);
    b += QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    b += QByteArray("\xFF\xFF", 2); // fill byte before the marker
    b += char(marker);
    b += QByteArray("\x00\x11\x08", 3);
    // Height precedes width, high byte first: a width of 300 becomes 0x01 0x2C in bytes 28 and 29.
    b += char(height >> 8);
    b += char(height & 0xFF);
    b += char(width >> 8);
    b += char(width & 0xFF);
    b += QByteArray(12, '\x01');
    return b;
}

} // namespace

TEST(MVImageSizeSnooper, RecognisesFormatsFromTheirHeaders)
{
    const QByteArray png = encoded({640, 480}, "PNG");
    // GIF stores its size low byte first, so 10 00 reads as 16.
    QByteArray gif("GIF89a\x10\x00\x10\x00", 10);
    gif += QByteArray(20, '\0');
    QByteArray gif88 = gif;
    gif88[4] = '8';
    const struct
    {
        const char* name;
        QByteArray data;
        QSizeF size;
    } cases[] = {
        {"png", png, {640, 480}},
        {"png cut to 32 bytes", png.left(32), {0, 0}},
        {"gif89a", gif, {16, 16}},
        {"gif88a", gif88, {0, 0}},
        {"baseline jpeg", jpegWithFrame(0xC0, 300, 200), {300, 200}},
        {"progressive jpeg", jpegWithFrame(0xC2, 1024, 768), {1024, 768}},
        {"jpeg with only a C5 frame", jpegWithFrame(0xC5, 300, 200), {0, 0}},
        {"real jpeg", encoded({123, 45}, "JPEG"), {123, 45}},
        {"empty", QByteArray(), {0, 0}},
        {"text", QByteArray("hello world, this is not a picture at all"), {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVImageSizeSnooper::sizeOfImageData(c.data), c.size) << c.name;
}

TEST(MVImageSizeSnooper, TruncatedJpegNeverReadsPastTheEnd)
{
    const QByteArray full = jpegWithFrame(0xC0, 300, 200);
    const qsizetype frameEnd = 30; // the width's last byte is at 29
    EXPECT_EQ(MVImageSizeSnooper::sizeOfJPEGData(full.left(frameEnd)), QSizeF(300, 200));
    // The cuts run from the bare SOI up to 29 bytes, where just the low byte of the width is
    // lacking.
    for (qsizetype cut = 2; cut < frameEnd; ++cut) {
        // A heap copy of exactly `cut` bytes, so a sanitizer sees any overread.
        const QByteArray part(full.constData(), cut);
        EXPECT_EQ(MVImageSizeSnooper::sizeOfJPEGData(part), QSizeF(0, 0)) << cut;
    }
    // A segment length of zero is smaller than the length field itself, which takes two bytes.
    QByteArray zeroLength("\xFF\xD8\xFF\xE0\x00\x00", 6);
    EXPECT_EQ(MVImageSizeSnooper::sizeOfJPEGData(zeroLength), QSizeF(0, 0));
}
