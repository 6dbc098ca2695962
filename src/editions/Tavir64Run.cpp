// The table-run program: a console program that hosts the engine of the
// project editions.
#include "app/RunProgram.h"

int GetEditionCode() {
    return 10;
}

int main(int argc, char** argv) {
    return RunProgramMain(argc, argv);
}
