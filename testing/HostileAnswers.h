#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace qv::test {

// A gzip stream (RFC 1952) that inflates to `zeros` zero bytes, made without
// holding them: the body of a compression bomb.
QByteArray gzipOfZeros(qint64 zeros);

// The process's peak resident memory is set back to what it holds now, so
// that peakResidentBytes() afterwards tells what one step added. False where
// the kernel does not offer it, and in an address-sanitizer build (the
// measurement then means nothing).
bool resetPeakResident();
// The peak resident memory in bytes since the last reset (VmHWM).
qint64 peakResidentBytes();
// What the process holds now (VmRSS).
qint64 residentBytes();

} // namespace qv::test
