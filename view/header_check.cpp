// header_check.cpp: the checks a file passes before any reader sees it: a
// regular file with bytes to read, and a PLY or OFF header whose counts fit
// in the bytes after it.
#include "header_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "paths.h"
#include "ply.h"

namespace view {

std::string check_file(const std::string& path)
{
    // Non-blocking: opening a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string reason;
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (st.st_size == 0) {
        reason = "empty file";
    } else {
        char byte = 0;
        if (::read(fd, &byte, 1) != 1)
            reason = std::strerror(errno);
    }
    ::close(fd);
    return reason;
}

namespace {

// The first `limit` bytes of the file, and its size.
bool read_head(const std::string& path, std::size_t limit, std::string& head, std::uintmax_t& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        size = std::uintmax_t(st.st_size);
        head.resize(std::min<std::uintmax_t>(limit, size));
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::read(fd, &head[got], head.size() - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        head.resize(got);
    }
    ::close(fd);
    return ok;
}

std::string too_many(std::uintmax_t count, const std::string& what, std::uintmax_t bytes)
{
    return "the header claims " + std::to_string(count) + " " + what + ", more than the " +
           std::to_string(bytes) + " bytes after it can hold";
}

// The most of a header that the checks read; a header that goes on past it
// is refused rather than left unchecked.
const std::size_t header_limit = std::size_t(1) << 20;

std::string header_too_long()
{
    return "the header is longer than " + std::to_string(header_limit >> 20) + " MB";
}

// PLY: each element's properties take at least two bytes each in ASCII (a
// digit and a separator) or their type's size in binary; a list at least
// its count. The header is read by the PLY reader's own parser.
std::string check_ply(const std::string& head, std::uintmax_t size)
{
    // The loader loops for ever on a header that does not end.
    if (head.find("end_header") == std::string::npos)
        return head.size() == size ? "the header has no end_header line" : header_too_long();
    PlyClaims claims;
    if (!read_ply_claims(head.data(), head.size(), claims).empty())
        return "";  // a header the reader refuses, saying why
    const std::uintmax_t left = size > claims.header ? size - claims.header : 0;
    std::uintmax_t needed = 0;
    for (const PlyElementClaim& e : claims.elements) {
        const std::uintmax_t each = std::max<std::uintmax_t>(claims.ascii ? 2 * e.properties : e.least, 1);
        if (e.count > left / each || needed + e.count * each > left)
            return too_many(e.count, "elements of '" + e.name + "'", left);
        needed += e.count * each;
    }
    return "";
}

// Past the flags that may stand before an OFF file's keyword, each at most
// once and in this order: ST (texture coordinates), C (colours), N
// (normals), 4 (homogeneous coordinates), n (a dimension follows).
std::size_t past_off_flags(const std::string& s, std::size_t at)
{
    if (s.compare(at, 2, "ST") == 0)
        at += 2;
    const char flags[] = {'C', 'N', '4', 'n'};
    for (const char flag : flags) {
        if (at < s.size() && s[at] == flag)
            // cppcheck-suppress useStlAlgorithm ; flags in sequence, not a count
            ++at;
    }
    return at;
}

// OFF, read as the loader reads it: blank space and comment lines, an
// optional keyword ([ST][C][N][4][n]OFF), the dimension after an `n`, then
// the counts of vertices and faces, each the digits a word starts with,
// kept in 32 bits. A vertex takes at least three numbers and their
// separators, a face at least a number and a line end.
// The next word of an OFF header from `at`, past blank space and lines
// that start with '#'; `at` moves past it.
std::string next_off_word(const std::string& head, std::size_t& at)
{
    for (;;) {
        while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at])))
            ++at;
        if (at >= head.size() || head[at] != '#')
            break;
        while (at < head.size() && head[at] != '\n' && head[at] != '\r')
            ++at;
    }
    const std::size_t start = at;
    while (at < head.size() && !std::isspace(static_cast<unsigned char>(head[at])))
        ++at;
    return head.substr(start, at - start);
}

// The count the loader reads from a word: its leading digits, kept in 32
// bits (wrapping as the loader's do).
std::uintmax_t off_count(const std::string& word)
{
    std::uint32_t v = 0;
    for (const char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        v = v * 10 + std::uint32_t(c - '0');
    }
    return v;
}

std::string check_off(const std::string& head, std::uintmax_t size)
{
    std::size_t at = 0;
    std::string word = next_off_word(head, at);
    const std::size_t k = past_off_flags(word, 0);
    if (word.compare(k, std::string::npos, "OFF") == 0) {
        if (k > 0 && word[k - 1] == 'n')
            next_off_word(head, at);  // the dimension
        word = next_off_word(head, at);
    }
    const std::uintmax_t vertices = off_count(word);
    const std::uintmax_t faces = off_count(next_off_word(head, at));
    if (at >= head.size() && head.size() < size)
        return header_too_long();
    const std::uintmax_t left = size > at ? size - at : 0;
    if (vertices > left / 6)
        return too_many(vertices, "vertices", left);
    if (faces > (left - 6 * vertices) / 2)
        return too_many(faces, "faces", left);
    return "";
}

// Whether the first word of an OFF file, past blank space and comments, is
// one of the loader's keywords.
bool off_keyword(const std::string& head)
{
    std::size_t at = head.find_first_not_of(" \t\r\n");
    while (at != std::string::npos && head[at] == '#') {
        at = head.find_first_of("\r\n", at);
        at = at == std::string::npos ? at : head.find_first_not_of(" \t\r\n", at);
    }
    if (at == std::string::npos)
        return false;
    const std::size_t k = past_off_flags(head, at);
    return head.compare(k, 3, "OFF") == 0 &&
           (k + 3 == head.size() || std::isspace(static_cast<unsigned char>(head[k + 3])));
}

}  // namespace

std::string check_claimed_counts(const std::string& path)
{
    std::string head;
    std::uintmax_t size = 0;
    if (!read_head(path, header_limit, head, size))
        return "";
    // PLY: the loader wants "ply" and a blank first.
    if (head.compare(0, 3, "ply") == 0 && (head.size() == 3 || std::isspace(static_cast<unsigned char>(head[3]))))
        return check_ply(head, size);
    // OFF: by its name, as the loader takes it, or by its keyword.
    if (has_extension(path, ".off") || off_keyword(head))
        return check_off(head, size);
    return "";
}

}  // namespace view
