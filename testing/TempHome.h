#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace qv::test {

// A private home for one test: HOME and the XDG data, config, cache and
// runtime folders point into a temporary folder that is removed afterwards.
// The standard user defaults are re-read from the new home.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString configHome() const; // $XDG_CONFIG_HOME
    QString cacheHome() const;  // $XDG_CACHE_HOME

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, QByteArray> m_saved;
};

// Fixture base for tests that touch files or settings.
class HomeTest : public ::testing::Test
{
protected:
    TempHome home;
};

} // namespace qv::test
