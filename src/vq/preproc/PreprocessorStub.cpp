// Stand-in for the preprocessor until it is in this build: it reads no
// script and writes no output.
#include "vq/preproc/Preprocessor.h"

int PPAllocateState() {
    return 0;
}

int PPInclude(int, const char*) {
    return 0;
}

int PPNextLine(PPPOSITION*, char* line) {
    if (line != nullptr)
        line[0] = '\0';
    return 1;
}

int PPRunOnly() {
    return 0;
}

void PPCloseDown() {}
