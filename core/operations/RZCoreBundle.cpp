/*
 * Locates the core's resource bundle inside the main bundle and registers the program's two files
 * of default settings, one after the other, asserting that each was accepted.
 */
#include "RZCoreBundle.h"

#include <platform/Assert.h>
#include <platform/UserDefaults.h>

std::optional<MVBundle> RZCoreBundle()
{
    const QString path =
        MVBundle::mainBundle().pathForResource(QStringLiteral("RZCoreResources"), QStringLiteral("bundle"));
    if (path.isEmpty())
        return std::nullopt;
    return MVBundle::bundleWithPath(path);
}

void RZCRegisterDefaultSettings(const MVBundle& bundle)
{
    for (const char* name : {"localized_defaults", "defaults"}) {
        const QString file = QString::fromLatin1(name) + QStringLiteral(".plist");
        const QString path = bundle.pathForResource(QString::fromLatin1(name), QStringLiteral("plist"));
        qv::Error error;
        // A missing path skips the registration and leaves the error unset, so the assertion text
        // ends after the file name. A failed registration that sets an error adds ": " and its
        // description.
        const bool registered =
            !path.isEmpty() && qv::UserDefaults::standard().registerDefaultsFromFile(path, &error);
        QV_ASSERT_TEXT(registered, QStringLiteral("Could not register the default settings of %1%2")
                                       .arg(file, error ? QStringLiteral(": ") + error.localizedDescription()
                                                        : QString()));
    }
}
