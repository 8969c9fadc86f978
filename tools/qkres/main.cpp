// qkres: reads or sets the appended-archive offset O that a built program keeps in its "qk_res"
// section (4 means nothing appended).
//
//   qkres PROGRAM            print O
//   qkres PROGRAM VALUE      set O (the file is rewritten in place)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/appended_archive.h"
#include "tools/lib/elf_section.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qkres PROGRAM [VALUE]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "qkres: cannot read %s\n", argv[1]);
            return 1;
        }
        bytes.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::optional<ElfSectionPlace> place = FindElfSection(bytes, kQkResSectionName);
    if (!place || place->size < 4) {
        std::fprintf(stderr, "qkres: %s has no %s section\n", argv[1], kQkResSectionName);
        return 1;
    }
    if (argc == 2) {
        std::printf("%u\n", LoadLe32(&bytes[place->offset]));
        return 0;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[2], &end, 0);
    if (!end || *end || value > UINT32_MAX) {
        std::fprintf(stderr, "qkres: bad value %s\n", argv[2]);
        return 2;
    }
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    uint8_t le[4];
    StoreLe32(le, static_cast<uint32_t>(value));
    out.seekp(static_cast<std::streamoff>(place->offset));
    out.write(reinterpret_cast<const char*>(le), 4);
    if (!out) {
        std::fprintf(stderr, "qkres: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
