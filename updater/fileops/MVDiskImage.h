#pragma once

#include <QString>
#include <functional>

struct statvfs;

// Where the disk-image test reads the system; tests point it at fixtures.
struct MVMountTable
{
    std::function<int(const char* path, struct statvfs* out)> statvfs;
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QString sysBlockPath = QStringLiteral("/sys/block");

    static MVMountTable system();
};

// True when the path lies on a file system mounted read-only from a loop
// device that is backed by a file: the stand-in here for a mounted disk
// image. Failures are logged and read as NO.
bool isReadOnlyDiskImageAtPath(const QString& path);
bool isReadOnlyDiskImageAtPath(const QString& path, const MVMountTable& table);
