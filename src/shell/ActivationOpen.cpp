#include "shell/ActivationOpen.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/IUErrorLog.h"
#include "foundation/LocalPeer.h"
#include "foundation/UArgFormat.h"
#include "foundation/UniqueFd.h"
#include "foundation/m_system.h"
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

// A call to the bus daemon with one string argument, and a number where
// flags is given; null when it cannot be made.
Message busCall(const char* method, const char* argument, const dbus_uint32_t* flags = nullptr)
{
    Message call(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method));
    if (!call ||
        (argument != nullptr &&
         !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID)) ||
        (flags != nullptr && !dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, flags, DBUS_TYPE_INVALID)))
        return nullptr;
    return call;
}

// A bounded call to the bus daemon with one string argument; null on error.
Message askBus(DBusConnection* bus, const char* method, const char* argument)
{
    const Message call = busCall(method, argument);
    if (!call)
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

// Queued; written as the connection is next read, written or hung up.
bool send(DBusConnection* bus, const Message& answer)
{
    return answer && dbus_connection_send(bus, answer.get(), nullptr);
}

bool reply(DBusConnection* bus, DBusMessage* call, const char* error, const char* text)
{
    if (dbus_message_get_no_reply(call))
        return true;
    return send(bus, Message(error == nullptr ? dbus_message_new_method_return(call)
                                              : dbus_message_new_error(call, error, text)));
}

// The one string a message carries first; false when it carries none.
bool firstArgument(DBusMessage* message, std::string& text)
{
    const char* value = nullptr;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments) || dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING)
        return false;
    dbus_message_iter_get_basic(&arguments, &value);
    text = value != nullptr ? value : "";
    return true;
}

// The standard interfaces, answered as the serving instance's toolkit does.
// False when the call is not to one of them.
bool answerStandard(DBusConnection* bus, DBusMessage* call)
{
    const char* interface = dbus_message_get_interface(call);
    const char* member = dbus_message_get_member(call);
    if (interface == nullptr || member == nullptr)
        return false;
    const std::string name = interface;
    const std::string path = dbus_message_get_path(call) != nullptr ? dbus_message_get_path(call) : "";
    if (name == DBUS_INTERFACE_PEER) {
        char* id = std::strcmp(member, "GetMachineId") == 0 ? dbus_try_get_local_machine_id(nullptr) : nullptr;
        const char* data = id;
        Message answer(dbus_message_new_method_return(call));
        if (answer &&
            (id == nullptr || dbus_message_append_args(answer.get(), DBUS_TYPE_STRING, &data, DBUS_TYPE_INVALID)))
            send(bus, answer);
        dbus_free(id);
        return true;
    }
    if (name != DBUS_INTERFACE_INTROSPECTABLE && name != DBUS_INTERFACE_PROPERTIES)
        return false;
    const std::string introspection = dbusIntrospection(path);
    if (introspection.empty()) {
        reply(bus, call, DBUS_ERROR_UNKNOWN_OBJECT, ("No such object path '" + path + "'").c_str());
        return true;
    }
    Message answer(dbus_message_new_method_return(call));
    if (name == DBUS_INTERFACE_INTROSPECTABLE) {
        const char* data = introspection.c_str();
        if (answer && dbus_message_append_args(answer.get(), DBUS_TYPE_STRING, &data, DBUS_TYPE_INVALID))
            send(bus, answer);
        return true;
    }
    if (path != kDBusObjectPath) {
        reply(bus, call, DBUS_ERROR_UNKNOWN_INTERFACE,
              ("No such interface '" + name + "' at object path '" + path + "'").c_str());
        return true;
    }
    // Neither interface of the object has properties.
    std::string asked;
    std::string property;
    DBusMessageIter arguments;
    if (dbus_message_iter_init(call, &arguments) && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&arguments, &text);
        asked = text != nullptr ? text : "";
        if (dbus_message_iter_next(&arguments) && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&arguments, &text);
            property = text != nullptr ? text : "";
        }
    }
    if (!asked.empty() && asked != "org.freedesktop.Application" && asked != kDBusSignalInterface) {
        reply(bus, call, DBUS_ERROR_UNKNOWN_INTERFACE,
              ("Interface " + asked + " was not found in object " + path).c_str());
        return true;
    }
    if (std::strcmp(member, "GetAll") != 0) {
        reply(bus, call, DBUS_ERROR_UNKNOWN_PROPERTY,
              ("Property " + asked + "." + property + " was not found in object " + path).c_str());
        return true;
    }
    DBusMessageIter values;
    DBusMessageIter entries;
    if (answer) {
        dbus_message_iter_init_append(answer.get(), &values);
        if (dbus_message_iter_open_container(&values, DBUS_TYPE_ARRAY, "{sv}", &entries) &&
            dbus_message_iter_close_container(&values, &entries))
            send(bus, answer);
    }
    return true;
}

