#include "shell/ActivationOpen.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"
#include "shell/DBusInterface.h"

namespace tessal {
namespace qt {

namespace {

constexpr const char* kLogFile = "ActivationOpen";
// The same bound as every other call to the bus daemon.
constexpr int kBusCallMs = 5000;
// An environment block is a few KiB; a larger one is not read whole.
constexpr size_t kMaxEnvironmentBytes = 1024 * 1024;
constexpr const char* kDisplayNames[] = {"DISPLAY", "WAYLAND_DISPLAY"};
// Read with the display: what reaching it needs.
constexpr const char* kCompanionNames[] = {"XAUTHORITY"};

// The session bus's address, as the toolkit would take it; never an
// auto-launched bus.
std::string sessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return "unix:path=" + path;
}

struct MessageDeleter {
    void operator()(DBusMessage* message) const
    {
        if (message != nullptr)
            dbus_message_unref(message);
    }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// A bounded call to the bus daemon with one string argument; null on error.
Message askBus(DBusConnection* bus, const char* method, const char* argument)
{
    Message call(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method));
    if (!call ||
        (argument != nullptr && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)))
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), kBusCallMs, &error));
    dbus_error_free(&error);
    return reply;
}

// The one unsigned number a bus reply carries; -1 when it carries none.
long long replyNumber(const Message& reply)
{
    dbus_uint32_t value = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return -1;
    return value;
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The value of name in an environment block ("NAME=value" entries ended by
// NUL bytes); empty when it is not there.
std::string valueIn(const std::string& environment, const char* name)
{
    const std::string prefix = std::string(name) + "=";
    for (size_t at = 0; at < environment.size();) {
        const size_t end = environment.find('\0', at);
        const std::string entry = environment.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// The first string of the array a message's iterator stands on; false when
// it stands on no array of strings.
bool firstString(DBusMessageIter* array, std::string& first, bool& empty)
{
    if (dbus_message_iter_get_arg_type(array) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(array) != DBUS_TYPE_STRING)
        return false;
    DBusMessageIter entries;
    dbus_message_iter_recurse(array, &entries);
    empty = dbus_message_iter_get_arg_type(&entries) != DBUS_TYPE_STRING;
    if (!empty) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&entries, &text);
        first = text != nullptr ? text : "";
    }
    return true;
}

// The text under key in the map of platform data (a{sv}) the iterator
// stands on; empty when there is none.
std::string platformText(DBusMessageIter* map, const char* key)
{
    if (dbus_message_iter_get_arg_type(map) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(map) != DBUS_TYPE_DICT_ENTRY)
        return {};
    DBusMessageIter entries;
    for (dbus_message_iter_recurse(map, &entries); dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* name = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&entry, &name);
        if (name == nullptr || std::strcmp(name, key) != 0 || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        DBusMessageIter value;
        dbus_message_iter_recurse(&entry, &value);
        const char* text = nullptr;
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&value, &text);
        return text != nullptr ? text : "";
    }
    return {};
}

void reply(DBusConnection* bus, DBusMessage* call, const char* error, const char* text)
{
    if (dbus_message_get_no_reply(call))
        return;
    Message answer(error == nullptr ? dbus_message_new_method_return(call) : dbus_message_new_error(call, error, text));
    if (answer)
        dbus_connection_send(bus, answer.get(), nullptr);
}

// The one object that holds a call, while it holds it.
ActivationOpen* g_holding = nullptr;

} // namespace

ActivationOpen::ActivationOpen()
{
    takeHeldOpen();
    // Kept only to answer the call taken.
    if (m_call == nullptr) {
        hangUp();
        return;
    }
    g_holding = this;
    // An end by exit() (a toolkit too old, say) leaves main's objects standing.
    static const bool registered =
        std::atexit([]() { refuseHeld("The application ended before the link was opened"); }) == 0;
    (void)registered;
}

void ActivationOpen::refuseHeld(const char* why)
{
    if (g_holding != nullptr)
        g_holding->answer(false, why);
}

