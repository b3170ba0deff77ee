// Root runs and the user's files: a home of another user, the cleanup.

#include "ShellProcess.h"

namespace {

// Owner, group, mode, size and change time of everything under path (path
// itself included), never through a link.
QStringList snapshot(const QString& path)
{
    QStringList entries{path};
    // QDirIterator yields only what lies below path, so the list is seeded with path itself.
    // Hidden and System bring in dotfiles, FIFOs and links, including broken ones. Without
    // FollowSymlinks the iterator never descends into a linked folder, so a planted link is listed
    // but not walked.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    QStringList states;
    for (const QString& entry : entries) {
        struct stat info {};
        // lstat records a link's own owner and mode, never its target's. An entry that vanishes
        // between listing and stat is dropped, not reported.
        if (::lstat(QFile::encodeName(entry).constData(), &info) != 0)
            continue;
        // Each entry becomes one line, such as "/x/vpn.log 65534:65534 100600 42 12.5", with the
        // mode in octal and the change time to the nanosecond. Any chown, chmod or write therefore
        // changes the line. The tests below find non-user entries by searching for " 65534:".
        states << QStringLiteral("%1 %2:%3 %4 %5 %6.%7")
                      .arg(entry)
                      .arg(info.st_uid)
                      .arg(info.st_gid)
                      .arg(info.st_mode, 0, 8)
                      .arg(info.st_size)
                      .arg(info.st_ctim.tv_sec)
                      .arg(info.st_ctim.tv_nsec);
    }
    return states;
}

// Root with HOME at a folder of uid 65534 (sudo keeps HOME; the cleanup for a
// user): whatever the user put in its way, the run ends, nothing of root's is
// left there, the user's list stays theirs, and nothing outside the home
// (another user's folder, /dev/zero) changes. The user's own run in a home it
// may search but not list makes its folder all the same.
TEST_F(ShellProcess, RootRunsLeaveTheUsersHomeToTheUser)
{
    // Only root can chown to uid 65534 and 65533, and only a root run shows what root leaves
    // behind.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QString folder = home.path() + "/.TessalNetworks";
    const QString list = folder + "/trusted_sites.xml", settings = folder + "/tessalnetworks.conf";
    // A list with one site and one session created at time 1000. The Untouched rows check that
    // both survive byte for byte.
    const QByteArray expired =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sites><site>https://kept.example</site></sites><sessions>"
        "<session><site>s</site><sessionid>k</sessionid><created>1000</created></session></sessions>";
    // A temporary folder outside the home, so the before and after snapshots catch any write that
    // escapes through a link.
    QTemporaryDir outside;
    const QString other = outside.path() + "/other", rootFolder = outside.path() + "/roots";
    ASSERT_TRUE(QDir().mkpath(rootFolder));
    // The other folder gets a list, settings and a log. It is then given to uid 65533 with group
    // and other access removed, making it a second user's private folder.
    writeFile(other + "/trusted_sites.xml", expired);
    for (const char* name : {"/tessalnetworks.conf", "/vpn.log"})
        writeFile(other + name, "default_log_level=1\n");
    ASSERT_EQ(
        std::system(("chown -R 65533:65533 '" + other + "' && chmod -R go= '" + other + "'").toUtf8().constData()), 0);
    // The folder is made first because each command creates a file inside it. An ASSERT failure
    // here ends only the lambda.
    const auto plant = [&](const char* command, const QString& path) {
        QDir().mkpath(folder);
        ASSERT_EQ(std::system(QString(command).arg(path).toUtf8().constData()), 0) << command;
    };
    // Replaces the whole data folder with a link into the second user's folder. It relies on the
    // loop having removed the folder just before.
    const auto noLink = [&] { ASSERT_TRUE(QFile::link(other, folder)); };
    // HOME itself the user's link to a folder of root's.
    QString runHome;
    const auto homeLink = [&] {
        runHome = home.path() + "/h";
        ASSERT_TRUE(QFile::link(rootFolder, runHome));
        writeFile(rootFolder + "/.config/google-chrome/Default/Preferences",
                  R"({"excluded_schemes":{"tessal-vpn":0}})");
    };
    // The same link of the user's in a sticky world-writable folder of root's, as in /tmp.
    const QString sticky = outside.path() + "/s/h";
    // Built once for all rows: s has mode 1777 like /tmp, and s/h points at ../roots. chown -h
    // gives the link itself, not roots, to uid 65534.
    ASSERT_EQ(std::system(qPrintable("cd '" + outside.path() +
                                     "' && mkdir -m 1777 s && ln -s ../roots s/h && chown -h 65534:65534 s/h")),
              0);
    mode_t ownRun = 0; // the home's mode for a run as the user itself
    // What each row expects in the data folder: Log is a fresh vpn.log; UsersLog is a log still
    // starting with the user's own lines; Folder is a new folder with mode 0750; Untouched is the
    // list exactly as before; Nothing means no log is checked.
    enum Left { Log, UsersLog, Folder, Untouched, Nothing };
    const struct {
        const char* name;
        QString argument;
        std::function<void()> make;
        Left left;
    } rows[] = {
        {"no folder, cleanup", "--cleanup", [] {}, Log},
        {"the user's log, cleanup", "--cleanup", [&] { writeFile(folder + "/vpn.log", "the user's own records\n"); },
         UsersLog},
        {"no folder, launch", "foo://x", [] {}, Folder},
        // The list is read by the first session that asks, not by start-up.
        {"expired session, launch", "foo://x", [&] { writeFile(list, expired); }, Untouched},
        {"expired session, cleanup", "--cleanup", [&] { writeFile(list, expired); }, Untouched},
        {"settings a FIFO", "foo://x", [&] { plant("mkfifo '%1'", settings); }, Log},
        {"settings a link to /dev/zero", "--cleanup", [&] { plant("ln -s /dev/zero '%1'", settings); }, Log},
        {"list a FIFO", "foo://x", [&] { plant("mkfifo '%1'", list); }, Log},
        {"list a link to /dev/zero", "foo://x", [&] { plant("ln -s /dev/zero '%1'", list); }, Log},
        {"folder a link to another user's, launch", "foo://x", noLink, Nothing},
        {"folder a link to another user's, cleanup", "--cleanup", noLink, Nothing},
        {"home a link to root's folder, launch", "foo://x", homeLink, Nothing},
        {"home a link to root's folder, cleanup", "--cleanup", homeLink, Nothing},
        {"home a link in a sticky folder, launch", "foo://x", [&] { homeLink(), runHome = sticky; }, Nothing},
        {"home a link in a sticky folder, cleanup", "--cleanup", [&] { homeLink(), runHome = sticky; }, Nothing},
        {"the user's own run, home 0300", "foo://x", [&] { ownRun = 0300; }, Folder},
        {"the user's own run, home 0311", "foo://x", [&] { ownRun = 0311; }, Folder},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A link left by noLink is removed first, so the recursive removal that follows only meets
        // a real folder.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QFile::remove(home.path() + "/h");
        // Root's folder is emptied and remade each row. homeLink's preferences file then starts
        // fresh, and the outside snapshot starts from a known state.
        QDir(rootFolder).removeRecursively();
        QDir().mkpath(rootFolder);
        runHome = home.path();
        ownRun = 0;
        row.make();
        const QString prefs = home.path() + "/.config/google-chrome/Default/Preferences";
        writeFile(prefs, R"({"excluded_schemes":{"afp":true,"tessal-vpn":false}})");
        // -h changes the planted links themselves, never /dev/zero or the folders behind them.
        // Everything in the home is then the user's before the run.
        ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + home.path() + "'").toUtf8().constData()), 0);
        ::chmod(QFile::encodeName(home.path()).constData(), ownRun != 0 ? ownRun : 0700);
        const QString outsideBefore = (snapshot(other) + snapshot(rootFolder) + snapshot("/dev/zero")).join('\n');
        // When no list exists, lstat fails and the struct stays zeroed. It is read only in
        // Untouched rows, where the list was written.
        struct stat listBefore {};
        ::lstat(QFile::encodeName(list).constData(), &listBefore);

        QProcessEnvironment env = environment("en_US.UTF-8");
        // The bus address names a socket that does not exist, so the run cannot reach any session
        // bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        env.insert("HOME", runHome);
        QProcess process;
        process.setProcessEnvironment(env);
        // Only a bound for a run that reads /dev/zero without end.
        process.setChildProcessModifier([] {
            const struct rlimit data {
                2048ull << 20, 2048ull << 20
            };
            ::setrlimit(RLIMIT_DATA, &data);
        });
        PRIVATE_PIDS(command, TESSALVPN, {row.argument});
        // Cleanup rows go through the PRIVATE_PIDS command. Rows with ownRun run as uid and gid
        // 65534 with no supplementary groups. All other launches run as root.
        if (row.argument == "--cleanup")
            process.start(command.first(), command.mid(1));
        else if (ownRun != 0)
            process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TESSALVPN, row.argument});
        else
            process.start(TESSALVPN, {row.argument});
        ASSERT_TRUE(process.waitForStarted(5000));
        // A result of -1 from finish is taken as a run that did not end within 10 seconds.
        EXPECT_NE(finish(process, 10000), -1) << "the run must end";

        QFile edited(prefs);
        ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
        // The key must survive unless a cleanup ran with the real home. For example, "the user's
        // log, cleanup" expects it gone, while "home a link to root's folder, cleanup" has runHome
        // at home/h, so it expects the key kept.
        EXPECT_EQ(edited.readAll().contains("tessal-vpn"), row.argument != "--cleanup" || runHome != home.path());

        // Collects every entry under the home whose owner is not uid 65534, so anything root
        // created or re-owned shows up.
        QStringList roots;
        for (const QString& entry : snapshot(home.path()))
            if (!entry.contains(" 65534:"))
                roots << entry;
        EXPECT_TRUE(roots.isEmpty()) << roots.join('\n').toStdString();
        EXPECT_EQ((snapshot(other) + snapshot(rootFolder) + snapshot("/dev/zero")).join('\n').toStdString(),
                  outsideBefore.toStdString());

        struct stat info {};
        // Every row except Nothing must leave a vpn.log with mode 0600 holding the record of the
        // mode that ran.
        if (row.left != Nothing && ::lstat(QFile::encodeName(folder + "/vpn.log").constData(), &info) != 0) {
            ADD_FAILURE() << "no log";
        } else if (row.left != Nothing) {
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_TRUE(log().contains(row.argument == "--cleanup" ? "Performing Firefox preferences cleanup"
                                                                   : "Unsupported external protocol handler request"))
                << log().toStdString();
            // Only the row that planted the user's log expects those lines to still lead it. Every
            // other row starts a new log.
            EXPECT_EQ(log().startsWith("the user's own records\n"), row.left == UsersLog);
        }
        if (row.left == Folder) {
            // Root writes no settings, and takes its lock in its runtime folder.
            EXPECT_EQ(QFile::exists(settings) && QFile::exists(folder + "/tessalvpn.lock"), ownRun != 0);
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0750u);
        }
        // The inode must match, so the list was not replaced by a rename. Mode 0644, the content
        // and the change time must also be as written, so it was neither rewritten nor re-owned.
        if (row.left == Untouched) {
            QFile file(list);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644u);
            EXPECT_TRUE(bytes.contains("https://kept.example"));
            EXPECT_TRUE(bytes.contains("<created>1000</created>"));
            EXPECT_EQ(info.st_ino, listBefore.st_ino) << "a run that needs no list neither reads nor saves it";
            EXPECT_EQ(info.st_ctim.tv_nsec, listBefore.st_ctim.tv_nsec);
        }
    }
}

