#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

// Debug log of a container or a working area: one message a line, the value after the text,
// flushed after every message. Closed (and silent) unless opened.
class SeamLog
{
public:
    // Opens (truncating) the file; false when it cannot be created.
    bool open(const std::string &path);
    void close();
    bool on() const { return m_on; }

    void l(std::string_view text);
    void l(std::string_view text, std::size_t value);
    void l(std::string_view text, int value);
    void l(std::string_view text, float value);
    void l(std::string_view text, const void *address);

    // "folder/name" with the folder's separator added when missing; an empty folder gives name.
    static std::string joinPath(const std::string &folder, const std::string &name);

private:
    std::ofstream m_out;
    bool m_on = false;
};
