// fit.cpp: the bounding sphere of a mesh's vertices, and the move and scale
// that make it fill the view.
#include "fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "OpenGL_lib.h"

namespace view {

namespace {

bool finite(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Widens the box lo..hi to the part's vertices with finite coordinates
// (the first one taken starts it: `s.used` is 0), counting them in `s`.
void widen(const std::vector<float>& part, Sphere& s, double lo[3], double hi[3])
{
    const std::size_t n = part.size() / 3;
    const float* v = part.data();
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = v + 3 * i;
        if (!finite(p)) {
            ++s.skipped;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (s.used == 0 || p[k] < lo[k])
                lo[k] = p[k];
            if (s.used == 0 || p[k] > hi[k])
                hi[k] = p[k];
        }
        ++s.used;
    }
}

// The squared distance from `centre` to the part's farthest vertex with
// finite coordinates, or r2 where that is farther.
double farthest(const std::vector<float>& part, const double centre[3], double r2)
{
    const std::size_t n = part.size() / 3;
    const float* v = part.data();
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = v + 3 * i;
        if (!finite(p))
            continue;
        const double dx = p[0] - centre[0];
        const double dy = p[1] - centre[1];
        const double dz = p[2] - centre[2];
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    return r2;
}

}  // namespace

Sphere bounding_sphere(const std::vector<const std::vector<float>*>& parts)
{
    Sphere s;
    double lo[3] = {0, 0, 0};
    double hi[3] = {0, 0, 0};
    for (const std::vector<float>* part : parts)
        widen(*part, s, lo, hi);
    if (s.used == 0)
        return s;
    for (int k = 0; k < 3; ++k)
        s.centre[k] = lo[k] / 2 + hi[k] / 2;  // halves first: no overflow near the float range's ends
    const double r2 = std::accumulate(parts.begin(), parts.end(), 0.0, [&s](double r, const std::vector<float>* part) {
        return farthest(*part, s.centre, r);
    });
    s.radius = std::sqrt(r2);
    return s;
}

Sphere bounding_sphere(const std::vector<float>& vertices) { return bounding_sphere({&vertices}); }

double view_radius(int width, int height)
{
    // show() puts the scene's origin home_distance units in front of the
    // viewer; the projection's vertical field of view is field_of_view.
    const double distance = vorn::home_distance;
    const double pi = 3.14159265358979323846;
    const double half_height = std::tan(double(vorn::field_of_view) / 2 * pi / 180);
    const double aspect = width > 0 && height > 0 ? double(width) / height : 1;
    const double half = std::min(half_height, half_height * aspect);  // tangent of the narrower half-angle
    // The sphere's outline spans 90% of the narrower side: its half-angle
    // has the tangent 0.9 * half, and a sphere of radius r at distance d
    // subtends the half-angle asin(r / d).
    const double fill = 0.9;
    return distance * std::sin(std::atan(fill * half));
}

Sphere fit_to_view(std::vector<float>& vertices, int width, int height) { return fit_to_view({&vertices}, width, height); }

Sphere fit_to_view(const std::vector<std::vector<float>*>& parts, int width, int height, std::vector<Sphere>* each)
{
    std::vector<const std::vector<float>*> all(parts.begin(), parts.end());
    const Sphere s = bounding_sphere(all);
    if (each) {
        // Each part's counts alone: which of them has nothing to place.
        each->clear();
        for (const std::vector<float>* part : parts) {
            Sphere counts;
            const std::size_t n = part->size() / 3;
            for (std::size_t i = 0; i < n; ++i)
                ++(finite(part->data() + 3 * i) ? counts.used : counts.skipped);
            each->push_back(counts);
        }
    }
    if (s.used == 0)
        return s;
    const double scale = s.radius > 0 ? view_radius(width, height) / s.radius : 1;
    for (std::vector<float>* part : parts) {
        const std::size_t n = part->size() / 3;
        float* v = part->data();
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                v[3 * i + k] = float((v[3 * i + k] - s.centre[k]) * scale);
    }
    return s;
}

}  // namespace view
