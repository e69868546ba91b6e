#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Runs the update helper with administrator rights, blocks until it ends and
// answers its exit status. 126 and 127 mean the rights were refused (the
// prompt cancelled, no authentication agent, no polkit).
using MVElevationRunner = std::function<int(const QStringList& helperArguments)>;

inline constexpr int kMVElevationRefused = 126;

// polkit's pkexec with the helper at that path and an argument list (no
// shell, no environment of ours). A helper that anyone but root could change
// is never run with rights: the answer is then 126. Run as root already, the
// helper is started directly.
MVElevationRunner MVPolkitElevationRunner(const QString& helperPath);

// True when only root can change the file and every folder above it.
bool MVIsRootOwnedPath(const QString& path);

// Runs a program with an argument list and waits for that child alone;
// answers its exit status, 127 when it could not start, 128 + the signal
// when one ended it.
int MVRunProgram(const QString& program, const QStringList& arguments);
