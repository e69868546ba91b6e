#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The 6-byte hardware address of the primary Ethernet interface: the first
// (by name) non-loopback Ethernet interface in /sys/class/net, physical
// devices before virtual ones; QNetworkInterface where sysfs is missing.
// 6 zero bytes when there is no such interface; none when neither source
// can be read.
std::optional<QByteArray> MVCopyMacAddress();
// The same over another folder laid out like /sys/class/net (no fallback).
std::optional<QByteArray> MVCopyMacAddressFromFolder(const QString& sysClassNet);

// The machine's serial number where the system shows it to the user:
// the firmware's product serial (/sys/class/dmi/id/product_serial, often
// readable by root only), else the machine ID (/etc/machine-id); none when
// neither can be read.
std::optional<QString> MVCopySerial();
