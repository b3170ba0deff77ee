// The desktop's notification service, as a test needs it: owns
// org.freedesktop.Notifications on the session bus, prints "ready" once it
// does, then one line of JSON for every notice sent to it.

#include <cstdio>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

namespace {

// Adaptor parented to the root object, so its public slots are exported as methods of that
// interface wherever the root is registered.
class Notifications final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Notifications(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

    // Ignores replacesId and expireTimeout beyond echoing them; every call is printed and gets a
    // fresh id.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        QJsonObject hintTexts;
        // Each hint value is reduced to its string form; values with no string form become empty
        // text.
        for (auto it = hints.constBegin(); it != hints.constEnd(); ++it)
            hintTexts.insert(it.key(), it.value().toString());
        const QJsonObject notice{{"app_name", appName}, {"replaces_id", static_cast<int>(replacesId)},
                                 {"app_icon", appIcon}, {"summary", summary},
                                 {"body", body},        {"actions", QJsonValue::fromVariant(actions)},
                                 {"hints", hintTexts},  {"expire_timeout", expireTimeout}};
        std::printf("%s\n", QJsonDocument(notice).toJson(QJsonDocument::Compact).constData());
        // Flushed per notice so a reader on a pipe sees each line at once rather than at exit.
        std::fflush(stdout);
        // Ids count up from 1: the first notice returns 1, the second 2.
        return ++shown;
    }

private:
    uint shown = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QObject root;
    new Notifications(&root);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // If either step fails the process exits with 1 and never prints "ready".
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &root) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "notifications_standin.moc"
