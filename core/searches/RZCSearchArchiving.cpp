/*
 * Registers the saved-search classes with both unarchivers, once per process.
 */
#include "RZCSearchArchiving.h"

#include "RZCConditionFilter.h"
#include "RZCSearchFilter.h"
#include "RZCSearchRequest.h"

#include <MVKit/MVJSONUnarchiver.h>
#include <platform/KeyedArchiver.h>

#include <mutex>

void RZCRegisterSearchArchiveClasses()
{
    static std::once_flag once;
    // A thread that calls during the first run waits here, so the classes are registered whenever
    // this function returns.
    std::call_once(once, [] {
        const std::pair<QString, qv::CodingFactory> classes[] = {
            {RZCSearchRequest::staticClassName(), &RZCSearchRequest::initWithCoder},
            {RZCSearchFilter::staticClassName(), &RZCSearchFilter::initWithCoder},
            {RZCAdvancedSearchFilter::staticClassName(), &RZCAdvancedSearchFilter::initWithCoder},
            {RZCConditionFilter::staticClassName(), &RZCConditionFilter::initWithCoder},
        };
        for (const auto& [name, factory] : classes) {
            qv::KeyedUnarchiver::registerClass(name, factory);
            MVJSONUnarchiver::registerClass(name, factory);
        }
        // This works because RZCAdvancedSearchFilter::initWithCoder reads the plain keys before it
        // looks for its own packed number.
        qv::KeyedUnarchiver::setDefaultClass(RZCAdvancedSearchFilter::staticClassName(),
                                             RZCSearchFilter::staticClassName());
    });
}
