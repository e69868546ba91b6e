#include "ProgramModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>

namespace qv {

namespace {

struct Loaded
{
    std::unique_ptr<QLibrary> library; // null when loading failed
    QString failure;
};

std::mutex g_mutex;

std::map<QString, Loaded>& modules()
{
    static std::map<QString, Loaded> loaded;
    return loaded;
}

// lib/quorvane beside the program's bin folder (the build tree and an
// installed tree alike), the Debian package's folder under the
// architecture's lib, or beside the program itself. Programs of the build
// tree elsewhere in it (the tests) take the build's.
QStringList candidatePaths(const QString& name)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir here = QFileInfo(self).absoluteDir();
    QStringList candidates{here.absoluteFilePath(QStringLiteral("../lib/quorvane/") + name),
                           here.absoluteFilePath(name)};
#ifdef QV_PACKAGE_MODULE_DIR
    candidates.insert(1, here.absoluteFilePath(QStringLiteral("../" QV_PACKAGE_MODULE_DIR "/") + name));
#endif
#ifdef QV_BUILD_TREE
    const QString tree = QDir(QStringLiteral(QV_BUILD_TREE)).canonicalPath();
    if (!tree.isEmpty() && self.startsWith(tree + QLatin1Char('/')))
        candidates.append(tree + QStringLiteral("/lib/quorvane/") + name);
#endif
    return candidates;
}

Loaded load(const QString& name)
{
    const QStringList candidates = candidatePaths(name);
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        auto library = std::make_unique<QLibrary>(path);
        // Every symbol now: a module the program cannot serve fails here,
        // not at some later call.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load())
            return {nullptr, library->errorString()};
        return {std::move(library), QString()};
    }
    return {nullptr, QStringLiteral("no %1 in %2").arg(name, candidates.join(QStringLiteral(", ")))};
}

} // namespace

QFunctionPointer ProgramModule::resolve(const char* module, const char* symbol, QString* why)
{
    const QString name = QString::fromLatin1(module);
    std::lock_guard lock(g_mutex);
    auto it = modules().find(name);
    if (it == modules().end())
        it = modules().emplace(name, load(name)).first;
    QString failure = it->second.failure;
    QFunctionPointer function = nullptr;
    if (it->second.library) {
        function = it->second.library->resolve(symbol);
        if (!function)
            failure = QStringLiteral("%1 has no entry %2").arg(it->second.library->fileName(), QLatin1String(symbol));
    }
    if (!function && why)
        *why = failure;
    return function;
}

bool ProgramModule::isLoaded(const char* module)
{
    std::lock_guard lock(g_mutex);
    const auto it = modules().find(QString::fromLatin1(module));
    return it != modules().end() && it->second.library;
}

} // namespace qv