// Whether the toolkit could open the X display named: a local one whose
// server, as the kernel names the peer of the socket the toolkit would
// reach, is the user or root.
bool xDisplayIsOurs(const std::string& display, std::string& why)
{
    const size_t colon = display.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    std::string number = colon == std::string::npos ? std::string() : display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (colon == std::string::npos || (!host.empty() && host != "unix") || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
        why = "not a display of this machine's";
        return false;
    }
    const std::string path = "/tmp/.X11-unix/X" + number;
    // Where the X library looks: the abstract name first, then the file.
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        // The leading NUL of the one, the ending NUL of the other.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        const UniqueFd fd(connectLocalBefore(address, length, monotonicMs() + kBusCallMs));
        if (fd.get() < 0)
            continue;
        const std::vector<SocketHolder> peer = unixPeerHolders(fd.get());
        if (socketHeldBy(peer, RightfulHolder::user(::geteuid())) || socketHeldBy(peer, RightfulHolder::user(0)))
            return true;
        why = "its server runs as uid " + std::to_string(peer.empty() ? -1 : static_cast<long long>(peer[0].uid));
        return false;
    }
    why = "no server answers";
    return false;
}

// Whether the Wayland socket named lies in the user's own runtime folder and
// is the user's.
bool waylandDisplayIsOurs(const std::string& display, const std::string& runtime, std::string& why)
{
    const size_t slash = display.rfind('/');
    const std::string folder = slash == std::string::npos ? runtime : display.substr(0, slash);
    const std::string name = slash == std::string::npos ? display : display.substr(slash + 1);
    const UniqueFd opened(runtime.empty() || folder != runtime
                              ? -1
                              : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0) {
        why = "not in the user's own runtime folder";
        return false;
    }
    if (name.empty() || ::fstatat(opened.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
        why = "no socket of the user's there";
        return false;
    }
    return true;
}

// The one object that holds calls, while it holds any.
ActivationOpen* g_holding = nullptr;

// Nothing a link becomes on the command line may read as an option.
bool looksLikeUrl(const std::string& url)
{
    return !url.empty() && std::isalpha(static_cast<unsigned char>(url[0]));
}

} // namespace

ActivationOpen::ActivationOpen()
{
    takeHeld();
    // Kept only to answer the calls taken.
    if (m_held.empty()) {
        hangUp();
        return;
    }
    g_holding = this;
    // An end by exit() (a toolkit too old, say) leaves main's objects standing.
    static const bool registered =
        std::atexit([]() { refuseHeld("The application ended before the link was opened"); }) == 0;
    (void)registered;
}

const std::string& ActivationOpen::url() const
{
    static const std::string none;
    return m_held.empty() ? none : m_held.front().url;
}

const std::string& ActivationOpen::activationToken() const
{
    static const std::string none;
    return m_held.empty() ? none : m_held.front().activationToken;
}

const std::string& ActivationOpen::startupId() const
{
    static const std::string none;
    return m_held.empty() ? none : m_held.front().startupId;
}

std::deque<LaunchToHandOver> ActivationOpen::launches()
{
    std::deque<LaunchToHandOver> launches;
    for (size_t index = 0; index < m_held.size(); ++index) {
        launches.push_back({QString::fromStdString(m_held[index].url),
                            [this, index](bool taken) {
                                answer(index, taken, "Application is quitting");
                                return true;
                            },
                            index == 0, QString::fromStdString(m_held[index].activationToken)});
    }
    return launches;
}

void ActivationOpen::refuseHeld(const char* why)
{
    if (g_holding == nullptr)
        return;
    ActivationOpen* holding = g_holding;
    for (size_t index = 0; index < holding->m_held.size(); ++index)
        holding->answer(index, false, why);
}

DBusMessage* ActivationOpen::untilReply(unsigned serial)
{
    const long long deadline = monotonicMs() + kBusCallMs;
    for (;;) {
        while (Message message{dbus_connection_pop_message(m_bus)}) {
            const int type = dbus_message_get_type(message.get());
            if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                dbus_message_get_reply_serial(message.get()) == serial)
                return message.release();
            take(message.get());
        }
        const long long left = deadline - monotonicMs();
        if (left <= 0 || !dbus_connection_read_write(m_bus, static_cast<int>(left)))
            return nullptr;
    }
}

