// JPEG frame-sequence fixtures: frames of colour JPEGs with optional greyscale alpha JPEGs, laid
// out after the header and tables and scrambled as the engine expects.
#pragma once
#include <cstdint>
#include <vector>

struct JpegSequenceFrame {
    std::vector<uint8_t> colour;  // a whole JPEG file
    std::vector<uint8_t> alpha;   // a whole greyscale JPEG file, or empty
};

std::vector<uint8_t> BuildJpegSequence(const std::vector<JpegSequenceFrame>& frames, int32_t alphaFlag,
                                       const int32_t (&values)[3]);
