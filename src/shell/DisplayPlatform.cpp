/*
 * Builds the toolkit's command line with a -platform list chosen from the environment, and
 * installs a message handler that holds the toolkit's messages back until a platform name exists.
 * A fatal message before then goes to noDisplay, which logs the held messages and the toolkit's
 * first line, prints one line on standard error, runs the hook set by beforeNoDisplayExit and ends
 * with status 1. opened, which the destructor also runs, puts the previous handler back once and
 * passes on the held messages in their order.
 */
#include "shell/DisplayPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"

namespace tessal {
namespace qt {

namespace {

constexpr const char* kLogFile = "DisplayPlatform";

// A copy of a message and its context, with the context's strings kept as byte arrays so that they
// live after the handler returns.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    QByteArray function;
    QByteArray category;
    int line;
    QString text;
};

// The toolkit calls the handler from any thread; the state is the process's.
std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;
std::string triedPlatforms;
void (*lastBeforeExit)() = nullptr;

// Rebuilds a context from the copy, with empty arrays turned back into null pointers, and hands it
// to the handler found at install time, or formats it to standard error when there was none.
void passOn(const HeldMessage& message)
{
    const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
                                     message.function.isEmpty() ? nullptr : message.function.constData(),
                                     message.category.isEmpty() ? nullptr : message.category.constData());
    if (previousHandler != nullptr)
        previousHandler(message.type, context, message.text);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(message.type, context, message.text).toLocal8Bit().constData());
}

// The list is swapped out under the lock, so the logging below runs without the lock held; only
// the first line of the toolkit's message goes into the log record.
[[noreturn]] void noDisplay(const QString& toolkitMessage)
{
    std::vector<HeldMessage> before;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        before.swap(held);
    }
    for (const HeldMessage& message : before)
        ULOG_WARNING(kLogFile, "DisplayPlatform", makeArgFormat("Toolkit: %1", message.text));
    ULOG_ERROR(kLogFile, "DisplayPlatform",
               makeArgFormat("No display could be opened with the platforms '%1': %2", triedPlatforms,
                             toolkitMessage.section(QLatin1Char('\n'), 0, 0)));
    std::fprintf(stderr,
                 "tessalvpn: no display could be opened (platforms tried: %s); "
                 "a Wayland or X11 session is needed, or QT_QPA_PLATFORM\n",
                 triedPlatforms.c_str());
    if (lastBeforeExit != nullptr)
        lastBeforeExit();
    // Inside the toolkit's half-built application object: nothing more may run.
    std::_Exit(1);
}

// Swapping under the lock and passing on outside it means the lock is not held while any handler
// runs.
void releaseHeld()
{
    std::vector<HeldMessage> messages;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        messages.swap(held);
    }
    for (const HeldMessage& message : messages)
        passOn(message);
}

// Once a platform is open, each call first releases what was held, so the messages keep their
// order.
void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Once a platform is open the messages go their usual way, a fatal one too.
    if (!QGuiApplication::platformName().isEmpty()) {
        releaseHeld();
        passOn({type, QByteArray(context.file), QByteArray(context.function), QByteArray(context.category),
                context.line, text});
        return;
    }
    // Before that, a fatal message is the toolkit's only way to say that no
    // platform opened.
    if (type == QtFatalMsg)
        noDisplay(text);
    std::lock_guard<std::mutex> lock(heldMutex);
    held.push_back({type, QByteArray(context.file), QByteArray(context.function), QByteArray(context.category),
                    context.line, text});
}

// For example, "--platform" becomes "-platform" and matches, "-platform" matches as it is, and
// "-platformx" does not match.
bool isPlatformArgument(const char* argument)
{
    if (argument == nullptr)
        return false;
    // The toolkit takes its options with one dash or two.
    const char* name = std::strncmp(argument, "--", 2) == 0 ? argument + 1 : argument;
    return std::strcmp(name, "-platform") == 0;
}

} // namespace

// For example, with nothing set and WAYLAND_DISPLAY empty the list is "xcb;wayland", and with
// WAYLAND_DISPLAY set it is "wayland;xcb".
QByteArray platformsToTry(const QByteArray& userPlatform, bool platformArgument, const QByteArray& waylandDisplay)
{
    if (!userPlatform.isEmpty() || platformArgument)
        return {};
    return waylandDisplay.isEmpty() ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("wayland;xcb");
}

DisplayPlatform::DisplayPlatform(int argc, char** argv)
{
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i)
        platformArgument = platformArgument || isPlatformArgument(argv[i]);
    const QByteArray userPlatform = qgetenv("QT_QPA_PLATFORM");
    m_platforms = platformsToTry(userPlatform, platformArgument, qgetenv("WAYLAND_DISPLAY")).toStdString();

    // m_argv points into the caller's argv and into m_option and m_platforms, so those strings
    // must not change after this.
    m_argv.assign(argv, argv + argc);
    if (!m_platforms.empty()) {
        // Right after the program name: the toolkit strips both before
        // anyone reads the arguments.
        m_option = "-platform";
        // For example, "prog --foo" becomes "prog -platform xcb;wayland --foo"; with argc 0 the
        // pair comes first.
        m_argv.insert(m_argv.begin() + (argc > 0 ? 1 : 0), {m_option.data(), m_platforms.data()});
        triedPlatforms = m_platforms;
    } else {
        triedPlatforms = userPlatform.isEmpty() ? std::string("as given by -platform") : userPlatform.toStdString();
    }
    // The count leaves out the closing null pointer pushed next.
    m_argc = static_cast<int>(m_argv.size());
    m_argv.push_back(nullptr);

    previousHandler = qInstallMessageHandler(holdMessage);
    m_watching = true;
}

DisplayPlatform::~DisplayPlatform()
{
    opened();
}

void DisplayPlatform::beforeNoDisplayExit(void (*last)())
{
    lastBeforeExit = last;
}

// m_watching makes every call after the first do nothing, including the destructor's call after an
// explicit one.
void DisplayPlatform::opened()
{
    if (!m_watching)
        return;
    m_watching = false;
    qInstallMessageHandler(previousHandler);
    releaseHeld();
}

} // namespace qt
} // namespace tessal
