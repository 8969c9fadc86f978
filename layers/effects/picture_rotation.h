// Picture rotation of the layer operation command: the whole picture turns by whole degrees about
// its centre and keeps its size; corners that leave the frame are cut off and the uncovered parts
// become transparent black. Two nearest-neighbour rotators (a per-pixel test, or per-row spans) and
// a bilinear one; positions are 16.16 fixed point.
#pragma once
#include <cstdint>

struct ObjectNode;

enum class Rotator { Nearest = 11, NearestSpans = 12, Bilinear = 13 };

// The rotation's result goes to the output layer when given, else back into the source. 0, or -1
// when the result block cannot be made (reported; nothing changed). The rectangle is ignored (the
// command refuses one before calling).
int RotateCg(ObjectNode* source, ObjectNode* output, int64_t angle, bool hasOutput, int32_t kind);
int RotateCgSmooth(ObjectNode* source, ObjectNode* output, int64_t angle, bool hasOutput);

// Rotates a w x h picture into a w x h destination (both blocks with the spare row and bytes).
void RotatePicture(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, int64_t angle, Rotator rotator);
