#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace qv::fuzz {

namespace {

// libFuzzer reads its flags after LLVMFuzzerInitialize, so one added here
// counts as if given.
void closeTargetStderr(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0)
            return;
    }
    static std::vector<char*> arguments;
    static char flag[] = "-close_fd_mask=2";
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(flag);
    arguments.push_back(nullptr);
    *argc = int(arguments.size()) - 1;
    *argv = arguments.data();
}

} // namespace

void prepareProcess(int* argc, char*** argv)
{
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
    if (!qEnvironmentVariableIsSet("QV_FUZZ_REPLAY"))
        closeTargetStderr(argc, argv);
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
}

} // namespace qv::fuzz
