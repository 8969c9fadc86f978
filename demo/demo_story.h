// The demo's story text, drawn by the engine's own glyph drawing (outline and shadow) into a picture
// that the demo shows as a layer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The story lines (Shift-JIS), as the demo script also puts them into the message text.
std::vector<std::string_view> DemoStoryLines();

// The story drawn with the headless font set: width x height RGBA, transparent around the text.
std::vector<uint8_t> DemoStoryRgba(int width, int height);

// Writes cg/story.png into the game folder; false with a message on failure.
bool WriteDemoStoryPicture(const std::filesystem::path& folder, std::string* error);
