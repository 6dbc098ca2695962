/*
 * Starts a fresh engine for each test and shuts it down afterwards, with printed lines captured in
 * a list that tests can read. The global record is zeroed and filled before EngineInit takes it,
 * and vq is set only once that succeeds. A test that checks the run log opens it first and gets
 * its bytes on closing it.
 */
#include "vq/host/EngineFixture.h"

#include <cstring>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "project/EngineHooks.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/RunMessages.h"

namespace {
std::vector<std::string> Printed;
void CaptureLine(const char* line) {
    Printed.push_back(line);
}
} // namespace

std::vector<std::string>& PrintedLines() {
    return Printed;
}

void EngineTest::SetUp() {
    // The project code reaches the engine through hooks the program installs
    // at start-up.
    TheProjectEngineHooks = ProjectEngineHooks{LogEngineMessageText, flinit, flfree};
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    SetHostCallbacks(CaptureLine, nullptr);
    Printed.clear();
    BoxesReset();
    FileFailWriteAfter(-1, 0);
    ASSERT_EQ(EngineInit(TheGlobal, "help.chm"), 0);
    vq = TheEngine();
}

void EngineTest::TearDown() {
    FileFailWriteAfter(-1, 0);
    // A failed EngineInit ends SetUp early, but TearDown still runs.
    if (TheEngine() != nullptr) {
        FileClose(&TheEngine()->logFile);
        EngineExit("X");
    }
}

void EngineTest::OpenLog(int runMode) {
    vq->runMode = runMode;
    const std::string path = scratch.File("run Log.txt");
    std::strcpy(vq->logPath, path.c_str());
    // A failed ASSERT here leaves only OpenLog; the calling test goes on.
    ASSERT_EQ(EngineCreateFile(vq, vq->logPath, TextUtf8, FILE_SHARE_READ, &vq->logFile), 0);
}

std::string EngineTest::CloseLog() {
    FileClose(&vq->logFile);
    return FileBytes(vq->logPath);
}

std::string Utf8(const std::wstring& text) {
    // The first call only measures: three units of 2, 3 and 3 bytes give 8, with no terminator
    // counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}
