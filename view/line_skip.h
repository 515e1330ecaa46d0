// line_skip.h: a quick way to the Nth line of a text file, for the look at
// one point or vertex again (inspect.h) without reading every line before it.
#ifndef VORN_VIEW_LINE_SKIP_H
#define VORN_VIEW_LINE_SKIP_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace view {

// Whether a line starting with c holds something: no blank, separator,
// comment mark or line end.
inline bool plain_start(char c)
{
    return c != ' ' && c != '\t' && c != ',' && c != ';' && c != '#' && c != '/' && c != '\n' && c != '\r';
}

// A line end at e, before end: a LF, or a CR not before a LF.
inline bool line_end(const char* e, const char* end)
{
    return *e == '\n' || (*e == '\r' && (e + 1 == end || e[1] != '\n'));
}

// Whether the line starting at `start`, before end, counts: plainly, or as
// `counts` says.
template <class Counts>
bool line_counts(const char* start, const char* end, Counts& counts)
{
    if (plain_start(*start))
        return true;
    const char* e = start;
    while (e < end && *e != '\n' && *e != '\r')
        ++e;
    return counts(std::string_view(start, std::size_t(e - start)));
}

// Passes lines of text[p, end), split as next_line() splits them (LF, CR LF
// or CR alone), until `n` of them have been lines that count; the others
// are passed over uncounted. A line that starts plainly counts; `counts`
// decides for the rest (blank lines, comments). p then starts the line after
// the last one counted. False if the text ends first.
//
// Sixteen bytes at a time where SSE2 is there: most hold no line end, and a
// line end takes a few instructions.
template <class Counts>
bool skip_lines(const char*& p, const char* end, std::uint64_t n, Counts counts)
{
    if (n == 0)
        return true;
    if (p >= end)
        return false;
    bool line = line_counts(p, end, counts);  // whether the line being passed counts
    // At the line end e: the last line to count is passed, or the next starts.
    const auto ended = [&](const char* e) {
        if (line && --n == 0) {
            p = e + 1;
            return true;
        }
        line = e + 1 < end && line_counts(e + 1, end, counts);
        return false;
    };
    const char* q = p;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        auto m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        for (; m != 0; m &= m - 1)
            if (line_end(q + __builtin_ctz(m), end) && ended(q + __builtin_ctz(m)))
                return true;
    }
#endif
    for (; q < end; ++q)
        if (line_end(q, end) && ended(q))
            return true;
    // The last line, without an end.
    if (line && --n == 0) {
        p = end;
        return true;
    }
    return false;
}

}  // namespace view

#endif
