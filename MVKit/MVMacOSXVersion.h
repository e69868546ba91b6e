#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A system version: missing parts are 0.
struct MVOperatingSystemVersion
{
    qint64 majorVersion = 0;
    qint64 minorVersion = 0;
    qint64 patchVersion = 0;
    bool operator==(const MVOperatingSystemVersion&) const = default;
};

// "10.15.7" -> 10, 15, 7: each "."-separated part read as a leading decimal
// integer (0 when missing or without digits); further parts are ignored.
MVOperatingSystemVersion systemVersionFromString(const QString& text);

// The running system's version. Here that is the distribution's version
// (os-release VERSION_ID, "12" on Debian 12), or the kernel's where the
// distribution names none.
class MVMacOSXVersion
{
public:
    static MVOperatingSystemVersion systemVersionFromString(const QString& text) { return ::systemVersionFromString(text); }
    // The running system's version as numbers.
    static MVOperatingSystemVersion runningVersion();
    // The running system's human-readable name and version.
    static QString systemVersion();
    // "Intel 64 Bit" on x86-64; the processor architecture's name elsewhere.
    static QString architecture();
    // current and required: major, minor, patch (missing entries count as 0).
    static bool systemVersion(const QList<qint64>& current, const QList<qint64>& isHigherOrEqualToSystemVsion);
};

bool OSVersionIsHigherOrEqual_10_3();
bool OSVersionIsHigherOrEqual_10_4();
bool OSVersionIsHigherOrEqual_10_5();
bool OSVersionIsHigherOrEqual_10_5_7();
bool OSVersionIsHigherOrEqual_10_6();
bool OSVersionIsHigherOrEqual_10_7();
bool OSVersionIsHigherOrEqual_10_8();
bool OSVersionIsHigherOrEqual_10_9();
bool OSVersionIsHigherOrEqual_10_10();
bool OSVersionIsHigherOrEqual_10_10_3();
bool OSVersionIsHigherOrEqual_10_11();
bool OSVersionIsHigherOrEqual_10_12();
bool OSVersionIsHigherOrEqual_10_13();
bool OSVersionIsHigherOrEqual_10_14();
bool OSVersionIsHigherOrEqual_10_15();
