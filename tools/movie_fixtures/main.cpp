// movie_fixtures DIR [--seeds]: writes the main-window movie fixtures into DIR. The build runs it for
// the tests and, with --seeds (only the small files), for the movie fuzz target's seed corpus.
//   stereo_to_mono.mpg  MPEG-1 program stream: MPEG-1 pictures, MP2 sound turning mono after a second
//   numbered_pictures.mpg MPEG-1 program stream: 75 pictures that show their number in white and
//                       black squares, a stereo MP2 tone throughout
//   stereo_to_mono.mp3  MP3: a stereo tone, then a mono one
//   rate_change.mp3     MP3: 0.5 s of a stereo tone at 44100 Hz, then 0.5 s at 22050 Hz
//   oversize_frames.avi MJPEG at 50 pictures a second: 32x24 pictures with one 8200x16 among them,
//                       ending with a 9000x9000 picture (in the seed, only its header says so)
//   clip.ogv            Ogg Theora pictures
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/movie_fixtures/movie_fixture_writers.h"

namespace {

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "movie_fixtures: cannot make %s\n", path.string().c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: movie_fixtures DIR [--seeds]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const bool seedsOnly = argc > 2 && std::string(argv[2]) == "--seeds";
    std::filesystem::create_directories(dir);
    bool ok = Save(dir / "stereo_to_mono.mpg", MakeStereoToMonoMpeg());
    if (!seedsOnly) ok = Save(dir / "numbered_pictures.mpg", MakeNumberedPicturesMpeg()) && ok;
    ok = Save(dir / "stereo_to_mono.mp3", MakeStereoToMonoMp3()) && ok;
    ok = Save(dir / "rate_change.mp3", MakeRateChangeMp3()) && ok;
    ok = Save(dir / "clip.ogv", MakeTheoraClip()) && ok;
    ok = Save(dir / "oversize_frames.avi", MakeOversizeMjpeg(!seedsOnly)) && ok;
    return ok ? 0 : 1;
}
