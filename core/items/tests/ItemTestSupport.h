#pragma once

#include <core/items/RZCItem.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestItemServices.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <optional>

namespace qv::test {

// Item tests: the core fixture with a clock that stands still at
// 2026-03-01 12:00 UTC, dates shown in Berlin's zone, an English (US)
// locale, and the watch-list and favourites doubles installed.
class ItemTest : public CoreTest
{
protected:
    void SetUp() override
    {
        m_savedTZ = qgetenv("TZ");
        m_hadTZ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        m_savedLocale = QLocale();
        useLocale("en_US");
        CoreTest::SetUp();
    }
    void TearDown() override
    {
        CoreTest::TearDown();
        QLocale::setDefault(m_savedLocale);
        if (m_hadTZ)
            qputenv("TZ", m_savedTZ);
        else
            qunsetenv("TZ");
    }

    static void useLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }

    // The moment the clock shows, moved by seconds.
    QDateTime inSeconds(double seconds) const { return clock.now().addMSecs(qint64(seconds * 1000)); }

    static RZCItemPtr makeItem() { return std::make_shared<RZCItem>(); }

    TestClock clock;
    ScopedItemServices services;

private:
    QByteArray m_savedTZ;
    bool m_hadTZ = false;
    QLocale m_savedLocale;
};

// A translator for a few English keys, installed for its lifetime.
class ScopedTranslation : public QTranslator
{
public:
    explicit ScopedTranslation(QHash<QString, QString> texts) : m_texts(std::move(texts))
    {
        QCoreApplication::installTranslator(this);
    }
    ~ScopedTranslation() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char*, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        return m_texts.value(QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> m_texts;
};

} // namespace qv::test
