#pragma once

#include <pthread.h>

#include "foundation/String.h"

// SvpnHandler's helpers, shared by its two sources: the daemon's start and
// stop (SvpnHandlerLaunch.cpp) and its poll (SvpnHandler.cpp).
namespace svpn {

// Records of both parts name the handler as their source.
inline const char* const kFile = "SvpnHandler";

// The process the daemon's pid file names, or 0.
int pidInPidFile();

// A flag read or written under the handler's lock.
template <typename T>
T readLocked(pthread_mutex_t& lock, const T& field)
{
    pthread_mutex_lock(&lock);
    const T value = field;
    pthread_mutex_unlock(&lock);
    return value;
}

template <typename T>
void writeLocked(pthread_mutex_t& lock, T& field, T value)
{
    pthread_mutex_lock(&lock);
    field = value;
    pthread_mutex_unlock(&lock);
}

} // namespace svpn
