/*
 * Starts the access_server program as a child process and drives it through files in its own
 * temporary folder. The server is given a routes JSON file through --routes, and it writes two
 * JSON-lines logs: one of requests it received and one of answers it sent. TestCertificates builds
 * each certificate by running openssl three times: once for the key, once for the request and once
 * for the signing. Its make() fills a shared per-day cache under a lock file, so concurrent test
 * processes copy a single set instead of each generating one. AccessServer::start must run before
 * port(), url() or the logs mean anything. It writes an empty route list, launches the child, then
 * reads one JSON line of listener ports from the child's standard output.
 */
#pragma once
// Test-side helper for the access-server stand-in (tools/access_server):
// starts it on 127.0.0.1, makes certificates with openssl, writes route
// scripts and reads the request log. Header-only; needs Qt Core.

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace tessal {
namespace test {

// Runs openssl with args in dir; returns an empty text on success, else what went wrong.
inline QString runOpenssl(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // Merging stdout and stderr puts openssl's diagnostics, whichever channel they used, into the
    // failure text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("openssl did not start");
    // Closing stdin means any read openssl makes from it sees end of file instead of waiting out
    // the 60 s limit.
    p.closeWriteChannel();
    // A timeout, a crash and a nonzero exit code are all reported the same way, with the arguments
    // and the merged output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
    return {};
}

// Certificates made at test time in a temporary folder.
class TestCertificates
{
public:
    struct Blueprint {
        QString name; // file stem
        QString subject = QStringLiteral("/CN=127.0.0.1");
        QStringList extensions; // lines of the v3 section, e.g. "keyUsage = digitalSignature"
        bool issuedByCa = false; // else self-signed
        QString key = QStringLiteral("ec"); // "ec" (P-256) or "rsa" (2048 bits)
        QString serial; // decimal or 0x-hex; random when empty
        int days = 30;
        int rsaBits = 2048; // for key "rsa"
        QString digest; // signature digest ("sha1", ...); openssl's default when empty
        // A non-empty issuerCert takes precedence over issuedByCa, and issuerKey must be the
        // matching key.
        QString issuerCert, issuerKey; // another issuer than the test CA (issuedByCa ignored)
    };

    // Makes the test CA, a server certificate it issued, and two self-signed
    // server certificates, all for 127.0.0.1 and localhost. The set is made
    // once per machine and day and shared by all test processes (each gets
    // its own copy), since making it costs more than most tests.
    bool make()
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        // The folder name carries today's date, so each day starts from an empty cache, and every
        // process on the same day shares one folder.
        const QString cache = QDir::tempPath() + QStringLiteral("/tessal-test-certs-") +
                              QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        QDir().mkpath(cache);
        {
            // The lock serializes all processes that use this cache. lock() blocks until the lock
            // is obtained, and a lock older than 60 s, left by a process that died, is taken over.
            QLockFile lock(cache + QStringLiteral("/.lock"));
            lock.setStaleLockTime(60000);
            if (!lock.lock()) {
                m_error = QStringLiteral("cannot lock ") + cache;
                return false;
            }
            // The "complete" marker is written only after all eight files are copied. A process
            // that died while filling leaves no marker, so the next process refills the cache from
            // scratch.
            if (!QFile::exists(cache + QStringLiteral("/complete"))) {
                // fresh builds in its own temporary folder, which is removed when it goes out of
                // scope after the copy.
                TestCertificates fresh;
                if (!fresh.makeStandardSet())
                    return m_error = fresh.error(), false;
                for (const QString& name : standardFiles()) {
                    // QFile::copy does not overwrite an existing file, so leftovers from an
                    // interrupted fill are removed first.
                    QFile::remove(cache + '/' + name);
                    if (!QFile::copy(fresh.dir() + '/' + name, cache + '/' + name))
                        return m_error = QStringLiteral("cannot fill ") + cache, false;
                }
                // Opening for writing creates the empty marker file; it is closed when done leaves
                // scope.
                QFile done(cache + QStringLiteral("/complete"));
                if (!done.open(QIODevice::WriteOnly))
                    return m_error = QStringLiteral("cannot fill ") + cache, false;
            }
            // Each process copies the set into its own folder, so later makeCertificate calls
            // write files there without touching the shared cache.
            for (const QString& name : standardFiles()) {
                if (!QFile::copy(cache + '/' + name, m_dir.path() + '/' + name))
                    return m_error = QStringLiteral("cannot copy ") + name, false;
            }
        }
        // Only the file copies happened here, so the eight public paths must be pointed at this
        // object's folder afterwards.
        setStandardPaths();
        return true;
    }

    static QStringList serverExtensions()
    {
        return {QStringLiteral("subjectAltName = IP:127.0.0.1, DNS:localhost"),
                QStringLiteral("extendedKeyUsage = serverAuth"), QStringLiteral("basicConstraints = CA:FALSE")};
    }

    // Another server certificate of the test CA, with a key of its own.
    bool makeServerCertificate(const QString& name, QString* certPath, QString* keyPath)
    {
        // The leaf is signed with caCert and caKey, so make() or makeStandardSet() must have
        // filled those first. Reusing a name overwrites that name's earlier files in the folder.
        Blueprint leaf;
        leaf.name = name;
        leaf.subject = QStringLiteral("/CN=127.0.0.1/O=") + name;
        leaf.extensions = serverExtensions();
        leaf.issuedByCa = true;
        return makeCertificate(leaf, certPath, keyPath);
    }

    // Makes the standard set afresh in this object's own folder.
    bool makeStandardSet()
    {
        // The order matters: the CA is made first because makeCertificate for "server" signs with
        // the caCert and caKey paths that the first call fills in.
        const QStringList server = serverExtensions();
        Blueprint ca;
        ca.name = QStringLiteral("ca");
        ca.subject = QStringLiteral("/CN=Test CA/O=Tessal Tests");
        ca.extensions = {QStringLiteral("basicConstraints = critical, CA:TRUE"),
                         QStringLiteral("keyUsage = critical, keyCertSign, cRLSign"),
                         QStringLiteral("subjectKeyIdentifier = hash")};
        if (!makeCertificate(ca, &caCert, &caKey))
            return false;
        Blueprint issued;
        issued.name = QStringLiteral("server");
        issued.subject = QStringLiteral("/CN=127.0.0.1/O=Tessal Tests");
        issued.extensions = server;
        issued.issuedByCa = true;
        if (!makeCertificate(issued, &serverCert, &serverKey))
            return false;
        Blueprint self;
        self.name = QStringLiteral("self");
        self.subject = QStringLiteral("/CN=127.0.0.1/O=Self Signed");
        self.extensions = server;
        if (!makeCertificate(self, &selfCert, &selfKey))
            return false;
        // Copying self keeps its server extensions and self-signing; only the stem and
        // organization differ, so the second certificate has a different key and subject.
        Blueprint other = self;
        other.name = QStringLiteral("self2");
        other.subject = QStringLiteral("/CN=127.0.0.1/O=Other Self Signed");
        return makeCertificate(other, &otherSelfCert, &otherSelfKey);
    }

    // Builds eight names, a .pem and a .key for each of the four stems. The .csr and .cnf files
    // that makeCertificate also leaves behind are not cached.
    static QStringList standardFiles()
    {
        QStringList files;
        // The stems must match the blueprint names used in makeStandardSet and the file names in
        // setStandardPaths.
        for (const char* stem : {"ca", "server", "self", "self2"})
            files << QString::fromLatin1(stem) + QStringLiteral(".pem")
                  << QString::fromLatin1(stem) + QStringLiteral(".key");
        return files;
    }

    void setStandardPaths()
    {
        const QString d = m_dir.path() + '/';
        caCert = d + QStringLiteral("ca.pem");
        caKey = d + QStringLiteral("ca.key");
        serverCert = d + QStringLiteral("server.pem");
        serverKey = d + QStringLiteral("server.key");
        selfCert = d + QStringLiteral("self.pem");
        selfKey = d + QStringLiteral("self.key");
        otherSelfCert = d + QStringLiteral("self2.pem");
        otherSelfKey = d + QStringLiteral("self2.key");
    }

    // Writes name.cnf, then runs openssl genpkey, req and x509 in this folder using relative file
    // names. On success it fills *certPath and *keyPath with absolute paths. On failure it leaves
    // them untouched and keeps openssl's output in m_error.
    bool makeCertificate(const Blueprint& blueprint, QString* certPath, QString* keyPath)
    {
        const QString dir = m_dir.path();
        const QString key = blueprint.name + QStringLiteral(".key");
        const QString csr = blueprint.name + QStringLiteral(".csr");
        const QString crt = blueprint.name + QStringLiteral(".pem");
        const QString cnf = blueprint.name + QStringLiteral(".cnf");
        QFile conf(dir + '/' + cnf);
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + conf.fileName();
            return false;
        }
        conf.write("[ext]\n");
        for (const QString& line : blueprint.extensions)
            conf.write(line.toUtf8() + '\n');
        // An empty extension list still gets one line, so the [ext] section named by -extensions
        // is never empty.
        if (blueprint.extensions.isEmpty())
            conf.write("subjectKeyIdentifier = hash\n");
        conf.close();

        QStringList keyArgs = {QStringLiteral("genpkey"), QStringLiteral("-out"), key};
        // Any key value other than "rsa" produces a P-256 EC key.
        if (blueprint.key == QLatin1String("rsa"))
            keyArgs << QStringLiteral("-algorithm") << QStringLiteral("RSA") << QStringLiteral("-pkeyopt")
                    << QStringLiteral("rsa_keygen_bits:%1").arg(blueprint.rsaBits);
        else
            keyArgs << QStringLiteral("-algorithm") << QStringLiteral("EC") << QStringLiteral("-pkeyopt")
                    << QStringLiteral("ec_paramgen_curve:P-256");
        // -utf8 makes openssl read the subject as UTF-8, which lets tests put non-ASCII names into
        // certificates.
        QStringList reqArgs = {QStringLiteral("req"),
                               QStringLiteral("-new"),
                               QStringLiteral("-utf8"),
                               QStringLiteral("-key"),
                               key,
                               QStringLiteral("-subj"),
                               blueprint.subject,
                               QStringLiteral("-out"),
                               csr};
        QStringList signArgs = {
            QStringLiteral("x509"),        QStringLiteral("-req"),          QStringLiteral("-in"),      csr,
            QStringLiteral("-days"),       QString::number(blueprint.days), QStringLiteral("-extfile"), cnf,
            QStringLiteral("-extensions"), QStringLiteral("ext"),           QStringLiteral("-out"),     crt};
        if (!blueprint.serial.isEmpty())
            signArgs << QStringLiteral("-set_serial") << blueprint.serial;
        // A digest such as "sha1" is passed to openssl as the flag "-sha1".
        if (!blueprint.digest.isEmpty())
            signArgs << QLatin1Char('-') + blueprint.digest;
        // Issuer precedence: an explicit issuer first, then the test CA, otherwise self-signing
        // with the certificate's own key.
        if (!blueprint.issuerCert.isEmpty())
            signArgs << QStringLiteral("-CA") << blueprint.issuerCert << QStringLiteral("-CAkey")
                     << blueprint.issuerKey;
        else if (blueprint.issuedByCa)
            signArgs << QStringLiteral("-CA") << caCert << QStringLiteral("-CAkey") << caKey;
        else
            signArgs << QStringLiteral("-signkey") << key;
        // Each step reads the file the previous step wrote (key, then csr), so the loop stops at
        // the first failure.
        for (const QStringList& args : {keyArgs, reqArgs, signArgs}) {
            m_error = runOpenssl(args, dir);
            if (!m_error.isEmpty())
                return false;
        }
        *certPath = dir + '/' + crt;
        *keyPath = dir + '/' + key;
        return true;
    }

    QString dir() const { return m_dir.path(); }
    QString error() const { return m_error; }

    // These paths are filled in by make() or makeStandardSet(); until then they are empty.
    QString caCert, caKey; // the test CA
    QString serverCert, serverKey; // issued by the test CA
    QString selfCert, selfKey; // self-signed
    QString otherSelfCert, otherSelfKey; // another self-signed one, to play a changed certificate

private:
    // QTemporaryDir removes its folder when the object is destroyed, so every path handed out
    // stops existing along with this TestCertificates.
    QTemporaryDir m_dir;
    QString m_error;
};

