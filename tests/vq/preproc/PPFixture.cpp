/*
 * Gives each test a newly initialised engine and runs small scripts through PPRunOnly as files in
 * the scratch folder. Run passes its input through engine fields and gets its results back from
 * two files, the output and the run log. Error numbers are therefore read out of the log text, not
 * taken from the engine.
 */
#include "vq/preproc/PPFixture.h"

#include <cstring>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "vq/host/EngineFiles.h"
#include "vq/preproc/Preprocessor.h"

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void PPTest::SetUp() {
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    BoxesReset();
    ASSERT_EQ(EngineInit(TheGlobal, "help.chm"), 0);
    vq = TheEngine();
    vq->runMode = RunModeBatch;
    vq->textForm = TextAnsi;
    std::strcpy(vq->scriptFolder, scratch.Path().c_str());
}

void PPTest::TearDown() {
    // The preprocessor's state hangs on the engine, so it is released before the engine goes.
    PPCloseDown();
    if (TheEngine() != nullptr) {
        FileClose(&TheEngine()->logFile);
        EngineExit("X");
    }
}

void PPTest::Write(const std::string& name, const std::string& bytes) {
    FileWriteBytes(scratch.File(name), bytes);
}

PPRun PPTest::Run(const std::string& script, int ppOnly, const std::string& name) {
    Write(name, script);
    std::strcpy(vq->scriptPathAtStart, scratch.File(name).c_str());
    std::strcpy(vq->scriptName, name.c_str());
    vq->ppOnly = ppOnly;
    // An error in an earlier run of the same test leaves this flag set.
    vq->abortFlag = 0;
    const std::string logPath = scratch.File("run Log.txt");
    std::strcpy(vq->logPath, logPath.c_str());
    EngineCreateFile(vq, vq->logPath, TextUtf8, FILE_SHARE_READ, &vq->logFile);
    PPRun run;
    run.status = PPRunOnly();
    // The log is closed before it is read back.
    FileClose(&vq->logFile);
    run.log = FileBytes(logPath);
    // Only the last extension is cut off: raw.STPN gives "raw Output.txt".
    std::string base = name.substr(0, name.rfind('.'));
    std::string out = FileBytes(scratch.File(base + " Output.txt"));
    for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE"}) {
        if (out.compare(0, std::strlen(mark), mark) == 0) {
            run.mark = mark;
            out.erase(0, std::strlen(mark));
            break;
        }
    }
    run.output = out;
    const std::string tag = "Error number ";
    for (size_t at = run.log.find(tag); at != std::string::npos; at = run.log.find(tag, at + 1)) {
        // The old count is tested, so only the first error's number is kept while all are counted.
        if (run.errors++ == 0)
            run.error = std::atoi(run.log.substr(at + tag.size(), 4).c_str());
    }
    return run;
}

std::string PPTest::Lines(const std::string& output) {
    std::string lines;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, 2, "\r\n") == 0) {
            // The final line end adds no bar, so "a\r\nb\r\n" becomes "a|b".
            if (i + 2 < output.size())
                lines += '|';
            ++i;
        } else {
            lines += output[i];
        }
    }
    return lines;
}
