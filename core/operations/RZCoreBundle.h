#pragma once

#include <MVKit/MVBundle.h>

#include <optional>

// The core's resources: the folder "RZCoreResources.bundle" among the
// program's resources (core/resources in the source tree); none when it is
// missing. Safe on any thread.
std::optional<MVBundle> RZCoreBundle();

// Registers the program's default settings in the standard user defaults:
// "localized_defaults.plist", then "defaults.plist" (its values win) from the
// bundle's resources. Our own files: a missing or unreadable one is a
// programming error (assertion "Could not register the default settings of
// <file>"). The application calls it once at launch, before anything reads a
// setting.
void RZCRegisterDefaultSettings(const MVBundle& bundle = MVBundle::mainBundle());