void ActivationOpen::takeHeld()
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

    // A launcher of an earlier build sends the launch signal to whoever owns
    // the name; while it is ours, that is this process.
    const std::string rule =
        std::string("type='signal',interface='") + kDBusSignalInterface + "',member='" + kDBusSignalName + "'";
    askBus(m_bus, "AddMatch", rule.c_str());
    // Each step takes what comes until its own reply. Without queueing: an
    // owner that serves keeps the name and gets whatever is sent to it.
    const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
    const auto step = [this](const Message& call) {
        dbus_uint32_t serial = 0;
        if (!call || !dbus_connection_send(m_bus, call.get(), &serial))
            return Message();
        return Message(untilReply(serial));
    };
    if (replyNumber(step(busCall("RequestName", kDBusServiceName, &flags))) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        return;
    // The bus hands over what it held for the name as the name is taken; one
    // more answer from it comes after all of that.
    step(busCall("GetId", nullptr));
    dbus_connection_read_write(m_bus, 0);
    while (const Message message{dbus_connection_pop_message(m_bus)})
        take(message.get());
    // Calls that come meanwhile go to the next owner, or are answered by hangUp.
    step(busCall("ReleaseName", kDBusServiceName));
    dbus_connection_flush(m_bus);
}

void ActivationOpen::take(DBusMessage* message)
{
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL) {
        std::string url;
        // The bus tells this connection when the name becomes its own and
        // when it is not any more, in order with everything else it sends.
        if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameAcquired") && firstArgument(message, url))
            m_owning = m_owning || url == kDBusServiceName;
        else if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameLost") && firstArgument(message, url))
            m_owning = m_owning && url != kDBusServiceName;
        // Signals for the name's owner, while it is this process.
        else if (m_owning && dbus_message_is_signal(message, kDBusSignalInterface, kDBusSignalName) &&
                 firstArgument(message, url)) {
            ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("D-Bus CreateSession signal received"));
            hold(message, url);
        }
        return;
    }
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL || answerStandard(m_bus, message))
        return;
    if (dbus_message_is_method_call(message, "org.freedesktop.Application", "Activate")) {
        ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("D-Bus Activate() method called"));
        reply(m_bus, message, nullptr, nullptr);
        return;
    }
    if (!dbus_message_is_method_call(message, "org.freedesktop.Application", "Open")) {
        // A launcher of ours tries again when the instance is quitting.
        reply(m_bus, message, DBUS_ERROR_FAILED, "Application is quitting");
        return;
    }
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("D-Bus Open() method called"));
    DBusMessageIter arguments;
    std::string first;
    bool empty = true;
    if (!dbus_message_iter_init(message, &arguments) || !firstString(&arguments, first, empty)) {
        reply(m_bus, message, DBUS_ERROR_INVALID_ARGS, "Open takes a list of URIs and a map");
        return;
    }
    if (empty) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("No URIs provided"));
        reply(m_bus, message, nullptr, nullptr);
        return;
    }
    if (hold(message, first) && dbus_message_iter_next(&arguments)) {
        m_held.back().activationToken = platformText(&arguments, "activation-token");
        m_held.back().startupId = platformText(&arguments, "desktop-startup-id");
    }
}

bool ActivationOpen::hold(DBusMessage* message, const std::string& url)
{
    const bool call = dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL;
    if (!looksLikeUrl(url)) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Open held for a starting instance not taken: not a URL"));
        if (call)
            reply(m_bus, message, DBUS_ERROR_FAILED, "Not a URL");
        return false;
    }
    const char* sender = dbus_message_get_sender(message);
    m_held.push_back({call ? dbus_message_ref(message) : nullptr, url, sender != nullptr ? sender : "", {}, {}});
    return true;
}

ActivationOpen::~ActivationOpen()
{
    refuseHeld("The application ended before the link was opened");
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
    if (!m_held.empty())
        answer(0, taken, why);
}

void ActivationOpen::answer(size_t index, bool taken, const char* why)
{
    Held& held = m_held[index];
    if (held.call != nullptr) {
        if (!taken)
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Open not served: %1", why));
        reply(m_bus, held.call, taken ? nullptr : DBUS_ERROR_FAILED, why);
        // Answered from the toolkit's loop, which never turns this connection.
        dbus_connection_flush(m_bus);
        dbus_message_unref(held.call);
        held.call = nullptr;
    }
    for (const Held& other : m_held) {
        if (other.call != nullptr)
            return;
    }
    // Every call is answered.
    if (g_holding == this)
        g_holding = nullptr;
    hangUp();
}

