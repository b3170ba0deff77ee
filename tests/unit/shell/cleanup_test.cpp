// "--cleanup": the browser matcher, the close-your-browsers loop, the JSON and
// RDF edits, and the file handling that must never lose a profile file.
// Processes come from a folder laid out like "/proc", files from a
// temporary home folder.

#include <linux/capability.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ModalDialogAnswerer.h"
#include "RecordingLog.h"
#include "asuser/AsUserTestSeam.h"
#include "asuser/PreferenceFiles.h"
#include "asuser/PreferenceTextEdits.h"
#include "shell/BrowserPreferencesCleanup.h"
#include "shell/ShellTestSeam.h"

namespace {

using namespace tessal::qt;
using tessal::system::ProcessMatcher;
using tessal::system::ProcessRecord;
using tessal::test::ModalDialogAnswerer;
using tessal::test::RecordingLog;

// Scheme list passed to every cleanup call here. The edits must remove this scheme's entries and
// leave similarly named ones such as "tessal-vpn2" alone.
const std::vector<std::string> kSchemes{"tessal-vpn"};

// Creates any missing parent folders first, so a test can write a deep profile path in one call.
// Binary mode keeps the bytes exactly as given, embedded NULs included.
void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file byte for byte. A missing or unreadable file gives an empty string rather
// than an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary home folder in "HOME" for the test's lifetime.
class CleanupTest : public ::testing::Test
{
protected:
    // Points HOME at the temporary folder so every cleanup resolves its profile paths inside it.
    // The old value is saved first and put back in TearDown.
    void SetUp() override
    {
        // Stops the test before HOME is changed if the temporary folder could not be made.
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("HOME");
        qputenv("HOME", dir.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", saved); }
    // Joins the temporary path with a suffix that starts with a slash, e.g. home("/proc") gives
    // "<tmp>/proc".
    std::string home(const std::string& rest = "") const { return dir.path().toStdString() + rest; }

    QTemporaryDir dir;
    QByteArray saved;
};

// The matcher compares the command's file name, after the last slash, with the pattern regardless
// of case. "CHROME" matches, while "chromium" and "chrome-x" do not, so a shared prefix is not
// enough.
TEST(ProcessMatcher, MatchesTheBrowsersByFileNameIgnoringCase)
{
    const ProcessMatcher chrome{"chrome", 5, 1, true, 18};
    const struct {
        std::string command;
        bool matches;
    } rows[] = {
        {"/opt/google/chrome/chrome", true}, {"CHROME", true},     {"chromium", false},
        {"/usr/bin/chrome-x", false},        {"<unknown>", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(chrome(ProcessRecord{1, row.command}), row.matches) << row.command;
    // An exact name does not match a longer one, as "firefox" against "firefox-bin" shows.
    EXPECT_FALSE((ProcessMatcher{"firefox", 5, 1, true, 18}(ProcessRecord{1, "/usr/lib/firefox/firefox-bin"})));
    // With a "fire*" pattern and the other arguments shown, the same kind of call does match
    // "firefox".
    EXPECT_TRUE((ProcessMatcher{"fire*", 2, 0, false, 0}(ProcessRecord{1, "firefox"})));
    // This set of constructor arguments makes the call throw std::runtime_error instead of
    // returning false.
    EXPECT_THROW((ProcessMatcher{"x", 4, 1, true, 0}(ProcessRecord{1, "x"})), std::runtime_error);
}

// While a browser runs, a dialog lists the processes. Retry lists them again, and No ends the
// cleanup with false.
TEST_F(CleanupTest, AsksUntilNoBrowserRunsAndNoGivesFalse)
{
    const std::string proc = home("/proc");
    // The explicit length keeps the NUL between argument words: 25 characters of path, one NUL and
    // 6 of "--flag" make 32. The dialog must list only the part before the NUL.
    writeFile(proc + "/17/cmdline", std::string("/opt/google/chrome/chrome\0--flag", 32));
    // Markup in a command must reach the dialog escaped, as the "&lt;b&gt;" check below shows. The
    // upper-case name still counts as Firefox.
    writeFile(proc + "/18/cmdline", "/tmp/<b>x</b>/FIREFOX");
    // An empty command line matches no browser, so it adds no list item.
    writeFile(proc + "/19/cmdline", ""); // a kernel thread
    writeFile(proc + "/20/cmdline", std::string("/usr/lib/firefox-esr/firefox-esr\0-contentproc", 46));
    // Only numbered folders count as processes: "self" stays out of the list although its command
    // is "chrome".
    writeFile(proc + "/self/cmdline", "chrome");
    RecordingLog log;
    {
        // Answers the first dialog with Retry and the second with No.
        ModalDialogAnswerer answerer(QStringList{"Retry", "No"});
        // Declining returns false before any cleanup step runs, which the missing "Performing"
        // line afterwards confirms.
        EXPECT_FALSE(cleanupBrowserPreferences(kSchemes, "", proc));
        ASSERT_EQ(answerer.count(), 2); // Retry listed the processes again
        const QString text = answerer.last().text;
        EXPECT_TRUE(text.startsWith("Do you want to perform browser preferences cleanup? Please close all running "
                                    "instances of Firefox and Chrome browsers to continue:<ul><li>"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("<li>/tmp/&lt;b&gt;x&lt;/b&gt;/FIREFOX</li>"));
        EXPECT_TRUE(text.contains("<li>/opt/google/chrome/chrome</li>"));
        EXPECT_TRUE(text.contains("<li>/usr/lib/firefox-esr/firefox-esr</li>"));
        // Three items come from processes 17, 18 and 20. The empty command line of 19 and the
        // "self" entry add none.
        EXPECT_EQ(text.count("<li>"), 3);
        // The buttons are sorted before comparing, so only the set of choices is checked, not
        // their order.
        QStringList buttons = answerer.last().buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"No", "Retry"}));
    }
    EXPECT_FALSE(log.contains("Performing"));

    // With no process folder at all, listing fails. The call returns false and logs this rather
    // than treating it as no browser running.
    std::filesystem::remove_all(proc);
    EXPECT_FALSE(cleanupBrowserPreferences(kSchemes, "", proc));
    EXPECT_TRUE(log.contains("Failed to list running processes, ")) << log.text();

    log.clear();
    // An empty process folder means no browser runs, so both steps run without a dialog, Chrome
    // first, then Firefox.
    std::filesystem::create_directories(proc);
    EXPECT_TRUE(cleanupBrowserPreferences(kSchemes, "", proc));
    QStringList steps;
    // Each log line is cut to the text after its last ", ", leaving only the step names in order.
    for (const QString& line : log.qLines())
        steps << line.section(", ", -1).trimmed();
    EXPECT_EQ(steps, (QStringList{"Performing Chrome preferences cleanup", "Done!",
                                  "Performing Firefox preferences cleanup", "Done!"}));
}

// Each row gives input and expected output, and an unchanged row must report false. The rows cover
// the member first or last with its comma, the only member, and an object value beside strings
// holding braces, commas and escaped quotes. They also cover longer names, nested or top-level
// keys of the same name, the scheme under another key, and the key name used as a string value.
TEST(JsonSchemeEntry, RemovesExactlyTheSchemeMember)
{
    const struct {
        std::string before, after;
    } rows[] = {
        {R"({"excluded_schemes":{"tessal-vpn":false,"afp":true}})", R"({"excluded_schemes":{"afp":true}})"},
        {R"({"excluded_schemes":{"afp":true, "tessal-vpn":false }})", R"({"excluded_schemes":{"afp":true}})"},
        {R"({"a":[1,{"b":2}],"excluded_schemes":{ "tessal-vpn":false}})",
         R"({"a":[1,{"b":2}],"excluded_schemes":{ }})"},
        {R"({"excluded_schemes":{"x":"{,}\"","tessal-vpn":{"action":4,"ask":true},"y":[1,2]}})",
         R"({"excluded_schemes":{"x":"{,}\"","y":[1,2]}})"},
        {R"({"excluded_schemes":{"tessal-vpn2":1,"z":{"tessal-vpn":1}},"tessal-vpn":1})",
         R"({"excluded_schemes":{"tessal-vpn2":1,"z":{"tessal-vpn":1}},"tessal-vpn":1})"},
        {R"({"other":{"tessal-vpn":false}})", R"({"other":{"tessal-vpn":false}})"},
        {R"({"s":"excluded_schemes","excluded_schemes":{"tessal-vpn":1}})",
         R"({"s":"excluded_schemes","excluded_schemes":{}})"},
    };
    for (const auto& row : rows) {
        std::string text = row.before;
        // The return value is true exactly when the text was changed.
        EXPECT_EQ(eraseJsonSchemeEntry(text, "tessal-vpn", "excluded_schemes"), row.before != row.after) << row.before;
        EXPECT_EQ(text, row.after);
    }
    // Text that is not valid JSON after the matched object throws. The input string is then left
    // byte for byte as it was, not partly edited.
    std::string broken = R"({"excluded_schemes":{"tessal-vpn":1,"a":2}, oops})";
    EXPECT_THROW(eraseJsonSchemeEntry(broken, "tessal-vpn", "excluded_schemes"), std::runtime_error);
    EXPECT_EQ(broken, R"({"excluded_schemes":{"tessal-vpn":1,"a":2}, oops})");
}

