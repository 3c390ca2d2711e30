// samplegen: draws the sample game's pictures and synthesises its sounds.
//
//   samplegen images DIR     writes the .mrl pictures under DIR (System/, Bmp/, BmpPack/)
//   samplegen sounds DIR     writes the .wav sounds under DIR (Sound/, VoicePack/, BGM/)
//   samplegen movie DIR      writes the opening movie under DIR (Avi/Opening.avi)
//   samplegen movieseeds DIR writes tiny movies into DIR (the movie fuzz target's seeds)
//
// Everything is drawn or computed from code: gradients, shapes and, for the
// labels of the buttons and the titles, glyphs of the engine's own font
// layer (canvas.h). The system images are system_images.cpp, the scenes'
// pictures pictures.cpp, the sounds sounds.cpp and the movie movie.cpp.
#include "tools/samplegen/canvas.h"
#include "tools/samplegen/samplegen.h"

#include <cstdio>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: samplegen images|sounds|movie|movieseeds DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const std::string what = argv[1], dir = argv[2];
    if (what == "images") {
        const std::string system = dir + "/System", bmp = dir + "/Bmp", pack = dir + "/BmpPack";
        if (!MakeDirs(system) || !MakeDirs(bmp) || !MakeDirs(pack)) return 1;
        if (!FrameSheets(system) || !SystemSheet(system) || !Backgrounds(bmp, pack) ||
            !Characters(bmp))
            return 1;
        return 0;
    }
    if (what == "sounds") {
        const std::string sound = dir + "/Sound", voice = dir + "/VoicePack", bgm = dir + "/BGM";
        if (!MakeDirs(sound) || !MakeDirs(voice) || !MakeDirs(bgm)) return 1;
        if (!Music(bgm) || !Effects(sound) || !Voices(voice)) return 1;
        return 0;
    }
    if (what == "movieseeds") return MakeDirs(dir) && MovieSeeds(dir) ? 0 : 1;
    if (what == "movie") {
        const std::string avi = dir + "/Avi";
        if (!MakeDirs(avi) || !OpeningMovie(avi)) return 1;
        return 0;
    }
    return Usage();
}
