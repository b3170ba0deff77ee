#include "EndToEnd.h"

// The processes under /proc.
QList<int> pids()
{
    QList<int> out;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs))
        if (name.toInt() > 0)
            out << name.toInt();
    return out;
}

// Alive and not a zombie waiting for whoever inherited it.
bool running(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

std::string commandLine(int pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ').toStdString() : std::string();
}

// /proc/<pid>/cmdline as another local user (uid 65534, when the test may
// take it) reads it, NULs as blanks, trailing ones dropped.
std::string commandLineToOthers(qint64 pid)
{
    QStringList command{"/bin/cat", QStringLiteral("/proc/%1/cmdline").arg(pid)};
    if (::geteuid() == 0)
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    QProcess cat;
    cat.start(command.first(), command.mid(1));
    cat.waitForFinished(5000);
    return cat.readAllStandardOutput().replace('\0', ' ').trimmed().toStdString();
}

QJsonObject action(const QString& once, const QString& after, int count, const QString& call, const QJsonArray& args)
{
    QJsonObject a{{"once", once}, {"after", after}, {"count", count}};
    if (call == QLatin1String("close"))
        a["close"] = true;
    else
        a["call"] = call, a["args"] = args;
    return a;
}

// Processes of the svpn stand-in that are alive (a zombie counts as gone).
int liveStandIns()
{
    int live = 0;
    for (int pid : pids())
        live += running(pid) && commandLine(pid).rfind(SvpnStandIn::executable() + ' ', 0) == 0;
    return live;
}

// Every process below pid, by the parent ids under /proc.
std::set<int> descendants(int pid)
{
    std::multimap<int, int> children;
    for (int child : pids()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toInt(), child);
    }
    std::set<int> found;
    std::vector<int> next{pid};
    while (!next.empty()) {
        const int parent = next.back();
        next.pop_back();
        for (auto [at, end] = children.equal_range(parent); at != end; ++at)
            if (found.insert(at->second).second)
                next.push_back(at->second);
    }
    return found;
}

void writeScript(const QString& path, const std::string& text)
{
    std::ofstream(path.toStdString()) << "#!/bin/sh\n" << text << "\n";
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
