// What tests read, or set, of a window controller; nothing in the program
// calls these.
#include "shell/ShellTestSeam.h"

#include <utility>

#include <QTimer>

#include "shell/BrowserController.h"
#include "shell/MainWindow.h"
#include "shell/WebView.h"

namespace tessal {
namespace qt {

// Each getter hands back a reference or pointer into the controller's own members, so it stays
// valid only while the controller lives.
bool ShellTestSeam::isErrorPageShown(const BrowserController& controller)
{
    return controller.errorPageShown;
}
const QUrl& ShellTestSeam::serverUrl(const BrowserController& controller)
{
    return controller.serverUrl;
}
const QString& ShellTestSeam::sessionId(const BrowserController& controller)
{
    return controller.sessionId;
}
const std::vector<QString>& ShellTestSeam::ipv4Addresses(const BrowserController& controller)
{
    return controller.ipv4Addresses;
}
const QString& ShellTestSeam::quitMessage(const BrowserController& controller)
{
    return controller.quitMessage;
}
const std::vector<QString>& ShellTestSeam::failedResources(const BrowserController& controller)
{
    return controller.failedResources;
}
const QUrl& ShellTestSeam::currentUrl(const BrowserController& controller)
{
    return controller.currentUrl;
}
bool ShellTestSeam::isStatusTimerActive(const BrowserController& controller)
{
    // False both when the controller has no status timer and when it has one that is not running.
    // The pointer is tested before isActive is called.
    return controller.statusTimer && controller.statusTimer->isActive();
}
// These take a non-const controller, so tests get mutable access to the managers and the bridge it
// holds.
ResourceManager& ShellTestSeam::resourceManager(BrowserController& controller)
{
    return controller.resourceManager;
}
HttpNetworkManager& ShellTestSeam::networkManager(BrowserController& controller)
{
    return controller.networkManager;
}
VpnWebBridge& ShellTestSeam::webBridge(BrowserController& controller)
{
    return controller.webBridge;
}
MainWindow* ShellTestSeam::mainWindow(const BrowserController& controller)
{
    return controller.mainWindow.data();
}
WebView* ShellTestSeam::webView(const BrowserController& controller)
{
    return controller.webView.data();
}

// The QuestionRow behind pageQuestions is assigned over rather than replaced by a new one, so
// every holder of that pointer sees the new clock at once.
void ShellTestSeam::setQuestionClock(BrowserController& controller, std::function<qint64()> clock)
{
    // In place: the window's pages share the row.
    *controller.pageQuestions = QuestionRow(std::move(clock));
}

} // namespace qt
} // namespace tessal
