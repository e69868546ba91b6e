#pragma once

// Makes the saved-search classes readable from archives: RZCSearchRequest,
// RZCSearchFilter, RZCAdvancedSearchFilter and RZCConditionFilter join the
// keyed archives' class registry, with the process-wide rule that an object
// archived as "RZCSearchFilter" is read as an RZCAdvancedSearchFilter, and
// the same four join the allow-list of the cloud's JSON archive, which has
// no such rule (a plain filter stays plain there).
//
// Launch calls it before the saved-search store loads; the copies made
// through keyed archives call it too. Safe to call any number of times, from
// any thread.
void RZCRegisterSearchArchiveClasses();
