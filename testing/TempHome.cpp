/*
 * Moves the process into a temporary home for the lifetime of one object. The constructor saves
 * the variables in m_saved, creates the folders and sets the new paths; the destructor resets what
 * was loaded and then restores the saved values. The environment belongs to the whole process, so
 * two such objects must end in reverse order.
 */
#include "TempHome.h"

#include <QDir>
#include <platform/DamagedFiles.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>

namespace qv::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    // An unset variable is saved as a null array, one set to nothing as an empty one; the
    // destructor unsets the first and sets the second.
    for (const char* v : kVariables)
        m_saved[v] = qgetenv(v);
    const QString base = m_dir.path();
    QDir(base).mkpath(QStringLiteral(".local/share"));
    QDir(base).mkpath(QStringLiteral(".config"));
    QDir(base).mkpath(QStringLiteral(".cache"));
    QDir(base).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", base.toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (base + QStringLiteral("/runtime")).toUtf8());
    UserDefaults::resetStandard();
}

// The folder still exists throughout this body, as m_dir removes it only when the members are
// destroyed.
TempHome::~TempHome()
{
    // A secrets load of this home ends before its settings go.
    SecretSettings::reset();
    UserDefaults::resetStandard();
    // Files set aside in this home are no later test's to tell of.
    takeDamagedFiles();
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QString TempHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString TempHome::configHome() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TempHome::cacheHome() const
{
    return m_dir.path() + QStringLiteral("/.cache");
}

} // namespace qv::test
