// Near-lossless PNG pictures for the page's download: every channel of every
// pixel moves by at most a bound (two levels) so that the PNG Paeth filter's
// residuals fall on a few values, which deflate packs far tighter.
#pragma once

#include <cstdint>
#include <vector>

namespace webtex {

// Returns a copy of `px` (w x h pixels of n interleaved 8-bit channels) with
// each channel within `bound` levels of the original, chosen pixel by pixel in
// row order so that the value minus its Paeth prediction (from the already
// chosen left, upper and upper-left neighbours) is a multiple of 2*bound+1
// where the 0..255 range allows it, and as small as it can be otherwise.
std::vector<uint8_t> Quantise(const std::vector<uint8_t>& px, int w, int h, int n, int bound);

// The largest difference of any channel between two equally sized pictures.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace webtex
