#pragma once
// Erase CB: GDP into the controller, then blocks 0-3 of every channel and bank erased.
#include <string>

namespace mprun {

// "Erase Code Blocks of %d Channels %d Banks." with the chosen flash's counts.
std::string CodeBlockEraseText(int channels, int banks);
// The flash's channel count and bank count (CEs in use x dies per CE).
int CodeBlockChannels();
int CodeBlockBanks();

// False when GDP did not load: nothing is erased then. The erases' own answers are not
// checked (a bad block stays for the next download to find).
bool EraseCodeBlocks(int port, int channels, int banks);

} // namespace mprun
