#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// Debug log of a container or a working area: one message a line, the value after the text,
// flushed after every message. Closed (and silent) unless opened.
//
// A tracker logs several lines for every trace: the file is rolled over to one older copy (the
// name with "1" appended, as the programs' own logs do) once it has grown past the size limit,
// so that a long recording keeps at most two files' worth of its latest lines.
class SeamLog
{
public:
    static constexpr std::uint64_t kRolloverSize = 8u << 20;

    // Opens (truncating) the file; false when it cannot be created.
    bool open(const std::string &path);
    void close();
    bool on() const { return m_on; }

    void l(std::string_view text);
    void l(std::string_view text, std::size_t value);
    void l(std::string_view text, int value);
    void l(std::string_view text, float value);
    void l(std::string_view text, const void *address);

    // The size above which the file rolls over; tests lower it.
    void setRolloverSize(std::uint64_t bytes) { m_rolloverSize = bytes; }

    // "folder/name" with the folder's separator added when missing; an empty folder gives name.
    static std::string joinPath(const std::string &folder, const std::string &name);

private:
    void lineWritten();

    std::ofstream m_out;
    std::string m_path;
    std::uint64_t m_rolloverSize = kRolloverSize;
    bool m_on = false;
};
