// tessalvpn: the process entry. Prepares the process, claims the single
// instance (or hands the URL to the one that runs), dispatches the command
// line and runs the event loop.

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "foundation/LogSettings.h"
#include "foundation/m_system.h"
#include "session/TrustedSiteList.h"
#include "shell/ActivationOpen.h"
#include "shell/BrowserPreferencesCleanup.h"
#include "shell/CustomQApplication.h"
#include "shell/DBusInterface.h"
#include "shell/DisplayPlatform.h"
#include "shell/LinuxService.h"
#include "shell/PrivateArguments.h"
#include "shell/SingleInstance.h"
#include "shell/WindowActivation.h"

// Run by the loader once it has mapped the libraries and before any of their
// initialisers (Qt's, the web engine's): the launch URL's secrets leave argv
// before those run, not after.
using EarlyStart = void (*)(int, char**, char**);
static const EarlyStart g_takeArguments __attribute__((section(".preinit_array"), used)) =
    &tessal::qt::PrivateArguments::takeEarly;

int main(int argc, char** argv)
{
    using namespace tessal::qt;

    // Everything reads this copy, taken before the libraries started.
    PrivateArguments arguments(argc, argv);
    // Before the brief hold of the bus name: a signal then takes the quit
    // road once the application runs, instead of ending the process at once.
    if (!catchTerminationSignals())
        unblockTerminationSignals();
    preloadOpenSslLibraries();
    ::umask(077);
    setupLogs("/.TessalNetworks/vpn.log", "vpn");

    // Started by the bus for a link: the link is this process's launch URL,
    // and the display may have to be looked for.
    std::unique_ptr<ActivationOpen> activation;
    std::string activationUrl;
    std::vector<char*> launchArgv(arguments.argv(), arguments.argv() + arguments.argc());
    if (arguments.argc() < 2 && sessionBusAnswers()) {
        activation = std::make_unique<ActivationOpen>();
        if (!activation->findDisplay())
            return 1;
        activationUrl = activation->url();
        if (!activationUrl.empty())
            launchArgv.push_back(activationUrl.data());
    }
    const int launchArgc = static_cast<int>(launchArgv.size());
    launchArgv.push_back(nullptr);

    // What the children get: the display found above, nothing the toolkit
    // or the web engine adds later.
    rememberStartEnvironment();
    keepToolkitFoldersOwn();
    nameWindowsAfterDesktopEntry();
    if (activation)
        handStartupIdToToolkit(activation->startupId());

    const CString home = getHomeFolder();
    if (home.IsEmpty()) {
        // Log, settings and trusted sites all live in the home folder.
        std::fputs("No home folder: set HOME\n", stderr);
        return 1;
    }

    // Named before the application object, so that a box shown while it is
    // built carries the name too.
    QCoreApplication::setApplicationName(QStringLiteral("Tessal VPN"));
    // The web engine shares its GL contexts with the widgets; asked before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DisplayPlatform display(launchArgc, launchArgv.data());
    DisplayPlatform::beforeNoDisplayExit([]() { ActivationOpen::refuseHeld("No display could be opened"); });
    auto app = std::make_unique<CustomQApplication>(display.argc(), display.argv());
    display.opened();
    if (activation)
        takeActivationToken(QString::fromStdString(activation->activationToken()));
    QCoreApplication::setApplicationName(QStringLiteral("Tessal VPN"));
    app->closeOnTerminationSignals();

    // The cleanup serves no launch and needs no session bus, nor the
    // trusted-site list: it neither reads nor rewrites it.
    if (isCleanupCommandLine(QCoreApplication::arguments()))
        return dispatchCommandLine(*app).second;

    // Before the bus name is ours: a launch may arrive through it at once.
    // The list itself is read by the first session that asks.
    const CString folder = home + "/.TessalNetworks";
    tessal::sl::TrustedSiteList::SetLocation(folder, "trusted_sites.xml");

    // The other links the bus held go the same road, after the launch URL.
    if (activation)
        setLaunchesToHandOver(activation->launches());
    int handOverExitCode = 0;
    if (!setupDBusService(*app, handOverExitCode)) {
        if (activation)
            activation->answer(handOverExitCode == 0, "Nobody took the launch request");
        return handOverExitCode;
    }

    // The launch is this instance's now; answered before it runs, as every
    // launch handed over is, since it may ask the user first.
    if (activation)
        activation->answer(true);
    runLaunchesLeft(*app);
    // Unless its launch went to an instance that has quit since.
    const auto [handled, exitCode] =
        commandLineLaunchHandedOver() ? std::pair<bool, int>{false, 0} : dispatchCommandLine(*app);
    // A launch handed over while the command line's own one was refused
    // keeps the process serving; the links carried with it run first.
    if (handled && app->sessionManager.SessionCount() == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (handled && app->sessionManager.SessionCount() == 0) {
        stopTakingLaunches();
        return exitCode;
    }
    return app->runEventLoop();
}
