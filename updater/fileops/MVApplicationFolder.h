#pragma once

#include <QString>

// The installed application is one folder named after the bundle name,
// "Quorvane", holding its programs and its signature:
//   bin/quorvane, bin/quorvane-installer-service,
//   libexec/quorvane-update-helper, .signature/
// The Debian package puts the same layout under /usr, where the package
// manager, not the updater, replaces it.
namespace MVApplicationFolder {

inline const QString kName = QStringLiteral("Quorvane");
inline const QString kExecutable = QStringLiteral("bin/quorvane");
inline const QString kServiceExecutable = QStringLiteral("bin/quorvane-installer-service");
inline const QString kHelperExecutable = QStringLiteral("libexec/quorvane-update-helper");
inline const QString kSignatureFolder = QStringLiteral(".signature");

// The folder two above the running program (bin/<program>).
QString runningFolder();
// The folder two above the given program path.
QString folderOfExecutable(const QString& executablePath);
// <folder>/<relative>
QString pathIn(const QString& folder, const QString& relative);
// True for the folder the Debian package installs into (/usr, followed
// through links): the package manager updates it.
bool isPackageManaged(const QString& folder);
// True for a one-folder install the updater may replace: an existing folder
// named kName holding kExecutable.
bool isApplicationFolder(const QString& folder);

} // namespace MVApplicationFolder
