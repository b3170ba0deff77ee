#include "dialogs/Notification.h"

#include "dialogs/QuitRequest.h"
#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"
#include "foundation/m_system.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QScreen>

namespace tessal {
namespace qt {

namespace {

Notification* g_trayIcon = nullptr;

constexpr const char* kLogFile = "Notification";
// A notice waits for the service at most this long: the first launch that
// fails shows its notice and ends at once, so it is sent before that.
constexpr int kServiceReplyMs = 5000;

QDBusMessage notificationsCall(const char* method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(method));
}

// The icon names of the freedesktop icon theme for the tray's three icons.
QString themeIconName(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Information: return QStringLiteral("dialog-information");
    case QSystemTrayIcon::Warning: return QStringLiteral("dialog-warning");
    case QSystemTrayIcon::Critical: return QStringLiteral("dialog-error");
    case QSystemTrayIcon::NoIcon: break;
    }
    return QString();
}

// The repeat interval is a span, not a date: a step of the wall clock must
// not hold a balloon back or let it repeat.
std::int64_t systemSeconds()
{
    return monotonicMs() / 1000;
}

} // namespace

Notification::Notification(std::int64_t repeatInterval, QObject* parent, Clock clock)
    : QSystemTrayIcon(parent), repeatInterval(repeatInterval), clock(clock ? std::move(clock) : Clock(systemSeconds))
{}

Notification::~Notification()
{
    if (g_trayIcon == this)
        g_trayIcon = nullptr;
    // The toolkit keeps only a guarded pointer to the menu.
    setContextMenu(nullptr);
}

void Notification::setOwnedContextMenu(std::unique_ptr<QMenu> newMenu)
{
    setContextMenu(newMenu.get());
    menu = std::move(newMenu);
}

bool Notification::canShowMessages() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

void Notification::showBalloon(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                               int msecs)
{
    QSystemTrayIcon::showMessage(title, message, icon, msecs);
}

bool Notification::notifyDesktop(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                                 int msecs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const char* const where = __PRETTY_FUNCTION__;
    auto notShown = [where](const QDBusMessage& reply) {
        ULOG_ERROR(kLogFile, where,
                   makeArgFormat("Message not shown: no system tray, and the notification service did not "
                                 "answer (%1)",
                                 reply.errorName()));
        return false;
    };
    if (serviceTakesMarkup < 0) {
        const QDBusMessage reply = bus.call(notificationsCall("GetCapabilities"), QDBus::Block, kServiceReplyMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return notShown(reply);
        serviceTakesMarkup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup")) ? 1 : 0;
    }
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    QDBusMessage call = notificationsCall("Notify");
    // A service that reads markup would take a URL's "&" for its own.
    call << QCoreApplication::applicationName() << 0u << themeIconName(icon) << title
         << (serviceTakesMarkup > 0 ? message.toHtmlEscaped() : message) << QStringList() << hints << msecs;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kServiceReplyMs);
    return reply.type() == QDBusMessage::ReplyMessage || notShown(reply);
}

void Notification::showMessage(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                               int msecs)
{
    if (message.isEmpty())
        return;
    const std::int64_t now = clock();
    if (message == lastMessage && title == lastTitle && now - lastShown <= repeatInterval)
        return;
    if (canShowMessages())
        showBalloon(title, message, icon, msecs);
    else if (!notifyDesktop(title, message, icon, msecs))
        return;
    lastTitle = title;
    lastMessage = message;
    lastShown = now;
}

void Notification::showError(const QString& message, const QString& title, int msecs)
{
    showMessage(title.isEmpty() ? QCoreApplication::applicationName() + QObject::tr(" - Error") : title, message,
                QSystemTrayIcon::Critical, msecs);
}

void Notification::showWarning(const QString& message, const QString& title, int msecs)
{
    showMessage(title.isEmpty() ? QCoreApplication::applicationName() + QObject::tr(" - Warning") : title, message,
                QSystemTrayIcon::Warning, msecs);
}

void Notification::showInformation(const QString& message, const QString& title, int msecs)
{
    showMessage(title.isEmpty() ? QCoreApplication::applicationName() + QObject::tr(" - Information") : title, message,
                QSystemTrayIcon::Information, msecs);
}

void Notification::CatchQuit()
{
    // The application object closes what is open and ends the process.
    QuitRequest::instance().request();
}

Notification* ShowTrayIcon(QObject* /*window*/, int interval)
{
    if (g_trayIcon != nullptr)
        return g_trayIcon;

    g_trayIcon = new Notification(interval, QCoreApplication::instance());

    auto menu = std::make_unique<QMenu>();
    QAction* quit = menu->addAction(QObject::tr("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(quit, SIGNAL(triggered()), g_trayIcon, SLOT(CatchQuit()));
    g_trayIcon->setOwnedContextMenu(std::move(menu));

    QString iconName = QStringLiteral(":TrayIcon");
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr && screen->devicePixelRatio() >= 2.0)
        iconName += QStringLiteral("@2x");
    // As a PNG by name: read by its file name, a resource without a suffix
    // has the MIME database and every image plugin probe its content.
    g_trayIcon->setIcon(QIcon(QPixmap(iconName, "png")));
    g_trayIcon->show();
    return g_trayIcon;
}

} // namespace qt
} // namespace tessal