// Root with HOME at a folder of uid 65534, under a display and without one:
// the toolkit and its libraries keep their state in root's own folders (a
// private /root here), so a ~/.cache link and a fontconfig file the user put
// there are neither followed nor parsed, and nothing of root's is left there.
TEST_F(ShellProcess, RootRunsKeepTheToolkitInRootsOwnFolders)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QTemporaryDir rootOnly;
    const QString cache = rootOnly.path() + "/cache", fonts = rootOnly.path() + "/fonts";
    ASSERT_TRUE(QDir().mkpath(cache) && QDir().mkpath(fonts + "/cache") && QDir().mkpath(fonts + "/dir"));
    // A real font is copied in, so a run that parsed the user's fontconfig file would find
    // something in the dir to cache.
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts + "/dir/probe.ttf"));
    const struct {
        const char* name;
        QStringList command;
    } rows[] = {
        {"offscreen", {TESSALVPN, "foo://x"}},
        // The authority file is the test's: xvfb-run's own temporary folder
        // failed its clean-up now and then under load, ending with 5.
        {"xcb", {"xvfb-run", "-a", "-f", rootOnly.path() + "/Xauthority", "-s", "-nolisten tcp", TESSALVPN, "foo://x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        // The user's ~/.cache is a link into root's cache folder.
        ASSERT_TRUE(QFile::link(cache, home.path() + "/.cache"));
        // A fontconfig file sending font scanning and its cache into root's fonts folder.
        writeFile(home.path() + "/.config/fontconfig/fonts.conf",
                  ("<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts + "/dir</dir><cachedir>" + fonts +
                   "/cache</cachedir></fontconfig>\n")
                      .toUtf8());
        ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + home.path() + "'").toUtf8().constData()), 0);
        const QString before = (snapshot(cache) + snapshot(fonts)).join('\n');

        QProcessEnvironment env = environment("en_US.UTF-8");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        // With the XDG variables removed, libraries fall back to paths under $HOME, where the
        // planted link and file sit.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(name);
        if (QString(row.name) == "xcb")
            env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess process;
        process.setProcessEnvironment(env);
        // Root's own home is a private one for this run, never the machine's.
        process.start("unshare",
                      QStringList{"-m", "sh", "-c", "mount -t tmpfs tmpfs /root && exec \"$@\"", "sh"} + row.command);
        ASSERT_TRUE(process.waitForStarted(5000));
        // An exit code of 1 is expected for the foo scheme. A longer 30-second bound covers the
        // xvfb-run start-up.
        EXPECT_EQ(finish(process, 30000), 1) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(log().contains("Unsupported external protocol handler request")) << log().toStdString();

        QStringList roots;
        for (const QString& entry : snapshot(home.path()))
            if (!entry.contains(" 65534:"))
                roots << entry;
        EXPECT_TRUE(roots.isEmpty()) << roots.join('\n').toStdString();
        EXPECT_EQ((snapshot(cache) + snapshot(fonts)).join('\n').toStdString(), before.toStdString());
    }
}

