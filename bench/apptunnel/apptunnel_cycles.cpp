// Application-tunnel open/close cycles in one session against the
// tunnelserver stand-in: the process's descriptors and threads, counted in
// /proc/self, must be where they were once the last server has gone.
//   bench_apptunnel_cycles [COUNT]      (default 1000)
// Prints the time per cycle and the counts; exits non-zero on a failed cycle
// or when anything grew.
#include <stdlib.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

#include "EventWait.h"
#include "foundation/m_system.h"
#include "tunnel/ResourceManager.h"
#include "tunnel/TunnelTestSeam.h"

namespace {

using tessal::test::entries;
using tessal::test::waitFor;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const std::string script = dir.filePath("script.txt").toStdString();
    std::ofstream(script)
        << "reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1&local_port0=3000\\n\n";
    ::setenv("TESSAL_TUNNELSERVER_SCRIPT", script.c_str(), 1);
    ::unsetenv("TESSAL_TUNNELSERVER_RECORD");
    tessal::qt::TunnelTestSeam::setReadinessPause(5);

    tessal::qt::ResourceManager rm;
    int connected = 0;
    QObject::connect(&rm, &tessal::qt::ResourceManager::tunnelConnected, [&](QString, int) { ++connected; });
    rm.setSession(QUrl("https://127.0.0.1:8443/"), "0123456789ABCDEF0123456789ABCDEF");
    auto settled = [](int fds, int threads) {
        return waitFor([] { return ::waitpid(-1, nullptr, WNOHANG) == -1; }, 10000) &&
               waitFor([&] { return entries("/proc/self/task") <= threads && entries("/proc/self/fd") <= fds; }, 10000);
    };
    auto cycle = [&] {
        const int before = connected;
        return rm.attachResource("res", ResourceType::app_tunnel, "") == 0 &&
               waitFor([&] { return connected > before; }, 15000) && !rm.closeAll() &&
               waitFor([&] { return rm.isEmpty(); }, 15000);
    };
    // The first cycle makes what lives as long as the session (the reactor).
    if (!cycle() || !settled(1 << 20, 1 << 20)) {
        std::fprintf(stderr, "the first cycle failed\n");
        return 1;
    }
    const int fds = entries("/proc/self/fd");
    const int threads = entries("/proc/self/task");
    const long long start = monotonicMs();
    for (int i = 0; i < count; ++i) {
        if (!cycle()) {
            std::fprintf(stderr, "cycle %d failed\n", i + 1);
            return 1;
        }
    }
    const long long elapsed = monotonicMs() - start;
    const bool flat = settled(fds, threads);
    std::printf("%d cycles, %.1f ms each; descriptors %d -> %d, threads %d -> %d\n", count,
                count > 0 ? static_cast<double>(elapsed) / count : 0.0, fds, entries("/proc/self/fd"), threads,
                entries("/proc/self/task"));
    return flat ? 0 : 1;
}
