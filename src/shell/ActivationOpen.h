#pragma once
// The call of Open that the session bus holds for a process it started.
//
// A desktop that opens a link through the bus sends Open to the service's
// name; when nobody owns it, the bus starts the program without arguments
// and holds the call until the name has an owner. That process takes the
// call here, before the toolkit starts, on a bus connection of its own: the
// link becomes its launch URL and goes the command line's road (which waits
// for an instance that is quitting, or hands the link to the one that
// serves), and the call is answered once that road has an outcome. The
// display the toolkit needs is looked for here too, where the bus started
// the process without one.

#include <string>

struct DBusConnection;
struct DBusMessage;

namespace tessal {
namespace qt {

class ActivationOpen final
{
public:
    // Claims the service's name for a moment and takes the Open held for it,
    // if any; the name is given up again before this returns.
    ActivationOpen();
    // A call still unanswered gets an error: its sender never waits in vain.
    ~ActivationOpen();
    ActivationOpen(const ActivationOpen&) = delete;
    ActivationOpen& operator=(const ActivationOpen&) = delete;

    // The link of the Open taken; empty when there was none.
    const std::string& url() const { return m_url; }
    // What its opener handed over for the window it brings up (platform
    // data "activation-token" and "desktop-startup-id"); empty when none.
    const std::string& activationToken() const { return m_activationToken; }
    const std::string& startupId() const { return m_startupId; }

    // Makes sure the toolkit has a display to open: the bus's activation
    // environment may lack one that the user's session has (its service
    // manager's environment, the environment of the process that sent
    // Open). False when none has one: the call is answered with an error.
    bool findDisplay();

    // The outcome: an empty reply when the link is in a session's hands,
    // else an error that says why.
    void answer(bool taken, const char* why = nullptr);

    // Answers the call still held, if any, with an error: for the ends of
    // the process that no longer return through main.
    static void refuseHeld(const char* why);

private:
    void takeHeldOpen();
    bool displayFrom(const char* source, const std::string& environment);
    std::string senderEnvironment();
    void hangUp();

    DBusConnection* m_bus = nullptr;
    DBusMessage* m_call = nullptr;
    std::string m_url;
    std::string m_activationToken;
    std::string m_startupId;
};

} // namespace qt
} // namespace tessal
