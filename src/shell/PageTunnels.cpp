/*
 * Keeps, per tunnel, the last arguments of each signal the page was sent, and replays them when
 * asked. Each event method records through tell, which finds or appends the tunnel's record and
 * replaces any earlier entry of the same signal, then emits the same signal on the bridge.
 * disconnected and forget drop the whole record, and data keeps only the latest traffic of a
 * recorded tunnel. tunnels emits asked and flattens the records in the order the tunnels were
 * first recorded.
 */
#include "shell/PageTunnels.h"

#include <algorithm>

#include <QJsonValue>

#include "shell/VpnWebBridge.h"

namespace tessal {
namespace qt {

const char* const PageTunnels::kChannelName = "tunnelState";

PageTunnels::PageTunnels(VpnWebBridge& pageBridge) : bridge(pageBridge) {}

PageTunnels::~PageTunnels() = default;

// Linear search by id. A new id is appended, so tunnelsTold keeps the order in which tunnels were
// first told. The returned reference is only good until the next push_back on the vector.
PageTunnels::Tunnel& PageTunnels::record(const QString& id)
{
    const auto found =
        std::find_if(tunnelsTold.begin(), tunnelsTold.end(), [&](const Tunnel& t) { return t.id == id; });
    if (found != tunnelsTold.end())
        return *found;
    tunnelsTold.push_back(Tunnel{id, {}, {}});
    return tunnelsTold.back();
}

void PageTunnels::tell(const QString& id, const char* signal, const QVariantList& args)
{
    std::vector<Told>& told = record(id).told;
    const QString name = QString::fromLatin1(signal);
    // Removing the earlier entry of the same signal before appending keeps one entry per signal,
    // with the newest last. For example, add, connecting, connected, connecting ends as add,
    // connected, connecting.
    told.erase(std::remove_if(told.begin(), told.end(), [&](const Told& t) { return t.signal == name; }), told.end());
    told.push_back(Told{name, args});
}

void PageTunnels::add(const QString& id, const QString& type)
{
    tell(id, "onTunnelAdd", {id, type});
    emit bridge.onTunnelAdd(id, type);
}

void PageTunnels::connecting(const QString& id)
{
    tell(id, "onTunnelConnecting", {id});
    emit bridge.onTunnelConnecting(id);
}

void PageTunnels::connected(const QString& id, const QString& conflicts)
{
    tell(id, "onTunnelConnected", {id, conflicts});
    emit bridge.onTunnelConnected(id, conflicts);
}

void PageTunnels::reconnecting(const QString& id)
{
    tell(id, "onTunnelReconnecting", {id});
    emit bridge.onTunnelReconnecting(id);
}

void PageTunnels::disconnected(const QString& id)
{
    forget(id);
    emit bridge.onTunnelDisconnected(id);
}

void PageTunnels::forget(const QString& id)
{
    tunnelsTold.erase(
        std::remove_if(tunnelsTold.begin(), tunnelsTold.end(), [&](const Tunnel& t) { return t.id == id; }),
        tunnelsTold.end());
}

void PageTunnels::error(const QString& id, const QString& reason)
{
    tell(id, "onTunnelError", {id, reason});
    emit bridge.onTunnelError(id, reason);
}

void PageTunnels::data(const QString& id, qlonglong outBytesLow, qlonglong inBytesLow, qlonglong outBytesTop,
                       qlonglong inBytesTop)
{
    // Traffic of a tunnel the page knows of; none comes for another.
    const auto found =
        std::find_if(tunnelsTold.begin(), tunnelsTold.end(), [&](const Tunnel& t) { return t.id == id; });
    if (found != tunnelsTold.end())
        found->traffic = {id, outBytesLow, inBytesLow, outBytesTop, inBytesTop};
    emit bridge.onTunnelData(id, outBytesLow, inBytesLow, outBytesTop, inBytesTop);
}

QJsonValue PageTunnels::tunnels()
{
    // Until the bridge serves the current document the answer is null and asked is not emitted, so
    // a call this early does not count as the handshake.
    if (!bridge.servesCurrentDocument())
        return QJsonValue::Null;
    emit asked();
    QJsonArray out;
    const auto entry = [&](const QString& signal, const QVariantList& args) {
        QJsonArray e{signal};
        for (const QVariant& a : args)
            e.append(QJsonValue::fromVariant(a));
        out.append(e);
    };
    for (const Tunnel& t : tunnelsTold) {
        for (const Told& told : t.told)
            entry(told.signal, told.args);
        // Traffic follows the tunnel's other entries. It stays empty until data comes for a tunnel
        // that is already recorded.
        if (!t.traffic.isEmpty())
            entry(QStringLiteral("onTunnelData"), t.traffic);
    }
    return out;
}

} // namespace qt
} // namespace tessal
