#pragma once
// The Chrome step of the cleanup: the launch scheme leaves the list of
// schemes Chrome opens without asking.

#include <string>
#include <vector>

namespace tessal {
namespace qt {

struct ProfileOwner;

// Edits "Local State" and "Default/Preferences" under the owner's
// "/.config/google-chrome/", with this process's credentials; a missing file
// is skipped. Throws std::runtime_error listing every file that failed.
void cleanChromeFiles(const ProfileOwner& owner, const std::vector<std::string>& schemes);

} // namespace qt
} // namespace tessal
