#pragma once
// The whole road as a user meets it: a launch URL given to tessalvpn (a test
// build of its main.cpp that answers dialogs), the access session against the
// access-server stand-in, the window with the stand-in's resource page, the
// network-access tunnel through the svpn stand-in, and the end of the process.
// What the page saw comes back through the server's request log.
// The fixture and helpers every e2e_*_test.cpp shares.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

#include "AccessServer.h"
#include "ChildState.h"
#include "ServingInstance.h"
#include "SvpnStandIn.h"

using tessal::test::AccessServer;

const QString kResource = QStringLiteral("e2e_na");
const QString kSid = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");

// Traffic counters as the daemon reports them: client sent, client received,
// server sent, server received.
const char* const kConnectedScript = "reply &setloaded\n"
                                     "reply &setloaded&sslcreate\n"
                                     "reply &settraffic,11,22,33,44\n";

// The processes under /proc.
QList<int> pids();
// Alive and not a zombie waiting for whoever inherited it.
bool running(int pid);
std::string commandLine(int pid);
// /proc/<pid>/cmdline as another local user (uid 65534, when the test may
// take it) reads it, NULs as blanks, trailing ones dropped.
std::string commandLineToOthers(qint64 pid);
// Processes of the svpn stand-in that are alive (a zombie counts as gone).
int liveStandIns();
// Every process below pid, by the parent ids under /proc.
std::set<int> descendants(int pid);
void writeScript(const QString& path, const std::string& text);
QJsonObject action(const QString& once, const QString& after, int count, const QString& call,
                   const QJsonArray& args = {});

