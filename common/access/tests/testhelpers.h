#pragma once

// Small helpers shared by the tests of the libraries and programs that read and write radargram files.
#include "logsink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Collects the debug and error lines a module writes through a LogSink.
struct LogRecorder
{
    QStringList debug;
    QStringList error;
    LogSink sink()
    {
        return LogSink{[this](const QString &t) { debug << t; }, [this](const QString &t) { error << t; }};
    }
};

// An archive made by the real zip program from files of `folder` (stored, not compressed, unless
// `compress`).
inline bool makeZip(const QString &folder, const QString &zipPath, const QStringList &files, bool compress = false)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QStringList args{QStringLiteral("-q"), zipPath};
    if (!compress)
        args.prepend(QStringLiteral("-0"));
    p.start(QStringLiteral("zip"), args + files);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every entry of an archive as Python's zipfile reads it, one line each in the archive's order:
// the name's bytes as the archive holds them (hexadecimal), the method, the checksum and the
// SHA-256 of the data as it is stored (found through the entry's own local header); then what
// its check of every entry's data found ("testzip None": nothing wrong).
inline QStringList zipEntryLines(const QString &archivePath)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import hashlib, struct, sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "bad = z.testzip()\n"
                             "f = open(sys.argv[1], 'rb')\n"
                             "for i in z.infolist():\n"
                             "    raw = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                             "    f.seek(i.header_offset)\n"
                             "    n, e = struct.unpack('<HH', f.read(30)[26:30])\n"
                             "    f.seek(i.header_offset + 30 + n + e)\n"
                             "    stored = hashlib.sha256(f.read(i.compress_size)).hexdigest()\n"
                             "    print(raw.hex(), i.compress_type, '%08x' % i.CRC, stored)\n"
                             "print('testzip', bad)\n"),
              archivePath});
    if (!py.waitForFinished(120000) || py.exitCode() != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Writes a whole file, making its folder first.
inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A whole file's bytes; empty when it cannot be read.
inline QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A little PCM wave file: 8 kHz, 8 bits, one channel, `samples` samples of silence.
inline QByteArray waveBytes(quint32 samples)
{
    QByteArray b;
    const auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&b](quint16 v) {
        b += char(v & 0xFF);
        b += char(v >> 8);
    };
    b += "RIFF";
    u32(36 + samples);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    b += "data";
    u32(samples);
    b += QByteArray(int(samples), char(0x80));
    return b;
}

// The free memory that the kernel files under `procRoot` report.
inline void setFakeFreeMemory(const QString &procRoot, quint64 bytes)
{
    writeTestFile(procRoot + QStringLiteral("/meminfo"), QStringLiteral("MemAvailable: %1 kB\n").arg(bytes / 1024).toLatin1());
}

// A temporary suite tree for one application object under `root`: "VX.cfg" with the debug log
// on, kernel files without an address-space limit reporting `freeBytes`, the program folder
// "Modules" (returned) and a "tmp" folder for the archives' work folders.
inline QString prepareSuiteTree(const QString &root, quint64 freeBytes)
{
    writeTestFile(root + QStringLiteral("/VX.cfg"), "DebugLog=Yes\r\nLanguage=en\r\n");
    writeTestFile(root + QStringLiteral("/proc/self/limits"), "Max address space  unlimited  unlimited  bytes\n");
    writeTestFile(root + QStringLiteral("/proc/self/status"), "VmSize:\t1024 kB\n");
    setFakeFreeMemory(root + QStringLiteral("/proc"), freeBytes);
    const QString modules = root + QStringLiteral("/Modules");
    QDir().mkpath(modules);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return modules;
}

// What a child with a small file system of its own answered: empty when all went as it should.
struct SmallFileSystemRun
{
    bool refused = false; // no mount namespace here (not root)
    QByteArray said;      // the child's reason, when it ended otherwise
    bool ended = false;   // the child ended with status 0
};

// Runs `body` in a child process, in a mount namespace of its own where a tmpfs of `options`
// ("size=...") lies over `folder`: a full disk, real to every program the child starts. `body`
// returns an empty text when all went as it should, else the reason.
inline SmallFileSystemRun onSmallFileSystem(const QString &folder, const QByteArray &options,
                                            const std::function<QString()> &body)
{
    SmallFileSystemRun run;
    int report[2] = {-1, -1};
    if (::pipe(report) != 0) {
        run.said = "pipe failed";
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        auto say = [&](const QString &text) {
            const QByteArray bytes = text.toUtf8();
            (void)!::write(report[1], bytes.constData(), size_t(bytes.size()));
            _exit(1);
        };
        if (::unshare(CLONE_NEWNS) != 0)
            say(QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("vxsmall", QFile::encodeName(folder).constData(), "tmpfs", 0, (options + ",mode=0700").constData())
                   != 0)
            say(QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        const QString reason = body();
        if (!reason.isEmpty())
            say(reason);
        _exit(0);
    }
    ::close(report[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        run.said.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        run.said = "the child could not be started or waited for";
        return run;
    }
    run.refused = (run.said.startsWith("unshare: ") || run.said.startsWith("mount: ")) && ::geteuid() != 0;
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A folder on another file system than the temporary folder where there is one: a copy there
// gets other devices and inodes, as a field computer's folder carried to the office does.
inline QString otherFileSystemRoot()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable()
        ? QStringLiteral("/dev/shm")
        : QDir::tempPath();
}

inline bool copyFolder(const QString &from, const QString &to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

// Carries the folder `from` to `to` as a tool does: "cp -r" (new files, times now), "tar" (the
// modification times kept), "cp -a" (all times and modes kept, another file system's inodes).
inline bool carryFolder(const QString &from, const QString &to, const QString &how)
{
    if (how == QLatin1String("cp -r"))
        return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/."), to}) == 0;
    if (how == QLatin1String("cp -a"))
        return copyFolder(from, to);
    QTemporaryDir archive;
    const QString tar = archive.filePath(QStringLiteral("folder.tar"));
    return archive.isValid()
        && QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-C"), from, QStringLiteral("-cf"), tar, QStringLiteral(".")}) == 0
        && QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-C"), to, QStringLiteral("-xf"), tar}) == 0;
}

// Where a test finds a folder that travelled as `carrier` says: `field` itself ("in place"), or
// its copy in `office`; empty when the copy failed.
inline QString carriedFolder(const QString &field, const QString &office, const QString &carrier)
{
    if (carrier == QLatin1String("in place"))
        return field;
    return carryFolder(field, office, carrier) ? office : QString();
}
