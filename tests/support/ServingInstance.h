#pragma once
// When a client serves the session bus name. A client started without a link
// holds the name for a moment first, to take the links the bus may keep for
// it: the name alone does not tell.

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "EventWait.h"

namespace tessal {
namespace test {

// True once the process has the toolkit's bus connection (made only after
// the brief hold) and the name's owner answers on the client's object; false
// after ms. The hold answers the same calls, so the answer alone does not tell.
inline bool waitUntilServing(QDBusConnection bus, qint64 pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    const auto toolkitOnTheBus = [pid] {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QDBusConnection")
                return true;
        }
        return false;
    };
    if (!waitFor(toolkitOnTheBus, ms))
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessal.tessalvpn"), QStringLiteral("/com/tessal/tessalvpn"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    return waitFor([&] { return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage; },
                   static_cast<int>(std::max<qint64>(0, ms - clock.elapsed())));
}

} // namespace test
} // namespace tessal
