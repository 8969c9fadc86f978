// Finding a named section in a 64-bit little-endian ELF file, for tools that patch values the
// program keeps in sections of their own (tools/qkres).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct ElfSectionPlace {
    uint64_t offset;  // in the file
    uint64_t size;
};

// nullopt when the bytes are not a 64-bit little-endian ELF file, the section is missing, holds no
// bytes in the file (NOBITS), or any table reaches past the end.
std::optional<ElfSectionPlace> FindElfSection(std::span<const uint8_t> file, std::string_view name);
