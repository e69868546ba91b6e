// quorvane-demo-servers: the demo's loopback eBay, suggestion and cloud
// servers in one process. Prints one JSON line with the ports (and the
// suggestion server's certificate and the cloud's signing key), then serves
// until SIGTERM/SIGINT or until the process that started it is gone.
#include "DemoServers.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    const pid_t parent = ::getppid();
    // The kernel tells us when the parent goes; the check below covers a
    // parent that went before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    if (::pipe(g_stopPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    qv::demo::DemoServers servers;
    QString why;
    if (!servers.start(&why)) {
        std::fprintf(stderr, "quorvane-demo-servers: %s\n", qPrintable(why));
        return 1;
    }
    std::fprintf(stdout, "%s\n", servers.portsJSONLine().constData());
    std::fflush(stdout);

    // A while after start the rival outbids the demo user once, and the
    // program gets the push. QUORVANE_DEMO_RIVAL_AFTER gives the seconds
    // (0: never by itself; /demo/outbid still does it).
    bool ok = false;
    int rivalAfter = qEnvironmentVariableIntValue("QUORVANE_DEMO_RIVAL_AFTER", &ok);
    if (!ok)
        rivalAfter = 90;
    const auto rivalAt = std::chrono::steady_clock::now() + std::chrono::seconds(rivalAfter);
    bool rivalDone = rivalAfter <= 0;
    for (;;) {
        if (::getppid() != parent)
            break;
        pollfd fd{g_stopPipe[0], POLLIN, 0};
        if (::poll(&fd, 1, 500) > 0)
            break;
        if (!rivalDone && std::chrono::steady_clock::now() >= rivalAt) {
            rivalDone = true;
            servers.outbidDemoUser();
        }
    }
    servers.stop();
    return 0;
}
