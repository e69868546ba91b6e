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
// Answers the exit status (0 done, 1 failed, with a message on stderr).
int MVUnpack(const QString& kind, const QString& folder, const QString& file);

// "Quorvane-2.2.tar.xz" -> "Quorvane-2.2"
QString MVUnpackedImageName(const QString& file);
