#pragma once

#include <QtGlobal>
#include <memory>

class QString;
class RZSoundEffect;

// The sound module (lib/quorvane/quorvane-sound.so, app/sound), which links
// Qt Multimedia: its entry, defined in app/sound/DesktopSoundEffect.cpp and
// looked up by RZCSoundPlayer at the first sound.
inline constexpr const char* kRZSoundModule = "quorvane-sound.so";

// A new, unloaded sound for the file at *path in *effect: the Qt player for
// the file's kind. Main thread.
extern "C" Q_DECL_EXPORT void quorvaneMakeDesktopSoundEffect(const QString* path,
                                                             std::unique_ptr<RZSoundEffect>* effect);
