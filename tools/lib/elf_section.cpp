/*
 * Finds a named section in a 64-bit little-endian ELF image held in memory and returns its file
 * offset and size. It reads the ELF header for the section-header table's offset, entry size,
 * count and the index of the section-name string table, and checks that table against the file's
 * length. It then walks the headers, comparing each name taken from that string table. A failed
 * check, a missing name or a NOBITS section gives nullopt.
 */
#include "tools/lib/elf_section.h"

#include <cstring>

#include "core/base/byte_reader.h"

namespace {
// ELF section type of sections that take no bytes in the file (NOBITS), so there is nothing there
// to patch.
constexpr uint32_t kSectionNoBits = 8;
// Reading name, type, offset and size touches bytes 0 to 0x27 of each entry, so a 64-byte minimum
// keeps those reads inside the entry.
constexpr size_t kSectionHeaderMin = 64;
}  // namespace

std::optional<ElfSectionPlace> FindElfSection(std::span<const uint8_t> file, std::string_view name) {
    static const uint8_t kIdent[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
    if (file.size() < 64 || std::memcmp(file.data(), kIdent, sizeof kIdent) != 0) return std::nullopt;
    ByteReader r(file);
    uint64_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    // 0x28 holds e_shoff; 0x3A holds e_shentsize, followed directly by e_shnum and e_shstrndx, so
    // three u16 reads in a row fill them.
    if (!r.seek(0x28) || !r.u64(shoff) || !r.seek(0x3A) || !r.u16(shentsize) || !r.u16(shnum) || !r.u16(shstrndx))
        return std::nullopt;
    // The table-size check subtracts shoff from the file size instead of adding it to the table
    // size, so a huge shoff cannot wrap around; shstrndx must also index a real entry.
    if (shentsize < kSectionHeaderMin || shstrndx >= shnum || shoff > file.size() ||
        uint64_t(shnum) * shentsize > file.size() - shoff)
        return std::nullopt;
    struct Section {
        uint32_t name, type;
        uint64_t offset, size;
    };
    auto section = [&](uint16_t i) {
        // Only called with i below shnum after the table check above, so this subspan lies inside
        // the file.
        ByteReader s(file.subspan(static_cast<size_t>(shoff + uint64_t(i) * shentsize), shentsize));
        Section out{};
        s.u32(out.name);
        s.u32(out.type);
        // Skips flags and address; sh_offset and sh_size follow at 0x18 and 0x20.
        s.seek(0x18);
        s.u64(out.offset);
        s.u64(out.size);
        return out;
    };
    Section strtab = section(shstrndx);
    if (strtab.offset > file.size() || strtab.size > file.size() - strtab.offset) return std::nullopt;
    std::span<const uint8_t> names = file.subspan(static_cast<size_t>(strtab.offset), static_cast<size_t>(strtab.size));
    for (uint16_t i = 0; i < shnum; ++i) {
        Section s = section(i);
        // Names are offsets into the string table; an offset past its end just skips that section.
        if (s.name >= names.size()) continue;
        const char* text = reinterpret_cast<const char*>(names.data() + s.name);
        // strnlen is bounded by the bytes left in the table, so an unterminated last name still
        // compares; the match must be exact, e.g. .data does not match .data.rel.
        if (strnlen(text, names.size() - s.name) != name.size() || std::memcmp(text, name.data(), name.size()) != 0)
            continue;
        // The first section with the name decides the result: if it fails these checks the search
        // ends with nullopt instead of trying later sections.
        if (s.type == kSectionNoBits || s.offset > file.size() || s.size > file.size() - s.offset) return std::nullopt;
        return ElfSectionPlace{s.offset, s.size};
    }
    return std::nullopt;
}
