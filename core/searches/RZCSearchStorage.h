#pragma once

#include "RZCSearchRequest.h"

#include <platform/Object.h>

#include <QList>
#include <QString>
#include <memory>

// Posted on the default centre after every change of the list (object: the
// storage, no user info).
inline const QString kRZCSearchStorageDidChangeNotification = QStringLiteral("RZCSearchStorageDidChange");

namespace qv {
template <typename T> class SharedInstance;
}

class RZCSearchStorage;
using RZCSearchStoragePtr = std::shared_ptr<RZCSearchStorage>;

// The searches imported from the My eBay saved searches, kept for the life
// of the process until the account manager's import copies them into the
// saved-search store; they are neither saved nor synchronised here.
//
// Main thread only: every member asserts it ("Must be on main thread").
class RZCSearchStorage : public qv::Object
{
public:
    // The one storage of the process, made on first use.
    static RZCSearchStoragePtr sharedRZCSearchStorage();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    RZCSearchStorage(const RZCSearchStorage&) = delete;
    RZCSearchStorage& operator=(const RZCSearchStorage&) = delete;

    // Appends the search (required: "Invalid parameter not satisfying:
    // nil != inSearch").
    void addSearch(const RZCSearchRequestPtr& search);
    // Removes every occurrence of the search (required).
    void deleteSearch(const RZCSearchRequestPtr& search);
    void clearAllSearches();
    // In the order of addition.
    QList<RZCSearchRequestPtr> allSearches() const;

    QString className() const override { return QStringLiteral("RZCSearchStorage"); }

private:
    RZCSearchStorage() = default;
    static qv::SharedInstance<RZCSearchStorage>& sharedInstanceSlot();
    void postDidChange();

    QList<RZCSearchRequestPtr> m_searches;
};
