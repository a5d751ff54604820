#pragma once

// Runs a piece of work in a forked child whose files may not grow beyond a size, leaving the
// test process itself untouched. At the limit a write fails as on a full disk (EFBIG), or, with
// the default action of SIGXFSZ, the child ends there as a crash would end the program.
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum class AtSizeLimit { WriteFails, ProcessDies };

struct ChildEnd
{
    bool exited = false; // ended by _exit: code holds the work's result (0 true, 1 false)
    int code = -1;
    int signal = 0;      // the signal that ended it otherwise
};

inline ChildEnd runWithFileSizeLimit(rlim_t bytes, AtSizeLimit atLimit, const std::function<bool()> &work)
{
    ChildEnd end;
    const pid_t pid = ::fork();
    if (pid < 0)
        return end;
    if (pid == 0) {
        std::signal(SIGXFSZ, atLimit == AtSizeLimit::WriteFails ? SIG_IGN : SIG_DFL);
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none); // a dying child leaves no core file behind
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return end;
    }
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// While it lives, files of this process may not grow beyond `bytes`: a write past the limit
// fails as on a full disk (EFBIG), without a signal. For tests whose code under test needs the
// test process itself (widgets, modal dialogs) rather than a forked child.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

// While it lives, files of this process may not grow beyond `bytes`, and SIGXFSZ keeps the
// action the program under test gave it: a program that leaves the default action ends right
// here, test process and all, at its first write past the limit, as it would end for the user.
class ProcessFileSizeLimit
{
public:
    explicit ProcessFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ProcessFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    ProcessFileSizeLimit(const ProcessFileSizeLimit &) = delete;
    ProcessFileSizeLimit &operator=(const ProcessFileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

// Saves `size` bytes as a new file at `path` the way the programs save the user's files
// (replaced on commit, unbuffered, a part the disk took followed by the rest) while this
// process may write no file beyond `limit` bytes. The error the program would report, empty
// when everything was saved.
inline QString saveBeyondSizeLimit(const QString &path, qint64 size, rlim_t limit)
{
    const QByteArray bytes(size, 'x');
    QSaveFile file(path);
    ProcessFileSizeLimit lowered(limit);
    if (!lowered.isSet())
        return QStringLiteral("the file size limit could not be set");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.write(bytes.constData() + done, size - done);
        if (n <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
        done += n;
    }
    return file.commit() ? QString() : file.errorString();
}

// The system's own text for a write refused at the limit (EFBIG), in the language of this
// process's messages, as an error string made from errno holds it ("File too large" only in
// English).
inline QString sizeLimitErrorText()
{
    return qt_error_string(EFBIG);
}
