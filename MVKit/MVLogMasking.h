#pragma once

#include <QByteArray>
#include <QString>

// Text for the traffic logs with the values of every field whose name
// contains "token" (any case) replaced by MVLogMaskedValue: JSON members
// (at any depth), XML elements and form or query fields. Tokens must never
// reach a log.
inline const QString MVLogMaskedValue = QStringLiteral("(masked)");

QString MVMaskTokensForLog(const QByteArray& text);
QString MVMaskTokensForLog(const QString& text);
