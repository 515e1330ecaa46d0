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

// The next word of a line from position `at` on, which moves past it; false
// when no word is left. Takes no memory: for data lines as well as headers.
inline bool next_word(std::string_view line, std::size_t& at, std::string_view& word)
{
    while (at < line.size() && blank(line[at]))
        ++at;
    const std::size_t start = at;
    while (at < line.size() && !blank(line[at]))
        ++at;
    word = line.substr(start, at - start);
    return at > start;
}

// The words of a header line (PLY, PCD).
inline std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    std::string_view word;
    while (next_word(line, at, word))
        out.push_back(word);
    return out;
}

}  // namespace view

#endif
