#pragma once
// The file side of the checks that resolve the diagnostic program and its data files
// before a run: GDP.bin into gGdpImage, the LDPC page tables and the seven NAND command and
// operation tables. The window side (messages to the operator) belongs to the caller, which
// gets the missing file's name back.
#include "zavuv/param_image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct GdpBinCheck {
    bool found = false;  // GDP.bin exists
    bool loaded = false; // read into gGdpImage
    bool tagged = false; // "GDP_" at 768; the parameter area was built
    std::string version; // the 6 characters at 772
    std::string path;
};
// Reads GDP.bin of the program folder into gGdpImage (padded with 0x66) and builds its
// parameter area. A file longer than the image is refused and leaves the image as it was.
GdpBinCheck CheckGDPBin();

// The files the GDP image is built from, as read: GDP.bin and the seven table files of its
// parameter area. Reading touches no program-wide record, so it may run on any thread; the
// image itself is built from them by CheckGDPBin(files), which reads the settings.
struct GdpSourceFiles {
    std::filesystem::path gdp;
    bool found = false;        // GDP.bin exists
    bool opened = false;       // and could be opened
    uint64_t size = 0;         // its length
    std::vector<uint8_t> head; // its first kRamImageSize bytes at most
    std::string version;       // the 6 characters at 772
    std::array<SlotFile, 7> tables;
};
// Reads the files; tablePaths in slot order (ParamTablePaths()).
GdpSourceFiles ReadGdpSourceFiles(const std::filesystem::path& gdp,
                                  const std::array<std::filesystem::path, 7>& tablePaths);
// CheckGDPBin from files already read: gGdpImage, its parameter area and the dump file.
GdpBinCheck CheckGDPBin(const GdpSourceFiles& files);

// 1 when the loader tables and the GDP table pair exist (the GDP pair is read into the two
// LDPC page buffers), 0 at the first missing file, named in *missing.
int CheckLDPCBin(std::string* missing = nullptr);

// 1 when the seven command/op tables and the two NAND memory tables exist under BIN, 0 at
// the first missing file, named in *missing. The paths go into AP_Param either way.
int CheckCmdOpBin(std::string* missing = nullptr);