bool ActivationOpen::displayFrom(const char* source, const std::string& environment)
{
    // The Wayland socket is found in the runtime folder: ours, else the one
    // named beside the display.
    const std::string runtime =
        isSet("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : valueIn(environment, "XDG_RUNTIME_DIR");
    std::string taken;
    for (const char* name : kDisplayNames) {
        const std::string value = valueIn(environment, name);
        if (value.empty())
            continue;
        std::string why;
        const bool ours =
            std::strcmp(name, "DISPLAY") == 0 ? xDisplayIsOurs(value, why) : waylandDisplayIsOurs(value, runtime, why);
        if (!ours) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat("Display %1=%2 from %3 not taken: %4", name, value, source, why));
            continue;
        }
        ::setenv(name, value.c_str(), 1);
        taken += std::string(taken.empty() ? "" : " ") + name + "=" + value;
    }
    if (taken.empty())
        return false;
    for (const char* name : kCompanionNames) {
        const std::string value = valueIn(environment, name);
        if (!value.empty())
            ::setenv(name, value.c_str(), 1);
    }
    if (!isSet("XDG_RUNTIME_DIR") && !runtime.empty())
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ULOG_VERBOSE(
        kLogFile, __PRETTY_FUNCTION__,
        makeArgFormat("No display in the environment the bus started us with, taken from %1: %2", source, taken));
    return true;
}

std::string ActivationOpen::senderEnvironment()
{
    const std::string& sender = m_held.front().sender;
    if (sender.empty() || replyNumber(askBus(m_bus, "GetConnectionUnixUser", sender.c_str())) != ::geteuid())
        return {};
    const long long pid = replyNumber(askBus(m_bus, "GetConnectionUnixProcessID", sender.c_str()));
    if (pid <= 0)
        return {};
    const std::string folder = "/proc/" + std::to_string(pid);
    const UniqueFd process(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (process.get() < 0)
        return {};
    std::string environment;
    struct stat info {};
    // The folder's descriptor stays that process's; the sender, still
    // connected, is still the process of that number.
    if (::fstat(process.get(), &info) == 0 && info.st_uid == ::geteuid() &&
        replyNumber(askBus(m_bus, "GetConnectionUnixProcessID", sender.c_str())) == pid) {
        const UniqueFd file(::openat(process.get(), "environ", O_RDONLY | O_CLOEXEC));
        char buffer[8192];
        ssize_t n = 0;
        while (file.get() >= 0 && environment.size() < kMaxEnvironmentBytes &&
               (n = ::read(file.get(), buffer, sizeof buffer)) > 0)
            environment.append(buffer, static_cast<size_t>(n));
    }
    return environment;
}

namespace {

// The user's service manager keeps the session's display in its environment;
// asked without starting anything.
std::string managerEnvironment(DBusConnection* bus)
{
    Message ask(dbus_message_new_method_call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                             "org.freedesktop.DBus.Properties", "Get"));
    const char* interface = "org.freedesktop.systemd1.Manager";
    const char* property = "Environment";
    std::string managed;
    if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                          DBUS_TYPE_INVALID))
        return managed;
    dbus_message_set_auto_start(ask.get(), FALSE);
    DBusError error;
    dbus_error_init(&error);
    const Message answered(dbus_connection_send_with_reply_and_block(bus, ask.get(), kBusCallMs, &error));
    dbus_error_free(&error);
    DBusMessageIter variant;
    DBusMessageIter array;
    if (!answered || !dbus_message_iter_init(answered.get(), &variant) ||
        dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_VARIANT)
        return managed;
    dbus_message_iter_recurse(&variant, &array);
    if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&array) != DBUS_TYPE_STRING)
        return managed;
    DBusMessageIter entry;
    for (dbus_message_iter_recurse(&array, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING;
         dbus_message_iter_next(&entry)) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&entry, &text);
        managed.append(text != nullptr ? text : "").push_back('\0');
    }
    return managed;
}

} // namespace

bool ActivationOpen::findDisplay()
{
    if (m_held.empty() || isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    // The opener's is the live one; the service manager's may be stale.
    if (displayFrom("the process that opened the link", senderEnvironment()) ||
        displayFrom("the user's service manager", managerEnvironment(m_bus)))
        return true;
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("No display for the link: none in the environment the bus started us with, in the "
                             "user's service manager or in the process that opened it"));
    refuseHeld("No display to open the link on");
    return false;
}

} // namespace qt
} // namespace tessal
