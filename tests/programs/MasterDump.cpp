// A console program that loads a master file through the project's reader
// and prints what the project then holds, for the whole-run tests of files
// that other parts of the program write: a line per entry with its name,
// kind, value type, width and number of responses, the question's data
// location, and a line per response with its location and text.  Every
// box the load shows is printed and answered OK.  The exit code is the
// load's result.
//
//   master_dump path
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterFile.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

int GetEditionCode() {
    return 10;
}

namespace {
const char* PrintBox(char* text, UINT type) {
    std::printf("box: %s [type %#x]\n", text, type);
    return "OK";
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: master_dump path\n");
        return 100;
    }
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    SetHostCallbacks(nullptr, PrintBox);
    lstrcpynA(TheState->ProjectFilePath, argv[1], sizeof TheState->ProjectFilePath);
    const int result = MasterFileLoad(nullptr, 0);
    std::printf("load %d entries %d\n", result, EntryCount());
    for (int i = 0; i < EntryCount(); ++i) {
        EntryHeader h{};
        EntryGetByIndex(i, &h);
        EntryHeader e{};
        int position = h.TextPosition;
        if (EntryReadIn(nullptr, LineMft, nullptr, &position, &e, &h, 1) != 0) {
            std::printf("entry %s not read\n", h.Name);
            continue;
        }
        int column = 0, width = 0;
        if (e.hQDS != nullptr) {
            BlockLock<QuestionBlock> q(e.hQDS);
            column = q.Get()->LocationColumn;
            width = q.Get()->Width;
        }
        std::printf("entry %s kind %d type %d width %d responses %d location %d %d\n", h.Name,
                    h.Kind, h.ValueType, h.Width, h.Responses, column, width);
        if (e.hRDS != nullptr) {
            BlockLock<ResponseBlock> r(e.hRDS);
            for (int k = 0; k < e.Responses; ++k)
                std::printf("response %s %d %d %s\n", h.Name, r.Get()[k].LocationColumn,
                            r.Get()[k].LocationRow, r.Get()[k].Text);
        }
        EntryStorageFree(nullptr, &e);
    }
    std::fflush(stdout);
    return result;
}
