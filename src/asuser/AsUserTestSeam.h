#pragma once
// What tests may change in the as-user steps' process-wide state, in one
// place. Nothing in the program calls these; each is defined beside the
// state it touches and returns what it replaces.

#include <sys/types.h>

namespace tessal {
namespace qt {

struct AsUserTestSeam final {
    // How a replaced preference file is handed to its owner (fchown).
    using ChangeOwner = int (*)(int fd, uid_t uid, gid_t gid);
    static ChangeOwner setChangeOwner(ChangeOwner change);
};

} // namespace qt
} // namespace tessal
