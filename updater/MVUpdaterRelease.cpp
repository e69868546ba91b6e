/*
 * Makes a release record from an application bundle and orders releases by build or by minimum
 * system. The two comparisons run in opposite directions: a smaller build on this side answers
 * Descending, while a smaller minimum system on this side answers Ascending. Code that sorts or
 * tests with one cannot be switched to the other without turning its condition round.
 */
#include "MVUpdaterRelease.h"

#include "MVUpdaterPreferencesManager.h"

#include <MVKit/MVBundle.h>
#include <updater/fileops/MVCodeSignature.h>

MVUpdaterReleasePtr MVUpdaterRelease::mainBundleRelease()
{
    return releaseFromBundle(MVUpdaterPreferencesManager::bundle());
}

MVUpdaterReleasePtr MVUpdaterRelease::releaseFromBundle(const MVBundle& bundle)
{
    auto r = std::make_shared<MVUpdaterRelease>();
    r->versionString = bundle.versionString();
    r->bundleVersion = bundle.bundleVersion();
    r->applicationName = bundle.bundleDisplayName();
    // Must follow the three assignments above, since the title is put together from them.
    r->generateTitle();
    return r;
}

void MVUpdaterRelease::generateTitle()
{
    if (!bundleVersion.isEmpty())
        title = QStringLiteral("%1 %2 (%3)").arg(applicationName, versionString, bundleVersion);
    else
        title = QStringLiteral("%1 %2").arg(applicationName, versionString);
}

QString MVUpdaterRelease::description() const
{
    return QStringLiteral("%1 (date: %2)")
        .arg(title, date.isValid() ? date.toString(Qt::ISODate) : QStringLiteral("(null)"));
}

qint64 MVUpdaterRelease::buildNumber(const QString& text)
{
    // The rule the installer's downgrade check reads signed builds by.
    return MVCodeSignature::buildNumber(text);
}

MVUpdaterRelease::Order MVUpdaterRelease::compareByBundleVersion(const MVUpdaterRelease& other) const
{
    // Builds are compared as numbers: 9 is below 10, though as text it would sort after it.
    const qint64 mine = buildNumber(bundleVersion);
    const qint64 theirs = buildNumber(other.bundleVersion);
    if (theirs < mine)
        return Order::Ascending;
    if (theirs > mine)
        return Order::Descending;
    return Order::Same;
}

MVUpdaterRelease::Order MVUpdaterRelease::compareByMinSystemVersion(const MVUpdaterRelease& other) const
{
    const MVOperatingSystemVersion& a = minSystemVersion;
    const MVOperatingSystemVersion& b = other.minSystemVersion;
    auto cmp = [](qint64 x, qint64 y) {
        return x < y ? Order::Ascending : x > y ? Order::Descending : Order::Same;
    };
    // The first differing part decides: 10.9.5 against 10.13.0 compares 9 with 13 and answers
    // Ascending, whatever the patch numbers.
    if (a.majorVersion != b.majorVersion)
        return cmp(a.majorVersion, b.majorVersion);
    if (a.minorVersion != b.minorVersion)
        return cmp(a.minorVersion, b.minorVersion);
    return cmp(a.patchVersion, b.patchVersion);
}
