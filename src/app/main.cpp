// Vorlane program entry.
#include "app/program_entry.h"

int main(int argc, char** argv) {
    return app::RunProgram(argc, argv);
}
