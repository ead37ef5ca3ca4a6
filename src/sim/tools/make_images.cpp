// vorlane_images OUTDIR: writes the synthetic firmware and data images of the demo's program
// folder (see sim/sim_images.h).
#include "sim/sim_images.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlane_images OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!sim::WriteSyntheticImages(argv[1], sim::SyntheticImageNames{}, error)) {
        std::fprintf(stderr, "vorlane_images: cannot write %s\n", error.c_str());
        return 1;
    }
    return 0;
}
