// Vorlane program entry. Until the main window stands it runs the furthest step of the
// production road that exists, once, on the simulated fixture named by VORLANE_SIM (or on
// the host's own devices), and ends with the road's exit code.
#include "app/road.h"

#include <iostream>

int main(int argc, char** argv) {
    return app::RunRoad(app::RoadOptionsFromProcess(argc, argv), std::cout).exitCode;
}
