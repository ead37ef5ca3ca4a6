// Vorlane program entry. Until the main window stands this runs the furthest step of the
// production road that exists, on the simulated fixture named by VORLANE_SIM.
#include "platform/paths.h"
#include "zavuv/log.h"

#include <cstdio>

int main() {
    std::printf("Vorlane: program folder %s\n", platform::ProgramDir().c_str());
    LogPrint("Vorlane start\n");
    return 0;
}
