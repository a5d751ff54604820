/*
 * Writes messages to a log file and swaps the file for a fresh one once it has grown past the
 * limit. Each overload of l returns at once while m_on is false; otherwise it writes, flushes, and
 * lets lineWritten measure the file. If the file cannot be reopened after a rollover, m_on turns
 * false and later messages are dropped until open succeeds.
 */
#include "seamlog.h"

#include <cstdio>

bool SeamLog::open(const std::string &path)
{
    m_path = path;
    m_out.open(path, std::ios::out | std::ios::trunc);
    m_on = m_out.is_open();
    return m_on;
}

void SeamLog::lineWritten()
{
    const std::streamoff size = m_out.tellp();
    // tellp gives -1 on a failed stream; the sign is tested first because -1 cast to unsigned
    // would pass as a huge size.
    if (size < 0 || std::uint64_t(size) <= m_rolloverSize)
        return;
    m_out.close();
    // rename replaces the older copy in one step.
    std::rename(m_path.c_str(), (m_path + '1').c_str());
    m_out.open(m_path, std::ios::out | std::ios::trunc);
    m_on = m_out.is_open();
}

void SeamLog::close()
{
    if (m_out.is_open())
        m_out.close();
    m_on = false;
}

void SeamLog::l(std::string_view text)
{
    if (!m_on)
        return;
    m_out << text << std::endl;
    lineWritten();
}

void SeamLog::l(std::string_view text, std::size_t value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
    lineWritten();
}

void SeamLog::l(std::string_view text, int value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
    lineWritten();
}

void SeamLog::l(std::string_view text, float value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
    lineWritten();
}

void SeamLog::l(std::string_view text, const void *address)
{
    if (!m_on)
        return;
    m_out << text << address << std::endl;
    lineWritten();
}

std::string SeamLog::joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}
