#include "shell/WindowActivation.h"

#include "shell/DBusInterface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tessal {
namespace qt {

namespace {

// Hands the token to the first window shown, then goes.
class FirstWindowActivation final : public QObject
{
public:
    explicit FirstWindowActivation(const QString& token) : QObject(QCoreApplication::instance()), token(token)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            return false;
        // The Wayland platform reads the token when the window asks to be
        // activated, and forgets it then; the window can ask once it is
        // mapped, after this event.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] {
            if (window && window->isVisible())
                window->activateWindow();
        });
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    const QString token;
};

QPointer<FirstWindowActivation> g_pending;

} // namespace

void nameWindowsAfterDesktopEntry()
{
    // A bus-activatable entry is named after the bus name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDBusServiceName));
    // The X11 platform names the class instance from this (ICCCM), else
    // after the executable, which is the older, hidden entry's name.
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", kDBusServiceName);
}

void handStartupIdToToolkit(const std::string& startupId)
{
    if (!startupId.empty())
        qputenv("DESKTOP_STARTUP_ID", QByteArray::fromStdString(startupId));
}

void takeActivationToken(const QString& token)
{
    if (token.isEmpty() || QCoreApplication::instance() == nullptr)
        return;
    // The latest link's opener is the one waiting for a window.
    delete g_pending.data();
    g_pending = new FirstWindowActivation(token);
}

} // namespace qt
} // namespace tessal
