#pragma once
// Memory and CPU time of this process and every process below it (the web engine's zygotes,
// renderer and utility helpers), read from /proc. Shared by the client benchmarks.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <unistd.h>

namespace ostrel::bench {

// Kilobytes of one /proc field of a process: VmRSS in status (pages shared between the client
// and its helpers count once per process), or Pss in smaps_rollup (shared pages split between
// the processes that map them, so the sum over the tree is what the tree really holds).
inline long kibOf(const QString &pid, const char *file, const QByteArray &key)
{
    QFile source(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(file)));
    if (!source.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : source.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

inline QString typeOf(const QString &pid)
{
    QFile source(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Chromium's helpers rewrite their command line as one text with spaces.
    for (const QByteArray &argument : source.readAll().replace('\0', ' ').split(' ')) {
        if (argument.startsWith("--type="))
            return QString::fromLatin1(argument.mid(7));
    }
    return QStringLiteral("other");
}

struct TreeUsage
{
    double rssMb = 0;
    double pssMb = 0;
    // Pss by process: "client" (this one, with Chromium's browser side, its GPU thread and its
    // network service) and each helper by its --type; a renderer is forked from the zygote and
    // keeps the zygote's command line, so a zygote's child counts as "renderer".
    QMap<QString, double> pssMbByKind;
    QMap<QString, int> processesByKind;
    double cpuSeconds = 0; // user + system, every process of the tree (live ones)
    double ownCpuSeconds = 0; // this process alone
    int processes = 0;
};

inline TreeUsage treeUsage()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    QMap<QString, QString> parents;
    QMap<QString, double> cpu;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toLong() <= 0)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the command: state, ppid, ... utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        parents.insert(pid, QString::fromLatin1(fields.value(1)));
        cpu.insert(pid, (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick);
    }
    TreeUsage usage;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        QString at = it.key();
        for (int depth = 0; depth < 8 && !at.isEmpty(); ++depth) {
            if (at != self) {
                at = parents.value(at);
                continue;
            }
            const QString &pid = it.key();
            usage.rssMb += kibOf(pid, "status", "VmRSS:") / 1024.0;
            const double pss = kibOf(pid, "smaps_rollup", "Pss:") / 1024.0;
            usage.pssMb += pss;
            QString kind = pid == self ? QStringLiteral("client") : typeOf(pid);
            if (kind == QLatin1String("zygote") && typeOf(parents.value(pid)) == QLatin1String("zygote"))
                kind = QStringLiteral("renderer");
            usage.pssMbByKind[kind] += pss;
            ++usage.processesByKind[kind];
            usage.cpuSeconds += cpu.value(pid);
            if (pid == self)
                usage.ownCpuSeconds = cpu.value(pid);
            ++usage.processes;
            break;
        }
    }
    return usage;
}

inline QString kindsText(const TreeUsage &usage)
{
    QStringList parts;
    for (auto it = usage.pssMbByKind.cbegin(); it != usage.pssMbByKind.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace ostrel::bench