struct PageSignal {
    QString name;
    QJsonArray args;
};

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QDir().mkpath(home.path() + "/.TessalNetworks");
    }

    void TearDown() override
    {
        if (client && client->state() != QProcess::NotRunning) {
            client->kill();
            client->waitForFinished(5000);
        }
    }

    QString site() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }

    QString launchUrl(const QString& sid = kSid) const
    {
        return QStringLiteral("tessal-vpn://launch?server=127.0.0.1&port=%1&protocol=http&sid=%2"
                              "&resourcename=%3&resourcetype=network_access")
            .arg(server.port())
            .arg(sid, kResource);
    }

    // The server's site, or the sites given, as trusted for good.
    void trustSite(const QStringList& sites = {})
    {
        QFile file(home.path() + "/.TessalNetworks/trusted_sites.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<version>1.0</version>"
                                  "<sites><site>%1</site></sites>")
                       .arg((sites.isEmpty() ? QStringList{site()} : sites).join("</site><site>"))
                       .toUtf8());
    }

    // The server's side of the road; `actions` is what the page runs. Routes
    // in `first` come before the usual ones; without `profile` the session
    // ends at its profile download, before any window.
    void serve(const QJsonArray& actions, const QJsonArray& first = {}, bool profile = true)
    {
        const QString pages = QCoreApplication::applicationDirPath() + "/access_server_pages/";
        const QJsonObject xml{{"Content-Type", "text/xml"}};
        const QString profileText =
            "<PROFILE><AUTOUPDATE_LINUX><PACKAGE><ITEM><ID>NetworkAccessAppX64.deb</ID><VERSION>7270.0.0.1</VERSION>"
            "<SIGNATURE>x</SIGNATURE><SOURCE>/public/download/linux.deb</SOURCE></ITEM></PACKAGE></AUTOUPDATE_LINUX>"
            "<ServerIpCheck><ServerIPCheckEnabled>1</ServerIPCheckEnabled><IP_ServerIP>127.0.0.1</IP_ServerIP>"
            "</ServerIpCheck><LocalNetCheck><LocalNetCheckEnabled>0</LocalNetCheckEnabled></LocalNetCheck></PROFILE>";
        const QString params = "<?xml version=\"1.0\"?><favorite><object><SESSION_ID>" + kSid +
                               "</SESSION_ID><tunnel_host0>127.0.0.1</tunnel_host0><tunnel_port0>443</tunnel_port0>"
                               "</object></favorite>";
        QJsonArray routes = first;
        if (profile)
            routes.append(QJsonObject{{"path", "/pre/config.php"}, {"headers", xml}, {"body", profileText}});
        for (const QJsonValue& route : QJsonArray{
                 QJsonObject{{"path", "/my.report.na"}, {"body", ""}},
                 QJsonObject{{"path", "/vdesk/resource_template"},
                             {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                             {"body_file", pages + "resource_template.html"}},
                 QJsonObject{{"path", "/vdesk/vpn/connect.php3"}, {"headers", xml}, {"body", params}},
                 QJsonObject{{"path", "/my.logout.php3"},
                             {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                             {"body", "<html><body>Logged out</body></html>"}},
                 QJsonObject{{"path", "/__page/actions"},
                             {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                             {"body", QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact))}},
                 QJsonObject{{"path_prefix", "/__page/"}, {"status", 204}},
             })
            routes.append(route);
        ASSERT_TRUE(server.setRoutes(routes));
    }

    // An empty url starts the program without an argument; extra is added to
    // the environment.
    std::unique_ptr<QProcess> start(const QString& url, const QString& answers, const QString& tag,
                                    const QMap<QString, QString>& extra = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // The suite's runtime folder is shared by tests that run at once; each
        // client gets its own, as each user's session does.
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("LC_ALL", "en_US.UTF-8");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("TESSAL_E2E_ANSWERS", answers);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(home.path() + "/" + tag + ".err");
        process->start(TESSALVPN_E2E, url.isEmpty() ? QStringList() : QStringList{url});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    void launch(const QString& answers = QStringLiteral("OK")) { client = start(launchUrl(), answers, "client"); }

    // Exit code, -1 while running, -2 after a crash.
    static int finish(QProcess& process, int ms = 30000)
    {
        if (!process.waitForFinished(ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    void command(const char* text)
    {
        client->write(text);
        client->waitForBytesWritten(2000);
    }

    // In the order the page sent them, not the order their reports arrived.
    QList<PageSignal> pageSignals(const QString& name = QString()) const
    {
        QList<QPair<double, PageSignal>> out;
        for (const QJsonObject& r : server.requests()) {
            if (r["path"].toString() != QLatin1String("/__page/signal"))
                continue;
            QMap<QString, QByteArray> items;
            for (const QString& item : r["query"].toString().split('&')) {
                const qsizetype eq = item.indexOf('=');
                items[item.left(eq)] = QByteArray::fromPercentEncoding(item.mid(eq + 1).toLatin1());
            }
            const QString signal = QString::fromUtf8(items["name"]);
            if (name.isEmpty() || signal == name)
                out << qMakePair(items["seq"].toDouble(),
                                 PageSignal{signal, QJsonDocument::fromJson(items["args"]).array()});
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<PageSignal> sorted;
        for (const auto& s : out)
            sorted << s.second;
        return sorted;
    }

    // Signal names in order, repeats folded.
    std::string signalNames() const
    {
        QStringList names;
        for (const PageSignal& s : pageSignals())
            if (names.isEmpty() || names.back() != s.name)
                names << s.name;
        return names.join(' ').toStdString();
    }

    // Paths of the road's requests from the one numbered `from` on, the page's own reports left out.
    QStringList roadPaths(qsizetype from = 0) const
    {
        QStringList paths;
        for (const QJsonObject& r : server.requests().mid(from))
            if (!r["path"].toString().startsWith("/__page/") && r["path"] != "/favicon.ico")
                paths << r["path"].toString();
        return paths;
    }

    // The stand-in ended an answer to path: sent whole, or the client closed.
    bool answered(const QString& path) const
    {
        for (const QJsonObject& r : server.answers())
            if (r["path"].toString() == path)
                return true;
        return false;
    }

    QList<QJsonObject> requestsTo(const QString& path) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& r : server.requests())
            if (r["path"].toString() == path)
                out << r;
        return out;
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    bool waitForSignal(const QString& name, int count = 1, int ms = 60000) const
    {
        return waitFor([&] { return pageSignals(name).size() >= count; }, ms);
    }

    QString text(const QString& file) const
    {
        QFile f(home.path() + "/" + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString log() const { return text(".TessalNetworks/vpn.log"); }
    // How far apart the client logged the page renderer's first two ends.
    long long msBetweenRendererEnds() const
    {
        static const QRegularExpression at("(\\d+):(\\d\\d):(\\d\\d):(\\d\\d\\d), [^\\n]*Page renderer ended");
        QList<long long> ms;
        for (auto it = at.globalMatch(log()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const long long seconds =
                (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong();
            ms << seconds * 1000 + m.captured(4).toLongLong();
        }
        return ms.size() < 2 ? -1 : (ms[1] - ms[0] + 86400000) % 86400000;
    }
    QString dialogs(const QString& tag = QStringLiteral("client")) const
    {
        QStringList lines;
        for (const QString& line : text(tag + ".err").split('\n'))
            if (line.startsWith("DIALOG "))
                lines << line;
        return lines.join('\n');
    }

    // The hash the client must send beside the session id.
    static QString machineHash(const QString& sid)
    {
        QByteArray identity;
        for (const char* path : {"/proc/sys/kernel/random/boot_id", "/sys/class/dmi/id/product_serial",
                                 "/sys/class/dmi/id/product_uuid", "/var/lib/dbus/machine-id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly))
                identity += f.readAll();
        }
        identity = identity.left(identity.indexOf('\0') < 0 ? identity.size() : identity.indexOf('\0'));
        identity += sid.right(8).toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha512).toHex());
    }

    QTemporaryDir home;
    AccessServer server;
    std::unique_ptr<QProcess> client;
};
