/*
 * Builds an unshare command that runs a program in a new pid namespace with its own /proc
 * (user-mapped when not root), or returns empty when unshare fails.
 */
#include "ShellProcess.h"

QStringList inPrivatePids(const QString& program, const QStringList& args)
{
    QStringList command{"unshare"};
    if (::geteuid() != 0)
        command << "--user"
                << "--map-current-user";
    command << "--pid"
            << "--fork"
            << "--kill-child"
            << "--mount-proc";
    // Probed once, on the first call, by running true under the same options; later calls reuse
    // the result.
    static const bool usable = [&command] {
        return QProcess::execute(command.first(), command.mid(1) + QStringList{"true"}) == 0;
    }();
    if (!usable)
        return {};
    return command << "--" << program << args;
}
