// The calendar module's entry, looked up by CalendarStore::create() after it
// loads the module. The module takes the platform library's classes from the
// program that loads it.
#include "CalendarEdsModule.h"
#include "CalendarEdsStore.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT bool quorvaneOpenEdsCalendarStore(std::shared_ptr<qv::CalendarStore>* store, qv::Error* error)
{
    std::shared_ptr<qv::CalendarEdsStore> eds = qv::CalendarEdsStore::open(error);
    *store = eds;
    return bool(eds);
}
