#pragma once
// tessalvpn as a real process: start-up paths, exit codes and their log
// records, single instance over the session bus, catalogues by locale. Each
// test runs under its own dbus-run-session with the offscreen platform and a
// temporary HOME. The bus interface they hold the program to is
// docs/session-bus.md.
// The fixture and helpers every shell_*_test.cpp shares.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "AccessServer.h"
#include "ServingInstance.h"

const QString kService = QStringLiteral("com.tessal.tessalvpn");
const QString kPath = QStringLiteral("/com/tessal/tessalvpn");

// The cleanup looks for running browsers: it runs in a pid namespace of its
// own, so that a browser open on the machine does not make it ask. Empty when
// no such namespace can be made here.
QStringList inPrivatePids(const QString& program, const QStringList& args);

#define PRIVATE_PIDS(var, program, ...)                          \
    const QStringList var = inPrivatePids(program, __VA_ARGS__); \
    if (var.isEmpty())                                           \
    GTEST_SKIP() << "no private pid namespace here (unshare refused)"

class ShellProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(runtime.isValid());
    }

    QProcessEnvironment environment(const QString& locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LANGUAGE", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE"})
            env.remove(name);
        env.insert("HOME", home.path());
        // The per-user lock and channel of runs without a bus: this test's own.
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("LC_ALL", locale);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                    const QString& locale = QStringLiteral("en_US.UTF-8"),
                                    const QProcessEnvironment* env = nullptr)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env != nullptr ? *env : environment(locale));
        process->start(program, args);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits for the end; -1 when the process is still running.
    static int finish(QProcess& process, int ms = 8000)
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    std::unique_ptr<QProcess> startServingInstance()
    {
        auto process = start(TESSALVPN, {});
        if (!tessal::test::waitUntilServing(QDBusConnection::sessionBus(), process->processId(), 8000))
            ADD_FAILURE() << "the first instance never served the name";
        return process;
    }

    static QDBusMessage callApplication(const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.Application", method);
        call.setArguments(args);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    // Writes bytes to path, its folder made first.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    QString log() const
    {
        QFile file(home.path() + "/.TessalNetworks/vpn.log");
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // A session bus's configuration, with what it adds to the bus and to its policy.
    static QByteArray busConfig(const QString& bus, const QString& policy)
    {
        return QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>%1"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>%2</policy></busconfig>\n")
            .arg(bus, policy)
            .toUtf8();
    }

    // An X server of its own; its display name, empty when none came up.
    static QString startXvfb(QProcess& server)
    {
        server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QByteArray number;
        for (int i = 0; i < 100 && server.state() != QProcess::NotRunning && !number.contains('\n'); ++i) {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
        }
        return number.contains('\n') ? ":" + QString::fromLatin1(number.trimmed()) : QString();
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
};
