#pragma once

#include "RZCSynchable.h"

#include <QDateTime>

// Shared by the merge rules' sources.
namespace RZCSynchMergerSupport {

// The record's time, or the distant past (logged, naming the side) when it
// has none.
QDateTime comparableTimestamp(const RZCSynchablePtr& synchable, const char* side);
// Milliseconds from the moment to now on the platform clock (an invalid
// moment counts as the distant past).
qint64 ageInMSecs(const QDateTime& timestamp);

} // namespace RZCSynchMergerSupport
