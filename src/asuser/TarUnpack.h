#pragma once
// The unpack of a component with tar, done through descriptors: the part of
// an update's unpack that the as-user program does as the owner of the
// folder it lands in.

#include <string>

struct UserIdentity;

namespace tessal {
namespace qt {

// The log records a failed unpack names.
constexpr const char* kUnpackFailed = "Failed to unpack package";
constexpr const char* kCannotCreate = "Cannot create install dir";
// tar unpacks an update in seconds.
constexpr long long kTarBoundMs = 300000;

// tar unpacks archive (its standard input) into folder (its working folder);
// what it prints goes to output. as: the user tar runs as, or none. Empty
// when it succeeded, else a log record and its detail on two lines.
std::string runTar(const std::string& tar, int folder, int archive, int output, const UserIdentity* as);

// Unpacks archive with tar into staging, a new folder made in parent (at
// parentPath), and swaps it in for name there; sweeps what a killed unpack
// left. Empty when it succeeded, else as runTar. Needs no toolkit and writes
// no log: the as-user program runs it.
std::string unpackStaged(int parent, const std::string& parentPath, const std::string& name, const std::string& staging,
                         int archive, int output, const std::string& tar);

} // namespace qt
} // namespace tessal