TEST_F(ShellProcess, CleanupRunsWhereItWasAskedAndIsNeverForwarded)
{
    // A first instance is already serving when the cleanup run starts.
    auto first = startServingInstance();
    // A mixed-case --CleanUp must still be taken as a cleanup run.
    PRIVATE_PIDS(cleanup, TESSALVPN, {"--CleanUp"});
    auto second = start(cleanup.first(), cleanup.mid(1));
    EXPECT_NE(finish(*second), -1);
    callApplication("Open", {QStringList{"foo://end"}, QVariantMap()});
    EXPECT_EQ(finish(*first), 0);
    const QString text = log();
    // Neither a dispatch nor a forwarded request may appear in the log.
    EXPECT_FALSE(text.contains("dispatching message to running instance")) << text.toStdString();
    EXPECT_FALSE(text.contains("request --"));
    // The cleanup itself ran here (its own records).
    EXPECT_TRUE(text.contains("cleanupBrowserPreferences") || text.contains("Performing Chrome preferences cleanup"));
}

TEST_F(ShellProcess, CleanupEditsTheProfilesAndExitsByItsOutcome)
{
    const QString prefs = home.path() + "/.config/google-chrome/Default/Preferences";
    // The cleanup must remove only the scheme key and keep afp. The third row expects the file
    // left byte for byte as before.
    const QByteArray before = R"({"protocol_handler":{"excluded_schemes":{"afp":true,"tessal-vpn":false}}})";
    const QByteArray after = R"({"protocol_handler":{"excluded_schemes":{"afp":true}}})";
    const struct {
        QStringList args;
        bool bus;
        int exitCode;
        QByteArray left;
        const char* record;
    } rows[] = {
        {{"--cleanup"}, false, 0, after, "Performing Firefox preferences cleanup"},
        {{"--CLEANUP"}, true, 0, after, "Performing Firefox preferences cleanup"},
        {{"--cleanup", "no-such-user-tessal", "ignored"},
         true,
         1,
         before,
         "Failed to cleanup chrome profile, failed to get home folder for user: no-such-user-tessal"},
    };
    for (const auto& row : rows) {
        // The file is rewritten before each row, so each row edits the same starting text.
        ASSERT_TRUE(QDir().mkpath(home.path() + "/.config/google-chrome/Default"));
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        QProcessEnvironment env = environment("en_US.UTF-8");
        if (!row.bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        PRIVATE_PIDS(cleanup, TESSALVPN, row.args);
        auto process = start(cleanup.first(), cleanup.mid(1), QString(), &env);
        EXPECT_EQ(finish(*process), row.exitCode) << row.args.join(' ').toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), row.left);
        file.close();
        EXPECT_TRUE(log().contains(row.record)) << log().toStdString();
    }
    EXPECT_FALSE(log().contains("Cannot connect to session bus"));
}

} // namespace
