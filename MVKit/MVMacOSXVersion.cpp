/*
 * Reads dotted version strings into three numbers and compares them, major first. The running
 * system's version is determined once and kept; the named checks at the end compare it with fixed
 * versions.
 */
#include "MVMacOSXVersion.h"

#include <QStringList>
#include <QSysInfo>
#include <limits>

namespace {

// Reads digits up to the first other character: "15-generic" gives 15, "rc1" and an empty part
// give 0.
qint64 leadingInteger(const QString& part)
{
    qint64 value = 0;
    for (const QChar c : part) {
        // Compares with '0' to '9' because QChar::isDigit also accepts digits of other scripts,
        // for which the subtraction below would give wrong values.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Absurdly long digit runs stop growing instead of overflowing.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// A lower part counts only when the higher ones are equal: 11.0 is at least 10.15 although 0 is
// less than 15.
bool atLeast(const MVOperatingSystemVersion& current, const MVOperatingSystemVersion& required)
{
    if (current.majorVersion != required.majorVersion)
        return current.majorVersion > required.majorVersion;
    if (current.minorVersion != required.minorVersion)
        return current.minorVersion > required.minorVersion;
    return current.patchVersion >= required.patchVersion;
}

bool runningAtLeast(qint64 major, qint64 minor, qint64 patch = 0)
{
    return atLeast(MVMacOSXVersion::runningVersion(), {major, minor, patch});
}

} // namespace

// Missing parts count as 0 and parts after the third are ignored, so "10.15" gives 10, 15, 0.
MVOperatingSystemVersion systemVersionFromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    MVOperatingSystemVersion v;
    v.majorVersion = parts.size() > 0 ? leadingInteger(parts[0]) : 0;
    v.minorVersion = parts.size() > 1 ? leadingInteger(parts[1]) : 0;
    v.patchVersion = parts.size() > 2 ? leadingInteger(parts[2]) : 0;
    return v;
}

MVOperatingSystemVersion MVMacOSXVersion::runningVersion()
{
    // A function-local static is initialised once, even when several threads arrive together.
    static const MVOperatingSystemVersion version = [] {
        const QString product = QSysInfo::productVersion();
        // Qt answers "unknown" when it cannot tell the product version; the kernel's version is
        // used then, and also when the text does not start with a digit.
        if (!product.isEmpty() && product != QLatin1String("unknown") && product.front().isDigit())
            return ::systemVersionFromString(product);
        return ::systemVersionFromString(QSysInfo::kernelVersion());
    }();
    return version;
}

QString MVMacOSXVersion::systemVersion()
{
    return QSysInfo::prettyProductName();
}

QString MVMacOSXVersion::architecture()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch == QLatin1String("x86_64") ? QStringLiteral("Intel 64 Bit") : arch;
}

bool MVMacOSXVersion::systemVersion(const QList<qint64>& current, const QList<qint64>& required)
{
    // value() gives 0 past the end of a list, so {10, 5} equals {10, 5, 0}.
    auto fromList = [](const QList<qint64>& l) {
        return MVOperatingSystemVersion{l.value(0), l.value(1), l.value(2)};
    };
    return atLeast(fromList(current), fromList(required));
}

// All these checks ask for major version 10, so a running major version of 11 or more passes each
// of them. Those without a patch number accept any patch of their version.
bool OSVersionIsHigherOrEqual_10_3() { return runningAtLeast(10, 3); }
bool OSVersionIsHigherOrEqual_10_4() { return runningAtLeast(10, 4); }
bool OSVersionIsHigherOrEqual_10_5() { return runningAtLeast(10, 5); }
// 10.5.6 fails here, while 10.5.7 and 10.6.0 pass.
bool OSVersionIsHigherOrEqual_10_5_7() { return runningAtLeast(10, 5, 7); }
bool OSVersionIsHigherOrEqual_10_6() { return runningAtLeast(10, 6); }
bool OSVersionIsHigherOrEqual_10_7() { return runningAtLeast(10, 7); }
bool OSVersionIsHigherOrEqual_10_8() { return runningAtLeast(10, 8); }
bool OSVersionIsHigherOrEqual_10_9() { return runningAtLeast(10, 9); }
bool OSVersionIsHigherOrEqual_10_10() { return runningAtLeast(10, 10); }
bool OSVersionIsHigherOrEqual_10_10_3() { return runningAtLeast(10, 10, 3); }
bool OSVersionIsHigherOrEqual_10_11() { return runningAtLeast(10, 11); }
bool OSVersionIsHigherOrEqual_10_12() { return runningAtLeast(10, 12); }
bool OSVersionIsHigherOrEqual_10_13() { return runningAtLeast(10, 13); }
bool OSVersionIsHigherOrEqual_10_14() { return runningAtLeast(10, 14); }
bool OSVersionIsHigherOrEqual_10_15() { return runningAtLeast(10, 15); }