TEST(JsonSchemeEntry, RemovesTheSchemeFromEveryOriginAndEmptiedOrigins)
{
    const std::string key = "allowed_origin_protocol_pairs";
    const struct {
        std::string before, after;
    } rows[] = {
        {R"({"p":{"https://a":{"tessal-vpn":true},"https://b":{"mailto":true,"tessal-vpn":true}}})",
         R"({"p":{"https://b":{"mailto":true}}})"},
        {R"({"p":{"https://a":{"mailto":true},"https://b":{ "tessal-vpn":true }}})",
         R"({"p":{"https://a":{"mailto":true}}})"},
        {R"({"p":{"https://a":{"tessal-vpn":true},"https://b":{"tessal-vpn":true}}})", R"({"p":{}})"},
        {R"({"p":{"https://a":{},"https://b":{"tessal-vpn2":true},"c":1}})",
         R"({"p":{"https://a":{},"https://b":{"tessal-vpn2":true},"c":1}})"},
    };
    for (const auto& row : rows) {
        std::string before = row.before, text;
        // Rows are written with a short "p" key, swapped for the real key in both input and
        // expected output before the call.
        before.replace(before.find("\"p\""), 3, "\"" + key + "\"");
        std::string after = row.after;
        after.replace(after.find("\"p\""), 3, "\"" + key + "\"");
        text = before;
        EXPECT_EQ(eraseJsonSchemeFromEveryEntry(text, "tessal-vpn", key), before != after) << before;
        EXPECT_EQ(text, after);
    }
}

// The list item for the scheme goes, as does the handler description spread over several lines
// with its child. A description whose attribute value holds ">" also goes, so a quoted value does
// not end the tag. The "tessal-vpn2" entries and the mime type description stay.
TEST(MimeTypesRdf, RemovesTheSchemeElementsWhole)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<RDF:RDF xmlns:NC=\"http://home.netscape.com/NC-rdf#\">\n";
    const std::string other =
        "  <RDF:Description RDF:about=\"urn:scheme:tessal-vpn2\" NC:value=\"tessal-vpn2\"/>\n"
        "  <RDF:Seq RDF:about=\"urn:schemes\">\n    <RDF:li RDF:resource=\"urn:scheme:tessal-vpn2\"/>\n";
    std::string text =
        head + other +
        "    <RDF:li RDF:resource=\"urn:scheme:tessal-vpn\"/>\n  </RDF:Seq>\n"
        "  <RDF:Description RDF:about=\"urn:scheme:handler:tessal-vpn\"\n                   NC:alwaysAsk=\"false\">\n"
        "    <NC:externalApplication RDF:resource=\"urn:scheme:externalApplication:tessal-vpn\"/>\n"
        "  </RDF:Description>\n"
        "  <RDF:Description RDF:about=\"urn:scheme:tessal-vpn\" NC:value=\"a>b\"/>\n"
        "  <RDF:Description RDF:about=\"urn:mimetype:text/plain\"><NC:x/></RDF:Description>\n</RDF:RDF>\n";
    EXPECT_TRUE(removeSchemeFromMimeTypesRdf(text, "tessal-vpn"));
    // Two characters of the deeper indentation go with the list item.
    EXPECT_EQ(text,
              head + other +
                  "    </RDF:Seq>\n"
                  "  <RDF:Description RDF:about=\"urn:mimetype:text/plain\"><NC:x/></RDF:Description>\n</RDF:RDF>\n");
    // A second run finds nothing to remove and returns false, leaving the text as it is.
    EXPECT_FALSE(removeSchemeFromMimeTypesRdf(text, "tessal-vpn"));

    // A description nested inside the one being removed does not end the removal at its own
    // closing tag. The whole outer element goes, leaving only the text after it.
    std::string nested = "<RDF:Description RDF:about=\"urn:scheme:tessal-vpn\"><RDF:Description a=\"1\">"
                         "</RDF:Description></RDF:Description>after";
    EXPECT_TRUE(removeSchemeFromMimeTypesRdf(nested, "tessal-vpn"));
    EXPECT_EQ(nested, "after");
}

// The Chrome step rewrites only files with something to remove and keeps the permission bits of
// those it rewrites. When one file fails, it still handles the other and reports the failure at
// the end.
TEST_F(CleanupTest, ChromeStepEditsOnlyWhatNeedsItAndReportsEveryFile)
{
    const std::string state = home("/.config/google-chrome/Local State");
    const std::string prefs = home("/.config/google-chrome/Default/Preferences");
    writeFile(state, R"({"protocol_handler":{"excluded_schemes":{"afp":true}}})");
    writeFile(prefs, R"({"protocol_handler":{"excluded_schemes":{"tessal-vpn":false,"afp":true}}})");
    ::chmod(prefs.c_str(), 0640);
    struct stat before {};
    ::stat(state.c_str(), &before);
    ::usleep(20000);
    cleanupChromeProfile(kSchemes, "");
    struct stat after {};
    ::stat(state.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino); // nothing to remove: not rewritten
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(prefs), R"({"protocol_handler":{"excluded_schemes":{"afp":true}}})");
    ::stat(prefs.c_str(), &after);
    // The rewritten Preferences keeps its 0640 mode.
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    // One byte over the limit: reported, and the other file is still handled.
    writeFile(prefs, R"({"excluded_schemes":{"tessal-vpn":1}})");
    ASSERT_EQ(::truncate(state.c_str(), kPreferenceFileLimit + 1), 0);
    try {
        cleanupChromeProfile(kSchemes, "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Issues are collected as numbered entries, "#1:" here, each ending in "; ", and the
        // message quotes the limit in bytes.
        EXPECT_EQ(std::string(e.what()), "Multiple issues occured during operation: #1:File \"" + state +
                                             "\" is too big (more than 52428800 bytes); ");
    }
    // Preferences was still rewritten in the same call, and the scheme key is found at the top
    // level too, not only under "protocol_handler".
    EXPECT_EQ(readFile(prefs), R"({"excluded_schemes":{}})");
    ASSERT_EQ(::truncate(state.c_str(), kPreferenceFileLimit), 0);
    // A file of exactly the limit is read in full. Only sizes above it are refused.
    EXPECT_EQ(readFileLimited(state, kPreferenceFileLimit).size(), kPreferenceFileLimit);
}

// "Default/Preferences" as the browser writes it, with "always allow" for
// two sites; "Local State" has no such setting and keeps one like it.
TEST_F(CleanupTest, ChromeForgetsAlwaysAllowOnlyInThePreferences)
{
    const std::string state = home("/.config/google-chrome/Local State");
    const std::string prefs = home("/.config/google-chrome/Default/Preferences");
    const std::string around = R"({"accessibility":{"captions":{"live_caption_language":"en-US"}},"browser":)"
                               R"({"has_seen_welcome_page":true,"window_placement":{"bottom":1048,"left":10}},)";
    const std::string pairs = R"("protocol_handler":{"allowed_origin_protocol_pairs":{"https://vpn.example.com":)"
                              R"({"tessal-vpn":true},"https://portal.example.org":{"mailto":true,"tessal-vpn":true}},)"
                              R"("excluded_schemes":{"tessal-vpn":false,"afp":true}},)";
    const std::string after = R"("protocol_handler":{"allowed_origin_protocol_pairs":{"https://portal.example.org":)"
                              R"({"mailto":true}},"excluded_schemes":{"afp":true}},)";
    const std::string tail = R"("profile":{"name":"Person 1","content_settings":{"exceptions":{}}}})";
    writeFile(state, around + pairs + tail);
    writeFile(prefs, around + pairs + tail);
    cleanupChromeProfile(kSchemes, "");
    // Both edits apply to Preferences in one pass. The site whose only entry was the scheme
    // disappears, the other site keeps "mailto", and the surrounding members stay byte for byte.
    EXPECT_EQ(readFile(prefs), around + after + tail);
    EXPECT_NE(readFile(state).find("\"https://vpn.example.com\":{\"tessal-vpn\":true}"), std::string::npos);
}

// Profiles in the older and in the newer Firefox folder, as the browser
// writes their "handlers.json".
TEST_F(CleanupTest, FirefoxProfilesOfBothFoldersAreCleaned)
{
    const std::string handlers = R"({"defaultHandlersVersion":{},"mimeTypes":{},"schemes":{"tessal-vpn":)"
                                 R"({"action":2,"handlers":[{"name":"tessalvpn","path":"/opt/tessal/vpn/tessalvpn"}]},)"
                                 R"("mailto":{"stubEntry":true}},"isDownloadsImprovementsAlreadyMigrated":true})";
    const std::string cleaned =
        R"({"defaultHandlersVersion":{},"mimeTypes":{},"schemes":{"mailto":{"stubEntry":true}},)"
        R"("isDownloadsImprovementsAlreadyMigrated":true})";
    // Both folders are cleared before each pass, so each run sees the profile in just one of them.
    for (const char* folder : {"/.mozilla/firefox/", "/.config/mozilla/firefox/"}) {
        std::filesystem::remove_all(home("/.mozilla"));
        std::filesystem::remove_all(home("/.config/mozilla"));
        writeFile(home(folder) + "x1y2z3.default-esr/handlers.json", handlers);
        writeFile(home(folder) + "profiles.ini", "[Profile0]\nName=default-esr\n");
        cleanupFirefoxProfile(kSchemes, "");
        EXPECT_EQ(readFile(home(folder) + "x1y2z3.default-esr/handlers.json"), cleaned) << folder;
    }
}

// A write that fails part way, or a path the cleanup refuses, must leave the existing file as it
// was.
TEST_F(CleanupTest, FailedOrRefusedWritesKeepTheOriginal)
{
    const std::string prefs = home("/.config/google-chrome/Default/Preferences");
    const std::string original = R"({"excluded_schemes":{"tessal-vpn":false,"afp":true}})";
    writeFile(prefs, original);

    // A file-size limit makes the write fail half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Ten bytes is less than the new contents, so the write is cut short. With SIGXFSZ ignored,
    // the write reports an error instead of the signal ending the test process.
    small.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeFileContents(prefs, original + original), std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The original survives, and the listing, hidden names included, shows no temporary file left
    // beside it.
    EXPECT_EQ(readFile(prefs), original);
    EXPECT_EQ(
        QDir(QString::fromStdString(home("/.config/google-chrome/Default"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{"Preferences"});

    // Outside the home folder through a link, or another user's file: left alone, and reported.
    QTemporaryDir outside;
    const std::string foreign = outside.path().toStdString() + "/Preferences";
    writeFile(foreign, original);
    std::filesystem::remove(prefs);
    std::filesystem::create_symlink(foreign, prefs);
    EXPECT_THROW(cleanupChromeProfile(kSchemes, ""), std::runtime_error);
    EXPECT_EQ(readFile(foreign), original);
    // Giving a file to another owner needs root, so this case runs only as root. A file owned by
    // uid and gid 65534 in root's profile is refused too.
    if (::geteuid() == 0) {
        std::filesystem::remove(prefs);
        writeFile(prefs, original);
        ASSERT_EQ(::chown(prefs.c_str(), 65534, 65534), 0);
        EXPECT_THROW(cleanupChromeProfile(kSchemes, ""), std::runtime_error);
        EXPECT_EQ(readFile(prefs), original);
    }
}

TEST_F(CleanupTest, FirefoxStepCleansEveryProfileAndSkipsTheRest)
{
    const std::string firefox = home("/.mozilla/firefox/");
    const std::string handlers =
        R"({"defaultHandlersVersion":{},"mimeTypes":{"application/pdf":{"action":3,"extensions":["pdf"]}},)"
        R"("schemes":{"mailto":{"stubEntry":true,"handlers":[null,{"name":"Gmail","uriTemplate":"https://x/?a=%s"}]},)"
        R"("tessal-vpn":{"action":2,"handlers":[{"name":"tessalvpn","path":"/opt/tessal/vpn/tessalvpn"}]}}})";
    writeFile(firefox + "a.default-release/handlers.json", handlers);
    writeFile(firefox + "b.old/mimeTypes.rdf",
              "<RDF:RDF>\n  <RDF:li RDF:resource=\"urn:scheme:tessal-vpn\"/>\n</RDF:RDF>\n");
    writeFile(firefox + "Crash Reports/handlers.json", handlers);
    writeFile(firefox + "Pending Pings/x", "");
    writeFile(firefox + "profiles.ini", "[General]\n");
    cleanupFirefoxProfile(kSchemes, "");
    // Only the scheme member goes: the null handler, the URL template with "%s" and the mime types
    // stay.
    EXPECT_EQ(
        readFile(firefox + "a.default-release/handlers.json"),
        R"({"defaultHandlersVersion":{},"mimeTypes":{"application/pdf":{"action":3,"extensions":["pdf"]}},)"
        R"("schemes":{"mailto":{"stubEntry":true,"handlers":[null,{"name":"Gmail","uriTemplate":"https://x/?a=%s"}]}}})");
    EXPECT_EQ(readFile(firefox + "b.old/mimeTypes.rdf"), "<RDF:RDF>\n</RDF:RDF>\n");
    EXPECT_EQ(readFile(firefox + "Crash Reports/handlers.json"), handlers);

    // Every failing file is named.
    writeFile(firefox + "c/handlers.json", R"({"schemes":{"tessal-vpn":1}} trailing)");
    // The rdf file now exceeds the limit, and c/handlers.json has text after its JSON, so two
    // files fail in one run.
    ASSERT_EQ(::truncate((firefox + "b.old/mimeTypes.rdf").c_str(), kPreferenceFileLimit + 1), 0);
    try {
        cleanupFirefoxProfile(kSchemes, "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // The message starts with this prefix and names both files, the JSON one together with the
        // scheme it was removing.
        EXPECT_EQ(text.rfind("One or multiple errors occured during cleanup: ", 0), 0u) << text;
        EXPECT_NE(text.find("b.old/mimeTypes.rdf\" is too big"), std::string::npos) << text;
        EXPECT_NE(text.find("c/handlers.json\": removing \"tessal-vpn\""), std::string::npos) << text;
    }
}

// With an empty name, HOME gives the current user's folder. A name is looked up in the password
// database. With HOME unset, the entry for the current uid is used.
TEST_F(CleanupTest, HomeFolderComesFromHomeOrThePasswordDatabase)
{
    EXPECT_EQ(tessal::system::getHomeFolder(""), home());
    const struct passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(tessal::system::getHomeFolder(me->pw_name), me->pw_dir);
    qunsetenv("HOME");
    EXPECT_EQ(tessal::system::getHomeFolder(""), me->pw_dir);
    try {
        // An unknown user throws, with the name in the message.
        tessal::system::getHomeFolder("no-such-user-tessal");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to get home folder for user: no-such-user-tessal");
    }
}

// Root without its right to pass over file permissions, on this thread,
// while the object lives.
struct WithoutFileOverride {
    // Drops the two capabilities when made, and sets them again on destruction as far as the
    // permitted set allows.
    WithoutFileOverride() { set(false); }
    ~WithoutFileOverride() { set(true); }
    // Reads this thread's capability sets with capget, changes only the effective bits and writes
    // them back with capset. Without root the permitted set lacks these bits, so turning them on
    // adds nothing.
    static void set(bool on)
    {
        // Version 3 describes each set in two 32-bit words, hence the two-element array. Pid 0
        // selects the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ::syscall(SYS_capget, &header, data);
        // Both capabilities number below 32, so their bits sit in the first word only.
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        // Turning on restores only bits still in the permitted set. Turning off clears them
        // whatever they were.
        data[0].effective = on ? data[0].effective | (data[0].permitted & bits) : data[0].effective & ~bits;
        ::syscall(SYS_capset, &header, data);
    }
};

// A missing Firefox folder, or a plain file in its place, lets the call succeed. A link to itself,
// or a folder that cannot be listed, fails with the system's error text in the log.
TEST_F(CleanupTest, OnlyAMissingFirefoxFolderIsNoFirefox)
{
    const std::string proc = home("/proc"), firefox = home("/.mozilla/firefox");
    std::filesystem::create_directories(proc);
    const struct {
        std::function<void()> make;
        const char* error;
    } rows[] = {
        {[] {}, nullptr},
        {[&] { writeFile(firefox, ""); }, nullptr},
        {[&] { std::filesystem::create_symlink("firefox", firefox); }, "Too many levels of symbolic links"},
        {[&] {
             // Mode 0 makes listing fail with "Permission denied". Root sees this too only because
             // the override capabilities are dropped below.
             std::filesystem::create_directories(firefox);
             ::chmod(firefox.c_str(), 0);
         },
         "Permission denied"},
    };
    for (const auto& row : rows) {
        // Each row starts from an empty ".mozilla", so the previous row's file, link or folder is
        // gone.
        std::filesystem::remove_all(home("/.mozilla"));
        std::filesystem::create_directories(home("/.mozilla"));
        row.make();
        RecordingLog log;
        // Without this, root could list the mode-0 folder and no error would be logged.
        WithoutFileOverride asOwner;
        EXPECT_EQ(cleanupBrowserPreferences(kSchemes, "", proc), row.error == nullptr) << log.text();
        // The expected line joins the step's prefix, the collected-errors prefix and the system
        // error for the folder path, which ends in a slash.
        const std::string error =
            std::string("Failed to cleanup firefox profile, One or multiple errors occured during "
                        "cleanup: Cannot list folder \"") +
            firefox + "/\": " + (row.error ? row.error : "");
        EXPECT_EQ(log.contains(error), row.error != nullptr) << log.text();
        ::chmod(firefox.c_str(), 0700);
    }
}

// Home folder that lookUpAlice hands out. Each root test sets it before the cleanup runs.
std::string aliceHome;
// Status of each file passed to recordingChown, taken before its owner changes.
std::vector<struct stat> chownCalls;

// User lookup installed through the test seam. It fills the entry with aliceHome and id 65534 for
// any name, and reports success only for "alice".
bool lookUpAlice(const std::string& user, tessal::system::UserEntry& entry)
{
    entry = {aliceHome, 65534};
    return user == "alice";
}

// Ownership change installed through the seam. It records the file's status, then performs the
// real fchown, so any hand-over by root shows up in chownCalls.
int recordingChown(int fd, uid_t uid, gid_t gid)
{
    chownCalls.emplace_back();
    ::fstat(fd, &chownCalls.back());
    return ::fchown(fd, uid, gid);
}

// "--cleanup alice" as root: the work in alice's folder is done as alice,
// so her files stay hers, with her mode less the setuid, setgid and sticky
// bits, and root hands nothing over; the home in HOME is not hers.
TEST_F(CleanupTest, RootCleansAnotherUsersProfileAsThatUser)
{
    // Changing owners and acting as another user both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0711), 0); // alice reaches her folder inside
    // The decoy sits in the Chrome folder of HOME, which is root's. It must come through unchanged
    // while the work targets alice's folder.
    const std::string proc = home("/proc"), decoy = home("/.config/google-chrome/Local State");
    const std::string json = R"({"excluded_schemes":{"tessal-vpn":false,"afp":true}})";
    const std::string handlers = R"({"schemes":{"mailto":{},"tessal-vpn":{"action":2}}})";
    std::filesystem::create_directories(proc);
    writeFile(decoy, json);
    // Each seam setter returns the previous function, and both are restored at the end of the
    // test.
    const auto lookup = ShellTestSeam::setUserLookup(lookUpAlice);
    const auto change = AsUserTestSeam::setChangeOwner(recordingChown);
    const char* const files[] = {"/.config/google-chrome/Local State", "/.config/google-chrome/Default/Preferences",
                                 "/.mozilla/firefox/p.default/handlers.json"};
    // Each mode is set on the profile files. The result must keep the permission bits but lose
    // setuid, setgid and sticky: 04755 becomes 0755 and 02640 becomes 0640.
    for (const mode_t mode : {04755, 02640, 0600}) {
        aliceHome = home("/alice" + std::to_string(mode));
        for (const char* file : files)
            writeFile(aliceHome + file, file == files[2] ? handlers : json);
        // Left by killed runs, and one that a running write holds.
        const std::string left = aliceHome + "/.config/google-chrome/Default/.Preferences.tessal-";
        for (const char* n : {"1", "2", "3"})
            writeFile(left + n, "");
        // An exclusive lock on the third leftover marks it as held by a running write. The cleanup
        // must leave it while it deletes the other two.
        const int busy = ::open((left + "3").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(busy, LOCK_EX), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(aliceHome)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
            // Names starting with a dot, the leftovers, keep their mode. Regular profile files get
            // the row's mode.
            if (entry.path().filename().string()[0] != '.' && entry.is_regular_file())
                ::chmod(entry.path().c_str(), mode);
        }
        // The directory iterator does not visit its starting folder, so alice's home itself is
        // given to her separately.
        ASSERT_EQ(::chown(aliceHome.c_str(), 65534, 65534), 0);
        chownCalls.clear();
        RecordingLog log;

        EXPECT_TRUE(cleanupBrowserPreferences(kSchemes, "alice", proc)) << log.text();
        // The locked leftover survives. It is then removed so the scan below finds no ".tessal-"
        // name.
        EXPECT_TRUE(std::filesystem::exists(left + "3"));
        ::close(busy);
        std::filesystem::remove(left + "3");
        // No ownership change was made: files written as alice already belong to her.
        EXPECT_TRUE(chownCalls.empty()) << chownCalls.size();
        for (const char* file : files) {
            struct stat status {};
            ASSERT_EQ(::stat((aliceHome + file).c_str(), &status), 0);
            EXPECT_EQ(status.st_gid, 65534u) << file;
            EXPECT_EQ(status.st_mode & 07777, mode & 0777) << file;
            EXPECT_EQ(readFile(aliceHome + file).find("tessal-vpn"), std::string::npos) << file;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(aliceHome)) {
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            EXPECT_EQ(status.st_uid, 65534u) << entry.path(); // nothing of root's, no temporary of ours
            EXPECT_EQ(entry.path().string().find(".tessal-"), std::string::npos) << entry.path();
        }
    }
    AsUserTestSeam::setChangeOwner(change);
    ShellTestSeam::setUserLookup(lookup);
    EXPECT_EQ(readFile(decoy), json);
}

// What the cleanup logs for alice (her own log, when HOME is hers) never
// tells her which of root's paths exist: a link to a file of root's reads
// as one to a file that is not there.
TEST_F(CleanupTest, RootCleanupTellsTheUserNothingOfRootsFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0711), 0);
    QTemporaryDir rootOnly;
    const std::string secret = rootOnly.path().toStdString() + "/secret";
    writeFile(secret, "{}");
    const std::string proc = home("/proc");
    std::filesystem::create_directories(proc);
    aliceHome = home("/alice");
    const auto lookup = ShellTestSeam::setUserLookup(lookUpAlice);
    std::string texts[2];
    for (int present = 0; present < 2; ++present) {
        std::filesystem::remove_all(aliceHome);
        std::filesystem::create_directories(aliceHome + "/.config/google-chrome");
        std::filesystem::create_directories(aliceHome + "/.mozilla/firefox/p");
        // In one pass the links point at root's existing secret, in the other at a path that does
        // not exist. The logs of the two passes must be equal.
        const std::string target = present ? secret : secret + ".absent";
        std::filesystem::create_symlink(target, aliceHome + "/.config/google-chrome/Local State");
        std::filesystem::create_symlink(target, aliceHome + "/.mozilla/firefox/p/handlers.json");
        // "-h" changes the links themselves rather than their targets, so the secret stays root's.
        ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + aliceHome + "'").c_str()), 0);
        RecordingLog log;
        // The cleanup fails in both passes, since neither link can be cleaned.
        EXPECT_FALSE(cleanupBrowserPreferences(kSchemes, "alice", proc));
        texts[present] = log.text();
    }
    ShellTestSeam::setUserLookup(lookup);
    EXPECT_EQ(texts[0], texts[1]);
    // The secret's contents are untouched.
    EXPECT_EQ(readFile(secret), "{}");
}

} // namespace
