// legend.cpp: the colour bar of --color-by.
#include "legend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace view {

// Works out how the colour bar looks and where it goes: its pixels, its text and the place of each
// label, with text widths supplied by the caller's measure. The digit count is chosen from both
// ends together, so that close ends still print differently: 500000 to 500010 gives 5 + 3 = 8
// digits.
int range_digits(double low, double high)
{
    const double big = std::max(std::fabs(low), std::fabs(high));
    if (!std::isfinite(big) || !(big > 0))
        return 6;
    int digits = std::max(6, int(std::floor(std::log10(big))) + 1);
    const double span = std::fabs(high - low);
    // Equal ends would divide by zero here, and a span that overflows would send log10 to minus
    // infinity before the cast to int.
    if (span > 0 && std::isfinite(span))
        digits = std::max(digits, int(std::ceil(std::log10(big / span))) + 3);
    // 17 significant digits already tell any two doubles apart.
    return std::min(17, digits);
}

std::string range_text(double v, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

Legend make_legend(const std::string& name, const Range& range, Colormap map, int width, int height,
                   const float background[3], const std::function<int(const std::string&, int)>& measure)
{
    Legend l;
    // Text a thumbnail still reads; a bit bigger in big windows.
    l.text_size = std::max(11, std::min(16, height / 36));
    const int gap = std::max(4, l.text_size / 2);
    // Rec. 709 luminance weights: black text over a light background, white over a dark one.
    const double luminance = 0.2126 * background[0] + 0.7152 * background[1] + 0.0722 * background[2];
    const float ink = luminance > 0.5 ? 0.0f : 1.0f;
    std::fill(l.text_rgb, l.text_rgb + 3, ink);

    const int digits = range_digits(range.low, range.high);
    const std::string high = range_text(range.high, digits);
    const std::string low = range_text(range.low, digits);
    const std::string title = range.constant ? name + " = " + low + " everywhere" : name;
    const int widest = std::max(measure(high, l.text_size), measure(low, l.text_size));

    l.width = std::max(8, std::min(24, width / 40));
    l.height = std::max(16, height * 3 / 5);
    // Laid out from the right edge: 800 wide with a 50-pixel label, gaps of 8 and a 20-pixel bar
    // puts x at 714.
    l.x = std::max(0, width - gap - widest - gap - l.width);
    l.y = std::max(0, (height - l.height) / 2);
    l.rgb.resize(std::size_t(l.width) * std::size_t(l.height) * 3);
    for (int row = 0; row < l.height; ++row) {
        // Top row: the high end; a constant value: the map's start, as painted.
        const double t = range.constant || l.height == 1 ? 0 : 1 - double(row) / double(l.height - 1);
        float rgb[3];
        colormap_rgb(map, t, rgb);
        for (int col = 0; col < l.width; ++col)
            for (int c = 0; c < 3; ++c)
                l.rgb[(std::size_t(row) * std::size_t(l.width) + std::size_t(col)) * 3 + std::size_t(c)] =
                    static_cast<unsigned char>(std::lround(rgb[c] * 255));
    }
    const int right = l.x + l.width + gap;
    // Starts at the bar's left edge, but a long title shifts left to end a gap before the window's
    // edge.
    const int title_x = std::max(0, std::min(l.x, width - gap - measure(title, l.text_size)));
    l.labels.push_back({title_x, std::max(0, l.y - gap - l.text_size), title});
    if (!range.constant) {
        l.labels.push_back({right, l.y, high});
        // Raised by the text size so the label ends level with the bar's bottom.
        l.labels.push_back({right, l.y + l.height - l.text_size, low});
    }
    return l;
}

}  // namespace view
