// The layer delete command (slot 3) and the layer query command (slot 4). Both name the layer as
// every layer command does (argument id 0 with the number suffix of id 1).
#pragma once
#include <cstdint>

struct CgLayer;

constexpr int kLayerDeleteSlot = 3;
constexpr int kLayerQuerySlot = 4;

// Deletes a layer, or a group with all its descendants. A missing layer is nothing to delete. A
// picture that other names share stays with them. 0; -1 when the fetch or the name fails.
int RunCgDeleteCommand();

// Reads one property of a layer, of its children or of its pixels into the variable of argument id
// 33: the first present selector in a fixed order gives the result. A missing layer, a query that
// does not apply, and no selector store the zero of the variable's type. 0; -1 when the fetch or
// the name fails, or the pixel-at query misses a coordinate (101295, fatal).
int CmdGetCgInfo();

// The bounding-box edge of the pixels whose alpha exceeds threshold: side 1 the top row, 2 the
// bottom row, 3 the left column, 4 the right column; 0 for any other side; -1 when no pixel counts.
int64_t ScanCgAlphaEdge(const CgLayer* layer, int64_t side, int64_t threshold);
