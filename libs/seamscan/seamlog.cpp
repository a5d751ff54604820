#include "seamlog.h"

bool SeamLog::open(const std::string &path)
{
    m_out.open(path, std::ios::out | std::ios::trunc);
    m_on = m_out.is_open();
    return m_on;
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
}

void SeamLog::l(std::string_view text, std::size_t value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
}

void SeamLog::l(std::string_view text, int value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
}

void SeamLog::l(std::string_view text, float value)
{
    if (!m_on)
        return;
    m_out << text << value << std::endl;
}

void SeamLog::l(std::string_view text, const void *address)
{
    if (!m_on)
        return;
    m_out << text << address << std::endl;
}

std::string SeamLog::joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}
