/*
 * Removes the given schemes from a user's Chrome preference files. Each of the two files that
 * exists goes through cleanPreferenceFile with a JSON edit run once per scheme; the second file
 * also loses the scheme from every site entry. A failure in one file is recorded and the other
 * file is still tried. All failures are then thrown together as one numbered message.
 */
#include "asuser/ChromePreferencesCleanup.h"

#include <stdexcept>

#include "asuser/PreferenceFiles.h"
#include "asuser/PreferenceTextEdits.h"
#include "foundation/InputDepth.h"

namespace tessal {
namespace qt {

void cleanChromeFiles(const ProfileOwner& owner, const std::vector<std::string>& schemes)
{
    const std::string folder = owner.home + "/.config/google-chrome/";
    std::vector<std::string> errors;
    for (const char* name : {"Local State", "Default/Preferences"}) {
        const std::string path = folder + name;
        if (isMissing(path))
            continue;
        try {
            const bool preferences = std::string(name) == "Default/Preferences";
            cleanPreferenceFile(path, owner, schemes, [preferences](std::string& text, const std::string& scheme) {
                // The text's nesting is held to the input depth bound before either eraser walks
                // it.
                requireInputDepth(text, InputMarkup::Json);
                bool changed = eraseJsonSchemeEntry(text, scheme, "excluded_schemes");
                // Where the browser keeps "always allow" for a site.
                if (preferences)
                    changed |= eraseJsonSchemeFromEveryEntry(text, scheme, "allowed_origin_protocol_pairs");
                return changed;
            });
        } catch (const std::runtime_error& e) {
            errors.push_back(e.what());
        }
    }
    if (errors.empty())
        return;
    // Failures are numbered in the order the files were tried; two give "#1:<first>; #2:<second>;
    // ".
    std::string message = "Multiple issues occured during operation: ";
    for (size_t i = 0; i < errors.size(); ++i)
        message += "#" + std::to_string(i + 1) + ":" + errors[i] + "; ";
    throw std::runtime_error(message);
}

} // namespace qt
} // namespace tessal
