#pragma once
// When a client serves the session bus name. A client started without a link
// holds the name for a moment first, to take the link the bus may keep for
// it, and serves nobody then: the name alone does not tell.

#include <QDBusConnection>
#include <QDBusMessage>

#include "EventWait.h"

namespace tessal {
namespace test {

// True once the name's owner answers on the client's object; false after ms.
inline bool waitUntilServing(QDBusConnection bus, int ms)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessal.tessalvpn"), QStringLiteral("/com/tessal/tessalvpn"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    return waitFor([&] { return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage; }, ms);
}

} // namespace test
} // namespace tessal