void ActivationOpen::takeHeldOpen()
{
    const std::string address = sessionBusAddress();
    if (address.empty())
        return;
    DBusError error;
    dbus_error_init(&error);
    m_bus = dbus_connection_open_private(address.c_str(), &error);
    if (m_bus != nullptr) {
        dbus_connection_set_exit_on_disconnect(m_bus, FALSE);
        if (!dbus_bus_register(m_bus, &error)) {
            dbus_connection_close(m_bus);
            dbus_connection_unref(m_bus);
            m_bus = nullptr;
        }
    }
    dbus_error_free(&error);
    if (m_bus == nullptr)
        return;

    // Without queueing: an owner that serves keeps the name and gets
    // whatever is sent to it.
    Message claim(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "RequestName"));
    const char* service = kDBusServiceName;
    const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
    if (!claim ||
        !dbus_message_append_args(claim.get(), DBUS_TYPE_STRING, &service, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID))
        return;
    dbus_error_init(&error);
    const Message claimed(dbus_connection_send_with_reply_and_block(m_bus, claim.get(), kBusCallMs, &error));
    dbus_error_free(&error);
    if (replyNumber(claimed) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        return;
    // The bus hands over what it held for the name as the name is taken; one
    // more answer from it comes after all of that.
    askBus(m_bus, "GetId", nullptr);
    bool released = false;
    for (;;) {
        dbus_connection_read_write(m_bus, 0);
        Message message(dbus_connection_pop_message(m_bus));
        if (!message) {
            if (released)
                break;
            // Calls that come meanwhile go to the next owner, or are answered below.
            askBus(m_bus, "ReleaseName", kDBusServiceName);
            released = true;
            continue;
        }
        if (dbus_message_get_type(message.get()) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            continue;
        if (dbus_message_is_method_call(message.get(), "org.freedesktop.Application", "Activate")) {
            ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("D-Bus Activate() method called"));
            reply(m_bus, message.get(), nullptr, nullptr);
            continue;
        }
        if (!dbus_message_is_method_call(message.get(), "org.freedesktop.Application", "Open")) {
            // A launcher of ours tries again when the instance is quitting.
            reply(m_bus, message.get(), DBUS_ERROR_FAILED, "Application is quitting");
            continue;
        }
        ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("D-Bus Open() method called"));
        DBusMessageIter arguments;
        std::string first;
        bool empty = true;
        if (!dbus_message_iter_init(message.get(), &arguments) || !firstString(&arguments, first, empty)) {
            reply(m_bus, message.get(), DBUS_ERROR_INVALID_ARGS, "Open takes a list of URIs and a map");
            continue;
        }
        if (empty) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("No URIs provided"));
            reply(m_bus, message.get(), nullptr, nullptr);
            continue;
        }
        // It becomes a command-line argument: nothing there may read as an option.
        if (m_call != nullptr || first.empty() || !std::isalpha(static_cast<unsigned char>(first[0]))) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat(m_call != nullptr ? "Open held for a starting instance not taken: one link at "
                                                         "a time, the first is being opened"
                                                       : "Open held for a starting instance not taken: not a URL"));
            reply(m_bus, message.get(), DBUS_ERROR_FAILED,
                  m_call != nullptr ? "The application is starting for another link" : "Not a URL");
            continue;
        }
        if (dbus_message_iter_next(&arguments)) {
            m_activationToken = platformText(&arguments, "activation-token");
            m_startupId = platformText(&arguments, "desktop-startup-id");
        }
        m_call = message.release();
        m_url = first;
    }
}

ActivationOpen::~ActivationOpen()
{
    answer(false, "The application ended before the link was opened");
    hangUp();
}

void ActivationOpen::hangUp()
{
    if (m_bus == nullptr)
        return;
    // A launcher of ours that found this connection owning the name may have
    // called it since: it tries the next owner.
    dbus_connection_read_write(m_bus, 0);
    while (const Message message{dbus_connection_pop_message(m_bus)}) {
        if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_METHOD_CALL)
            reply(m_bus, message.get(), DBUS_ERROR_FAILED, "Application is quitting");
    }
    dbus_connection_flush(m_bus);
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
    m_bus = nullptr;
}

void ActivationOpen::answer(bool taken, const char* why)
{
    if (m_call == nullptr)
        return;
    if (!taken)
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Open not served: %1", why));
    reply(m_bus, m_call, taken ? nullptr : DBUS_ERROR_FAILED, why);
    dbus_message_unref(m_call);
    m_call = nullptr;
    g_holding = nullptr;
    hangUp();
}

