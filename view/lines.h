// lines.h: text split into lines, as the readers of text formats take it.
#ifndef VORN_VIEW_LINES_H
#define VORN_VIEW_LINES_H

#include <cstddef>
#include <string_view>
#include <vector>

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

// A blank between words of a header line: a space or a tab.
inline bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The words of a header line (PLY, PCD).
inline std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace view

#endif
