// Near-lossless PNG pictures for the page's download: every channel of every
// pixel moves by at most a bound (two levels) so that a PNG filter's
// residuals fall on a few values, which deflate packs far tighter.
#pragma once

#include <cstdint>
#include <vector>

namespace webtex {

// The PNG filters (their numbers in the file format).
enum class Filter { Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Returns a copy of `px` (w x h pixels of n interleaved 8-bit channels) with
// each channel within `bound` levels of the original, chosen pixel by pixel in
// row order so that the value minus the filter's prediction (from the already
// chosen left, upper and upper-left neighbours) is a multiple of 2*bound+1
// where the 0..255 range allows it, and as small as it can be otherwise.
std::vector<uint8_t> Quantise(const std::vector<uint8_t>& px, int w, int h, int n, int bound,
                              Filter filter = Filter::Paeth);

// The largest difference of any channel between two equally sized pictures.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace webtex
