#pragma once
// The windows belong to the desktop entry the desktop starts and opens links
// with, and the first window a link brings up takes the focus its opener
// handed over (a Wayland activation token, an X11 startup id), so that a
// desktop that prevents focus stealing still shows it above the browser.

#include <string>

#include <QString>

namespace tessal {
namespace qt {

// Before the application object: the Wayland app id and the X11 class
// instance name the entry. The environment it sets is the toolkit's alone:
// children get the one the process started with.
void nameWindowsAfterDesktopEntry();

// Before the application object: the startup id the toolkit's X11 platform
// takes as it starts and hands to the first window it maps.
void handStartupIdToToolkit(const std::string& startupId);

// Once the application object exists: the next window shown asks to be
// activated with the opener's token.
void takeActivationToken(const QString& token);

} // namespace qt
} // namespace tessal
