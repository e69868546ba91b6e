/*
 * Readies a fuzzing process: home and XDG folders move into a temporary directory, default flags
 * join the command line unless inputs are being replayed, and a Qt application object is created
 * last, so it sees both changes.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace qv::fuzz {

namespace {

// libFuzzer reads its flags after LLVMFuzzerInitialize, so one added here
// counts as if given; a flag the command line gives is not added.
void addFlags(int* argc, char*** argv, const std::vector<const char*>& flags)
{
    // Static because argv points into these two vectors after the return.
    static std::vector<std::string> added;
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    for (const char* flag : flags) {
        const char* equals = std::strchr(flag, '=');
        // The compared prefix includes the '=': for "-close_fd_mask=2" it is 15 characters, so a
        // given "-close_fd_mask=0" keeps the default out.
        const size_t name = equals ? size_t(equals - flag + 1) : std::strlen(flag);
        bool given = false;
        for (int i = 1; i < *argc; ++i)
            given = given || std::strncmp((*argv)[i], flag, name) == 0;
        if (!given)
            added.emplace_back(flag);
    }
    // Pointers are taken only once the list is complete, as growing it could move the strings.
    for (std::string& flag : added)
        arguments.push_back(flag.data());
    // The closing null ends argv but isn't counted in argc.
    arguments.push_back(nullptr);
    *argc = int(arguments.size()) - 1;
    *argv = arguments.data();
}

} // namespace

void prepareProcess(int* argc, char*** argv, std::initializer_list<const char*> defaultFlags)
{
    // Static, so the folder lasts until the process exits normally.
    static QTemporaryDir home;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char* sub : {"config", "data", "cache", "runtime"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("QV_TESTING", "1");
    // Before the application object, which keeps the arguments it is given.
    if (!qEnvironmentVariableIsSet("QV_FUZZ_REPLAY")) {
        std::vector<const char*> flags{"-close_fd_mask=2"};
        flags.insert(flags.end(), defaultFlags.begin(), defaultFlags.end());
        addFlags(argc, argv, flags);
    }
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
}

} // namespace qv::fuzz
