#pragma once

#include <QString>

// Unpacks a download with libarchive into a folder, safely: no entry may
// leave the folder (no "..", no absolute path, nothing written through a
// link), owners are not restored, set-user and set-group bits are dropped,
// and only files, folders and links are made.
//   zip:   a ZIP archive into the folder; existing entries are replaced.
//   image: a tar (gzip, xz, bzip2) or ISO 9660 image into a folder of the
//          image's name inside the folder (the unpacked image plays the
//          mounted volume). Nothing is mounted.
// At most limit bytes come out in all (a hole in a sparse entry counts), and
// any write that does not go through whole (a full disk, a file size limit)
// fails the unpacking.
// A failed unpacking removes what it made (the archive and what was there
// before stay). Answers the exit status (0 done, 1 failed, with a message on
// stderr).
inline constexpr qint64 kMVUnpackDefaultLimit = qint64(2) << 30; // 2 GiB
int MVUnpack(const QString& kind, const QString& folder, const QString& file,
             qint64 limit = kMVUnpackDefaultLimit);

// "Quorvane-2.2.tar.xz" -> "Quorvane-2.2"
QString MVUnpackedImageName(const QString& file);

// Makes a running unpacking fail (and clean up) at its next entry or block;
// safe in a signal handler.
void MVUnpackStop();