bool ActivationOpen::displayFrom(const char* source, const std::string& environment)
{
    bool found = false;
    for (const char* name : kDisplayNames)
        found = found || !valueIn(environment, name).empty();
    if (!found)
        return false;
    std::string taken;
    for (const char* name : kDisplayNames) {
        const std::string value = valueIn(environment, name);
        if (value.empty())
            continue;
        ::setenv(name, value.c_str(), 1);
        taken += std::string(taken.empty() ? "" : " ") + name + "=" + value;
    }
    for (const char* name : kCompanionNames) {
        const std::string value = valueIn(environment, name);
        if (!value.empty())
            ::setenv(name, value.c_str(), 1);
    }
    // The Wayland socket is found in the runtime folder.
    const std::string runtime = valueIn(environment, "XDG_RUNTIME_DIR");
    if (!isSet("XDG_RUNTIME_DIR") && !runtime.empty())
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ULOG_VERBOSE(
        kLogFile, __PRETTY_FUNCTION__,
        makeArgFormat("No display in the environment the bus started us with, taken from %1: %2", source, taken));
    return true;
}

std::string ActivationOpen::senderEnvironment()
{
    const char* sender = dbus_message_get_sender(m_call);
    if (sender == nullptr || replyNumber(askBus(m_bus, "GetConnectionUnixUser", sender)) != ::geteuid())
        return {};
    const long long pid = replyNumber(askBus(m_bus, "GetConnectionUnixProcessID", sender));
    if (pid <= 0)
        return {};
    const std::string folder = "/proc/" + std::to_string(pid);
    const int process = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0)
        return {};
    std::string environment;
    struct stat info {};
    // The folder's descriptor stays that process's; the sender, still
    // waiting for its answer, is still the process of that number.
    if (::fstat(process, &info) == 0 && info.st_uid == ::geteuid() &&
        replyNumber(askBus(m_bus, "GetConnectionUnixProcessID", sender)) == pid) {
        const int file = ::openat(process, "environ", O_RDONLY | O_CLOEXEC);
        if (file >= 0) {
            char buffer[8192];
            ssize_t n = 0;
            while (environment.size() < kMaxEnvironmentBytes && (n = ::read(file, buffer, sizeof buffer)) > 0)
                environment.append(buffer, static_cast<size_t>(n));
            ::close(file);
        }
    }
    ::close(process);
    return environment;
}

bool ActivationOpen::findDisplay()
{
    if (m_call == nullptr || isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    // The user's service manager keeps the session's display in its
    // environment; asked without starting anything.
    Message ask(dbus_message_new_method_call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                             "org.freedesktop.DBus.Properties", "Get"));
    const char* interface = "org.freedesktop.systemd1.Manager";
    const char* property = "Environment";
    std::string managed;
    if (ask && dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                        DBUS_TYPE_INVALID)) {
        dbus_message_set_auto_start(ask.get(), FALSE);
        DBusError error;
        dbus_error_init(&error);
        const Message answered(dbus_connection_send_with_reply_and_block(m_bus, ask.get(), kBusCallMs, &error));
        dbus_error_free(&error);
        DBusMessageIter variant;
        DBusMessageIter array;
        if (answered && dbus_message_iter_init(answered.get(), &variant) &&
            dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&variant, &array);
            if (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_ARRAY &&
                dbus_message_iter_get_element_type(&array) == DBUS_TYPE_STRING) {
                DBusMessageIter entry;
                for (dbus_message_iter_recurse(&array, &entry);
                     dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING; dbus_message_iter_next(&entry)) {
                    const char* text = nullptr;
                    dbus_message_iter_get_basic(&entry, &text);
                    managed.append(text != nullptr ? text : "").push_back('\0');
                }
            }
        }
    }
    if (displayFrom("the user's service manager", managed) ||
        displayFrom("the process that opened the link", senderEnvironment()))
        return true;
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("No display for the link: none in the environment the bus started us with, in the "
                             "user's service manager or in the process that opened it"));
    answer(false, "No display to open the link on");
    return false;
}

} // namespace qt
} // namespace tessal
