/*
 * Builds a gzip body of zeros in bounded pieces and reads the process's own memory figures from
 * Linux's /proc, so that a test can compare the two. A measurement calls resetPeakResident(), runs
 * the step, then reads peakResidentBytes(); the figure describes that step only if the reset
 * returned true.
 */
#include "HostileAnswers.h"

#include <QFile>
#include <algorithm>
#include <zlib.h>

namespace qv::test {

QByteArray gzipOfZeros(qint64 zeros)
{
    z_stream z{};
    // 15 asks for the largest window, 32 KB; the added 16 makes zlib write a gzip header and
    // trailer.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    static const QByteArray block(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = zeros;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 now = std::min<qint64>(left, block.size());
        left -= now;
        // With zeros = 0 the first pass already finishes, giving a complete stream of empty
        // content.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        z.avail_in = uInt(now);
        // A completely filled buffer may mean that more output is pending, so deflate runs again
        // until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

namespace {
qint64 statusField(const char* name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(name)) {
            // "VmRSS: 2048 kB" yields "2048", hence 2097152 bytes.
            const QByteArray kb = line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first();
            return kb.toLongLong() * 1024;
        }
    }
    return -1;
}
} // namespace

bool resetPeakResident()
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed blocks resident in its quarantine
    // (up to 256 MB): a peak then tells what it held, not what a step used.
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qint64 peakResidentBytes()
{
    return statusField("VmHWM:");
}

qint64 residentBytes()
{
    return statusField("VmRSS:");
}

} // namespace qv::test
