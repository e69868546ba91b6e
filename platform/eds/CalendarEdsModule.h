#pragma once

#include <QtGlobal>
#include <memory>

namespace qv {
class CalendarStore;
class Error;
} // namespace qv

// The desktop calendar module (lib/quorvane/quorvane-calendar-eds.so), which
// links libecal: its entry, defined in CalendarEdsModule.cpp and looked up by
// CalendarStore::openDesktopStore().
inline constexpr const char* kQuorvaneCalendarEdsModule = "quorvane-calendar-eds.so";

// The Evolution Data Server store in *store; false (with the error) when it
// cannot be opened.
extern "C" Q_DECL_EXPORT bool quorvaneOpenEdsCalendarStore(std::shared_ptr<qv::CalendarStore>* store,
                                                          qv::Error* error);
