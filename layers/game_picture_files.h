// The picture loader's way to the game's files: the resource locator finds a picture by name (trying
// the configured extensions), and the file loader reads it from where it was found: disk, pack or
// the compiler's memory files, or copies the pre-load cache's decoded picture.
#pragma once
#include <string_view>

#include "layers/cg_picture_load.h"

struct FileBuffer;

// 0 found (name with extension, format code and location set), 1 not found, -1 a source failed.
int LocateGamePicture(std::string_view name, PictureFile& file);
// Reads the located picture's bytes (or copies the cached picture): 0, or non-zero on failure.
// Called with the file lock held.
int ReadGamePicture(PictureFile& file);

// The pre-load cache's copy of a picture the locator found in it (source 4): 0 with out filled; 1
// when the cache no longer holds it (the read then takes the file from the other sources); other
// values fail the read. Without a copier such a read fails.
using CachedPictureCopyFn = int (*)(const FileBuffer& located, std::string_view name, DecodedPicture& out);
void SetCachedPictureCopier(CachedPictureCopyFn fn);
