// JPEG frame sequences: one file of many JPEG pictures, each optionally followed by a greyscale
// JPEG for its alpha, shown frame by frame in a picture layer (commands 109 to 111).
//
// File: 32-bit little-endian words: [2] frame count n, [3] alpha flag, [4..6] three values that
// scripts read, then n colour offsets, n colour sizes and n alpha sizes. Frame i's colour JPEG lies
// at its offset, its alpha JPEG right after it. Every range is scrambled: byte j of a range (j from
// the range's start) is the JPEG byte XOR ((j & 15) | 16).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "layers/cg_layer.h"

constexpr size_t kJpegAnimeHeaderBytes = 32;
constexpr int kJpegAnimeSlot = 109;
constexpr int kFreeJpegAnimeSlot = 110;
constexpr int kJpegAnimeInfoSlot = 111;

// A layer's sequence: the file as read (still scrambled) and where its tables are.
struct JpegAnime final : LayerResource {
    int32_t frameCount = 0;
    int32_t alphaFlag = 0;
    int32_t values[3] = {};
    std::vector<uint8_t> file;
    std::vector<uint32_t> offsets, colourSizes, alphaSizes;
};

// Reads and checks a sequence file: n >= 1, the tables inside the file and every frame's colour
// range (and, with the alpha flag, its alpha range) inside the file. False when it does not hold.
bool ParseJpegAnime(std::vector<uint8_t> file, JpegAnime& out);

// Undoes (or applies) the scrambling of one range into a fresh copy.
std::vector<uint8_t> UnscrambleRange(std::span<const uint8_t> range);

// Loads the file into the layer's sequence (the previous one released). 0; -1 after 104010 with
// the path (fatal) when the file cannot be read or fails the checks.
int LoadJpegAnime(CgLayer* layer, std::string_view path);
// Shows a frame (clamped to 0..n-1) in the layer: the colour JPEG decoded into its picture (resized
// to the JPEG's size when they differ), the alpha JPEG into its alpha bytes (never past the
// picture), has alpha set when the alpha flag is exactly 1. Nothing without a sequence. 0; -2 when
// libjpeg fails on a frame (silent; the next frame decodes again).
int ShowJpegAnimeFrame(ObjectNode* node, int64_t frame);

int CmdSetJpegAnime();
int CmdFreeJpegAnime();
int CmdGetJpegAnimeInfo();
void RegisterJpegAnimeCommands();