// One running access-server stand-in.
class AccessServer
{
public:
    // Becomes one --listen argument. For example, Listener("tls", "https", "/c.pem", "/k.pem",
    // 8443) gives "tls=https,port=8443,cert=/c.pem,key=/k.pem".
    struct Listener {
        Listener(const QString& n, const QString& s = QStringLiteral("http"), const QString& c = {},
                 const QString& k = {}, int p = 0)
            : name(n), scheme(s), cert(c), key(k), port(p)
        {}
        QString name;
        QString scheme;
        QString cert; // https only
        QString key; // https only
        int port = 0; // 0: any free port
        // options is appended verbatim, so it must start with a comma.
        QString options; // more ",name=value" of --listen (unasked=...)
    };

    AccessServer() = default;
    // Copying is deleted because the object owns a running child process and the folder that child
    // writes into.
    AccessServer(const AccessServer&) = delete;
    AccessServer& operator=(const AccessServer&) = delete;
    ~AccessServer() { stop(); }

    // The server binary is expected beside the test executable.
    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/access_server"); }

    bool start(const QList<Listener>& listeners = {Listener(QStringLiteral("http"))})
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        // The routes file must exist before the server reads it, so an empty route list is written
        // first.
        if (!setRoutes(QJsonArray()))
            return false;
        // stop() relies on this standard input: closing it is the first and gentlest way it uses
        // to end the child.
        QStringList args = {QStringLiteral("--routes"),   routesFile(), QStringLiteral("--log"),        logFile(),
                            QStringLiteral("--sent-log"), sentFile(),   QStringLiteral("--watch-stdin")};
        for (const Listener& l : listeners) {
            QString blueprint = l.name + '=' + l.scheme;
            if (l.port)
                blueprint += QStringLiteral(",port=") + QString::number(l.port);
            if (l.scheme == QLatin1String("https"))
                blueprint += QStringLiteral(",cert=") + l.cert + QStringLiteral(",key=") + l.key;
            blueprint += l.options;
            args << QStringLiteral("--listen") << blueprint;
        }
        m_process.setProgram(program());
        m_process.setArguments(args);
        // Separate channels keep stdout for the port line alone, while stderr supplies the text of
        // a startup failure.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("cannot start ") + program() + QStringLiteral(": ") + m_process.errorString();
            return false;
        }
        // Waits up to 15 s for one whole line. The loop gives up early if the child exits or no
        // data arrives. canReadLine is checked again because the last read may have delivered the
        // line along with that failure.
        QDeadlineTimer deadline(15000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running ||
                !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                if (!m_process.canReadLine()) {
                    m_error = QStringLiteral("access_server did not come up: ") +
                              QString::fromLocal8Bit(m_process.readAllStandardError());
                    stop();
                    return false;
                }
            }
        }
        // The line is a JSON object mapping each listener name to its bound port, for example
        // {"http":40123}, which makes port("http") return 40123. A line that is not valid JSON
        // leaves every port at 0.
        const QJsonObject ports = QJsonDocument::fromJson(m_process.readLine()).object();
        for (auto it = ports.begin(); it != ports.end(); ++it)
            m_ports.insert(it.key(), it.value().toInt());
        // The schemes come from the listeners as requested, not from the server's reply.
        for (const Listener& l : listeners)
            m_schemes.insert(l.name, l.scheme);
        return true;
    }

    void stop()
    {
        // Returns at once if there is no child, or if it has already exited.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        // Escalation: up to 5 s after stdin closes, then terminate and 3 s more, then kill and a
        // final 3 s.
        if (!m_process.waitForFinished(5000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    // An unknown name returns 0.
    int port(const QString& name = QStringLiteral("http")) const { return m_ports.value(name); }

    // scheme://127.0.0.1:port followed by pathAndQuery (which begins with "/").
    QUrl url(const QString& pathAndQuery = QStringLiteral("/"), const QString& name = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_schemes.value(name, QStringLiteral("http")))
                        .arg(port(name))
                        .arg(pathAndQuery));
    }

    // Replaces the route script (atomically, so the server never reads half of it).
    bool setRoutes(const QJsonArray& routes)
    {
        // QSaveFile writes to a temporary file and renames it onto routes.json in commit(); the
        // result of commit() is what this returns.
        QSaveFile f(routesFile());
        if (!f.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write ") + routesFile();
            return false;
        }
        f.write(QJsonDocument(routes).toJson(QJsonDocument::Compact));
        return f.commit();
    }

    // Both logs are re-read from disk on every call, so results reflect whatever the server has
    // written so far.
    QList<QJsonObject> requests() const { return readLines(logFile()); }
    QList<QJsonObject> answers() const { return readLines(sentFile()); }
    QList<QJsonObject> requestsTo(const QString& path) const
    {
        QList<QJsonObject> out;
        // Only an exact match on the logged "path" field counts.
        for (const QJsonObject& r : requests())
            if (r["path"].toString() == path)
                out << r;
        return out;
    }

    // A missing file gives an empty list and blank lines are skipped. A line that is not a JSON
    // object still adds an entry, but an empty one.
    static QList<QJsonObject> readLines(const QString& file)
    {
        QList<QJsonObject> out;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    // Waits (without an event loop) until the log holds at least n requests.
    bool waitForRequests(int n, int ms = 5000) const
    {
        // Polls the log file every 10 ms. No event loop is needed, because the server writes the
        // file from its own process.
        QDeadlineTimer deadline(ms);
        while (requests().size() < n) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    void clearLog()
    {
        // Truncates both logs in place, so the files the server writes to remain the same ones.
        QFile::resize(logFile(), 0);
        QFile::resize(sentFile(), 0);
    }

    QString dir() const { return m_dir.path(); }
    QString routesFile() const { return m_dir.path() + QStringLiteral("/routes.json"); }
    QString logFile() const { return m_dir.path() + QStringLiteral("/requests.jsonl"); }
    QString sentFile() const { return m_dir.path() + QStringLiteral("/sent.jsonl"); }
    QString error() const { return m_error; }

private:
    // m_dir holds the routes file and both logs, and disappears with this object.
    QTemporaryDir m_dir;
    QProcess m_process;
    // m_ports is filled from the server's port line; m_schemes holds each listener's scheme by
    // name.
    QMap<QString, int> m_ports;
    QMap<QString, QString> m_schemes;
    QString m_error;
};

} // namespace test
} // namespace tessal
