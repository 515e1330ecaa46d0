// legend.h: the colour bar that --color-by puts beside the model: where it
// goes in a picture, its colours, and the words around it. Plain functions
// over plain data: nothing here needs a window (main.cpp hands the result
// to the canvas's overlays).
#ifndef VORN_VIEW_LEGEND_H
#define VORN_VIEW_LEGEND_H

#include <functional>
#include <string>
#include <vector>

#include "colormap.h"

namespace view {

// The significant digits that a value range's ends are given with, one
// rule for every value of every format: 6, or more to show the whole
// number part of the bigger end, or to give the difference between the two
// three digits of its own (so 500000.25 to 500001.75 is not 500000 to
// 500002); at most 17, a double's whole precision.
int range_digits(double low, double high);

// A number of the range as the summary line and the bar print it.
std::string range_text(double v, int digits);

struct LegendText {
    int x, y;          // the label's top-left corner, in pixels from the picture's top-left
    std::string text;
};

// The bar and its labels in a width x height picture: a vertical strip at
// the right edge, the high end at its top, the low end at its bottom, the
// value's name above it. A constant value gets a strip of one colour and
// the words "NAME = V everywhere". `measure` gives a label's width in
// pixels at `text_size`.
struct Legend {
    int x = 0, y = 0, width = 0, height = 0;  // the strip
    std::vector<unsigned char> rgb;            // its pixels, 8-bit RGB, rows from the top
    std::vector<LegendText> labels;
    int text_size = 13;
    float text_rgb[3] = {1, 1, 1};             // a colour that reads on the background
};
Legend make_legend(const std::string& name, const Range& range, Colormap map, int width, int height,
                   const float background[3], const std::function<int(const std::string&, int)>& measure);

}  // namespace view

#endif
