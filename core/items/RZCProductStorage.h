#pragma once

#include <platform/Object.h>

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

// Posted on the main thread (not waited for) after every stored
// description; object: an RZCProductIDObject with the product ID.
inline const QString kRZCProductStorageDidChange = QStringLiteral("RZCProductStorageDidChange");

// The notification's object: the product ID the description belongs to.
class RZCProductIDObject : public qv::Object
{
public:
    explicit RZCProductIDObject(QString productID) : m_productID(std::move(productID)) {}
    const QString& productID() const { return m_productID; }
    QString description() const override { return m_productID; }

private:
    QString m_productID;
};

class RZCProductStorage;
using RZCProductStoragePtr = std::shared_ptr<RZCProductStorage>;

// Product descriptions by site and product ID, held in memory for the run:
// the first table cell of the product's details page, fetched once per site
// and product through the operation manager's FindProducts call. The item
// display values read them; the detail pane asks for the download and
// redraws on kRZCProductStorageDidChange.
//
// Any thread: every access to the map takes the storage's lock; pages are
// cleaned up outside it.
class RZCProductStorage
{
public:
    // The one storage, made on first use (thread-safe).
    static RZCProductStoragePtr sharedRZCProductStorage();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    RZCProductStorage() = default;
    RZCProductStorage(const RZCProductStorage&) = delete;
    RZCProductStorage& operator=(const RZCProductStorage&) = delete;

    // "<site ID>-<product ID>", the site as a decimal number.
    static QString keyForProductID(const QString& productID, qint64 siteID);

    // Null when none is held; "" is a held description.
    QString descriptionForProductWithID(const QString& productID, qint64 siteID) const;
    bool hasDescriptionForProductWithID(const QString& productID, qint64 siteID) const;
    // Queues the look-up through the shared operation manager unless a
    // description is held (the manager runs one look-up per product and
    // site at a time).
    void downloadDescriptionForProductWithID(const QString& productID, qint64 siteID);
    // Stores the inner description of the page under the product and site,
    // replacing an earlier one, and announces it. Nothing for an empty
    // product ID.
    void setDescription(const QString& pageText, const QString& productID, qint64 siteID);

    // The markup of the first cell at html/body/table/tr/td of the page, the
    // cell element included, after HTML clean-up, written as XHTML (XML that
    // HTML parsers read the same way); "" when the page does not
    // parse or has no such cell. The page is parsed without network access
    // and without expanding entities; script elements, event-handler
    // attributes and "javascript:" links are removed from the cell, since
    // the text comes from outside and is shown in the detail pane.
    static QString innerDescriptionFromEBayDescription(const QString& pageText);

    QHash<QString, QString> productDescriptions() const;
    void setProductDescriptions(const QHash<QString, QString>& descriptions);

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_productDescriptions;
};
