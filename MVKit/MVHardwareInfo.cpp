/*
 * Reads a hardware address and a serial number from the system's files. The address comes from the
 * folder of network interfaces, or from Qt's list if that folder is missing. An empty optional
 * means that no source could be read, while six zero bytes mean that no interface fitted.
 */
#include "MVHardwareInfo.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>

namespace {

constexpr int kMacLength = 6;
constexpr int kArpHardwareEther = 1;
constexpr unsigned kInterfaceFlagLoopback = 0x8;

QString readTrimmed(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A failed open and an empty file both give an empty text, which the callers treat as no
    // value.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// "aa:bb:cc:dd:ee:ff" -> 6 bytes; anything else, or all zeros, gives nothing.
QByteArray parseMac(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != kMacLength)
        return {};
    QByteArray mac;
    for (const QString& p : parts) {
        bool ok = false;
        const uint b = p.toUInt(&ok, 16);
        // Two characters are required, so a group shortened to "a" is refused rather than read as
        // 0x0a.
        if (!ok || p.size() != 2 || b > 0xff)
            return {};
        mac.append(char(b));
    }
    return mac == QByteArray(kMacLength, '\0') ? QByteArray() : mac;
}

} // namespace

std::optional<QByteArray> MVCopyMacAddressFromFolder(const QString& sysClassNet)
{
    QDir dir(sysClassNet);
    if (!dir.exists())
        return std::nullopt;
    QByteArray physical;
    QByteArray other;
    // Sorted by name, so the choice does not depend on the order in which the system lists the
    // interfaces.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString base = dir.filePath(name);
        // A missing or unreadable type file reads as 0 and skips the entry.
        if (readTrimmed(base + QStringLiteral("/type")).toInt() != kArpHardwareEther)
            continue;
        bool ok = false;
        // Base 16 accepts the "0x" prefix: "0x1003" has bit 0x8 clear and stays, "0x9" has it set
        // and is skipped. Unreadable flags do not exclude an interface.
        const unsigned flags = readTrimmed(base + QStringLiteral("/flags")).toUInt(&ok, 16);
        if (ok && (flags & kInterfaceFlagLoopback))
            continue;
        const QByteArray mac = parseMac(readTrimmed(base + QStringLiteral("/address")));
        if (mac.isEmpty())
            continue;
        // Bridges, tunnels and container links have no device behind them.
        if (QFileInfo::exists(base + QStringLiteral("/device"))) {
            // The first match is kept, but the loop goes on because a physical device may follow a
            // virtual one.
            if (physical.isEmpty())
                physical = mac;
        } else if (other.isEmpty()) {
            other = mac;
        }
    }
    if (!physical.isEmpty())
        return physical;
    if (!other.isEmpty())
        return other;
    return QByteArray(kMacLength, '\0');
}

std::optional<QByteArray> MVCopyMacAddress()
{
    // Six zero bytes are a value too, so Qt's list is used only when the folder does not exist.
    if (auto mac = MVCopyMacAddressFromFolder(QStringLiteral("/sys/class/net")))
        return mac;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty())
        return std::nullopt;
    for (const QNetworkInterface& i : interfaces) {
        if (i.type() != QNetworkInterface::Ethernet || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        const QByteArray mac = parseMac(i.hardwareAddress());
        if (!mac.isEmpty())
            return mac;
    }
    return QByteArray(kMacLength, '\0');
}

std::optional<QString> MVCopySerial()
{
    // The first non-empty file wins. As the firmware serial may be readable by root only, the same
    // machine can give different values to different users.
    for (const char* path : {"/sys/class/dmi/id/product_serial", "/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QString value = readTrimmed(QString::fromLatin1(path));
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}
