#pragma once
// Waiting on a condition with the event loop running, for tests whose
// outcome arrives through queued signals.

#include <dirent.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tessal {
namespace test {

// Waits until pred holds; false after ms.
template <typename Pred>
bool waitFor(Pred pred, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Entries of a folder such as /proc/self/fd or /proc/self/task, with its
// dot entries: what a process holds, counted from outside its own code.
inline int entries(const char* folder)
{
    int count = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

} // namespace test
} // namespace tessal
