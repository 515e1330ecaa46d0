// lines.h: text split into lines, as the readers of text formats take it.
#ifndef VORN_VIEW_LINES_H
#define VORN_VIEW_LINES_H

#include <cstddef>
#include <string_view>

namespace view {

// The next line from p, without its end (LF, CRLF or CR), and p past it;
// false at the end. Inline: the readers call it for every line of a file.
inline bool next_line(const char*& p, const char* end, std::string_view& line)
{
    if (p >= end)
        return false;
    const char* start = p;
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    line = std::string_view(start, std::size_t(p - start));
    if (p < end) {
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
    }
    return true;
}

}  // namespace view

#endif
