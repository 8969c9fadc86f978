// The 32-bit key with which the sections of script bodies are scrambled. The assembler writes bodies
// with it and LoadScript reads them with it, so both take it from here and nowhere else.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Four distinct bytes, so that a section offset taken modulo the wrong value shows in every test.
constexpr uint32_t kScriptKey = 0xA53C96E1u;

// The key as the four bytes the sections are XORed with; byte 0 is bits 24 to 31.
constexpr std::array<uint8_t, 4> ScriptKeyBytes(uint32_t key) {
    return {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
            static_cast<uint8_t>(key)};
}

// XORs byte i of one section with key byte (i mod 4), i counted from the section's start. Its own
// inverse: the same call scrambles and descrambles.
inline void ScrambleSection(std::span<uint8_t> section, const std::array<uint8_t, 4>& key) {
    for (size_t i = 0; i < section.size(); ++i) section[i] ^= key[i & 3];
}
