// The print phase: its record, the start that opens and checks the compiled
// code, labels and tables files, and the end that closes what was opened.
#include "vq/print/PrintPhase.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/PrintRecord.h"

namespace {
// Room for 442 stage positions of four bytes from offset 280: 280 + 4 * 442 = 2048. The limit on
// the stage number in StartPrintStage follows from this size.
constexpr int IcfHeaderBytes = 2048;
constexpr int ItfHeaderBytes = 2048;
const char ItfMagic[] = "TTAAVV........IITTFF..SSEERRIIEESS..AA..";
static_assert(sizeof ItfMagic == 41, "the tables file mark is 40 bytes");

// Low byte first and signed: the bytes FE FF give -2. Reading byte by byte works at any offset of
// the header, aligned or not.
int16_t I16(const unsigned char* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
int32_t I32(const unsigned char* p) {
    // The bytes are widened to unsigned first, because shifting a byte of 0x80 or more into the
    // top of a signed int would overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// A start failure of the usual weight: severity 3 and one more error.
int StartFailed(COMPRI* p) {
    // Severity is raised, never lowered. At 2 or more RunPrintPhase sets the abort flag, so a
    // failure that comes through here ends the run. The -1 lets callers return the call directly.
    if (p->severity < 3)
        p->severity = 3;
    ++p->errors;
    return -1;
}

int ReadFailed(HWND owner, COMPRI* p, const char* path) {
    RunMessageSystemError(owner, MsgFileReadFailed, path, MB_OK | MB_ICONSTOP);
    return StartFailed(p);
}

// For a file that could be read but does not carry the expected mark; ReadFailed is for a read
// that went wrong.
int NotRunFile(HWND owner, COMPRI* p, const char* path) {
    RunMessageText(owner, MsgFileNotReadable, path, MB_OK | MB_ICONSTOP);
    return StartFailed(p);
}

int DiskFileError(HWND owner, COMPRI* p, const char* text) {
    NoteEngineMessageText(owner, EmDiskFileError, text, static_cast<int>(std::strlen(text)));
    return StartFailed(p);
}

// Offsets count from 0 here, while the positions stored in the compiled code file count from 1, so
// callers take off one and first turn away positions below 1.
bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD size) {
    return FileReadExactAt(file, offset, buffer, size).Ok();
}

// The words follow the version directly and must bring their own leading blank.
void StampLine(vqvars* vq, const char* words) {
    const std::string line =
        std::string(vq->brandName) + " version " + TheGlobal->FullVersion + words;
    RunLogLine(vq, LogStamp, line.c_str());
}

// The ITF= file of a run that has only a PRINT stage: the name against the
// script folder, with the extension "itf", in the folder "kfile" there.
std::string ItfNamedPath(const vqvars* vq) {
    // The name from the script is a field of fixed width, so its width is passed along instead of
    // relying on a terminator.
    const RunControl& rc = TheGlobal->Rcp;
    char named[2 * PathBufferSize];
    FolderFilePath(vq->scriptFolder, PathBufferSize, rc.itfName, SetupNameWidth, "", named,
                   sizeof named);
    char folder[PathBufferSize], name[PathBufferSize], extension[8];
    char path[2 * PathBufferSize];
    if (discom_(named, sizeof named, folder, sizeof folder, name, sizeof name, extension,
                sizeof extension) != 0)
        return std::string();
    // The path is cut to the length returned here. A name that could not be split gives an empty
    // path, and the open in OpenNamedItf then fails with its message.
    const int length =
        WorkFilePath(folder, sizeof folder, name, sizeof name, "itf", path, sizeof path);
    return std::string(path, static_cast<size_t>(length));
}

// Blanks and zero bytes both count as filler, over the full width of the field.
bool ItfNameBlank() {
    const char* name = TheGlobal->Rcp.itfName;
    for (int i = 0; i < SetupNameWidth; ++i)
        if (name[i] != ' ' && name[i] != '\0')
            return false;
    return true;
}

// Asks again after each failed open until the file opens or the user cancels. The handle opened
// here belongs to the print phase, and itfOwned tells EndPrintPhase to close it.
int OpenNamedItf(HWND owner, COMPRI* p, vqvars* vq) {
    const std::string path = ItfNamedPath(vq);
    std::snprintf(p->itfPath, sizeof p->itfPath, "%s", path.c_str());
    for (;;) {
        FileStatus status;
        p->itf = FileOpen(p->itfPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        if (p->itf != INVALID_HANDLE_VALUE) {
            p->itfOwned = 1;
            return 0;
        }
        // Puts the error of the open back as the thread's last error before the system error
        // message is shown, in case a later call has changed it.
        SetLastError(status.Error);
        if (RunMessageSystemError(owner, MsgFileOpenFailed, p->itfPath,
                                  MB_RETRYCANCEL | MB_ICONSTOP) != IDRETRY)
            return StartFailed(p);
    }
}
} // namespace

// Action 1 opens a fresh Tables.txt and any other value closes it. Closing twice does no harm
// because tablesState is cleared. A run that is already aborting opens nothing and still gets 0,
// so the result does not prove that the file is open; tablesState does.
int OpenTablesTxt(int action) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    if (action != 1) {
        if (p->tablesState != 0)
            p->tablesTxt.Close(vq, p->tablesPath);
        p->tablesState = 0;
        return 0;
    }
    if (vq->abortFlag != AbortNone)
        return 0;
    TablesFileName(vq->ownerWindow, TheGlobal->Rcp.outputBase, 0, p->tablesPath,
                   sizeof p->tablesPath);
    FileDelete(p->tablesPath);
    if (p->tablesTxt.Create(vq, p->tablesPath, TextUtf8, FILE_SHARE_READ) != 0) {
        RunMessageSystemError(vq->ownerWindow, MsgFileWriteFailed, p->tablesPath,
                              MB_OK | MB_ICONSTOP);
        ++p->errors;
        // StartPrintStage does not look at the result of this call. The abort flag is what keeps
        // RunPrintPhase from printing.
        vq->abortFlag = AbortByError;
        return -1;
    }
    if (!vq->firstPage) {
        // A file opened when firstPage is clear starts with a page control: a form feed for style
        // S, a "1" in the first column for F, and nothing for N.
        const char* control = p->pageStyle == 'S' ? "\f\r\n" : p->pageStyle == 'F' ? "1\r\n" : "";
        if (control[0] != '\0')
            p->tablesTxt.Write(vq, p->tablesPath, TextUtf8, TextUtf8, control,
                               static_cast<int>(std::strlen(control)));
    }
    p->tablesState = 1;
    return 0;
}

// Opens and checks the files in a fixed order, each step using what the one before has read. It
// returns 0 or -1 and does not undo anything on failure: the flags set after each open tell
// EndPrintPhase what to close, so that must run either way.
int StartPrintStage(HWND owner) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    const RunControl& rc = TheGlobal->Rcp;

    // 1. Flags and defaults.
    p->printStageOnly = 0;
    p->tableNamed = 1;
    p->contentsLines = 999;
    p->pageLength = 60;
    p->destination = 1;
    // The copy has to come before the row label width, which is read from it.
    std::memcpy(p->runSettings, TheGlobal->RunSettings, sizeof p->runSettings);
    p->rowLabelWidth = p->runSettings[SetfmtRLW];
    // Any letter other than F and N, a blank included, means style S.
    p->pageStyle = rc.carriageControl[0] == 'F' ? 'F' : rc.carriageControl[0] == 'N' ? 'N' : 'S';

    // 2. The column-heading work file.
    if (FLOPEN(TheGlobal, HeadingUnit, "", 0, UnitTemporary) == 0)
        p->headingUnitOpened = 1;

    // 3-4. Tables.txt and Index.txt.
    if (!rc.noTables)
        OpenTablesTxt(1);
    if (rc.index) {
        IndexFileName(owner, rc.outputBase, 0, p->indexPath, sizeof p->indexPath);
        FileDelete(p->indexPath);
        // Unlike Tables.txt, a failed index is counted as an error and printing goes on without
        // it; indexWanted is set only when the file exists.
        if (p->indexTxt.Create(vq, p->indexPath, TextUtf8, FILE_SHARE_READ) != 0) {
            RunMessageSystemError(owner, MsgFileWriteFailed, p->indexPath, MB_OK | MB_ICONWARNING);
            ++p->errors;
        } else {
            p->indexWanted = 1;
        }
    }

    // 6. The compiled code file and its header.
    if (OpenRunFile(vq, RunFileIcf, RunFileRead) != 0)
        return StartFailed(p);
    p->icfOpened = 1;
    std::snprintf(p->icfPath, sizeof p->icfPath, "%s", vq->runFilePath[RunFileIcf - 1]);
    HANDLE icf = vq->runFile[RunFileIcf - 1];
    unsigned char header[IcfHeaderBytes];
    if (!ReadAt(icf, 0, header, sizeof header))
        return ReadFailed(owner, p, p->icfPath);
    if (std::memcmp(header + 8, "CODE....", 8) != 0)
        return NotRunFile(owner, p, p->icfPath);
    // The values 0 and 1 let printing go ahead.
    if (I16(header + 256) > 1) {
        NoteEngineMessage(owner, EmCannotProceedCompilationFailed);
        return StartFailed(p);
    }

    // 7. Where the tables start.
    p->currentTable = rc.noPrintItf ? I16(header + 274) : 0;

    // 8. The last stage, and its code when it is a PRINT stage.
    const int stages = I16(header + 278);
    // A stage number outside the header's table gives position 0, which the check below reports as
    // a read failure instead of reading past the header.
    const int32_t stagePosition =
        stages >= 1 && stages <= 442 ? I32(header + 280 + 4 * (stages - 1)) : 0;
    unsigned char stage[StageHeaderBytes];
    if (stagePosition < 1 || !ReadAt(icf, stagePosition - 1, stage, sizeof stage))
        return ReadFailed(owner, p, p->icfPath);
    // Six bytes take in the zero after the word, so a longer name that begins with PRINT does not
    // match.
    if (std::memcmp(stage, "PRINT", 6) == 0) {
        if (rc.interactivePrint) {
            RunMessage(owner, MsgPrintStageIgnored, MB_OK | MB_ICONINFORMATION);
        } else {
            p->printStageCode = 1;
            // With no other stage the run has made no tables file itself, so one must be named.
            if (stages == 1) {
                if (ItfNameBlank())
                    return DiskFileError(owner, p, ".ITF (control stage)");
                p->printStageOnly = 1;
                RunLogLine(vq, LogStamp, "Using print stage");
            }
            const int32_t codeStart = I32(stage + 16);
            // The stored length is two words more than what is read. A value of 50 reads 48 words,
            // or 96 bytes, into a buffer of 49.
            const int32_t words = I32(stage + 48) - 2;
            try {
                p->code.assign(static_cast<size_t>(words > 0 ? words : 0) + 1, 0);
            } catch (const std::bad_alloc&) {
                RunMessageText(owner, MsgOutOfMemory, "print stage code buffer", MB_OK);
                return StartFailed(p);
            }
            // With no words to read, the buffer still has its one closing word and the file is not
            // touched.
            if (words > 0 && (codeStart < 1 || !ReadAt(icf, codeStart - 1, p->code.data(),
                                                       static_cast<DWORD>(words) * 2)))
                return ReadFailed(owner, p, p->icfPath);
            // The extra word is set after the read, so the code ends in 110 whatever the file
            // holds.
            p->code.back() = 110;
        }
    }

    // 9-10. The table directory.  A SHEETS or DECK stage at the end holds
    // no tables of its own: the tables are those of the last stage that has
    // any.
    p->tableCount = I16(stage + 104);
    int32_t directoryPosition = I32(stage + 24);
    // Walks back from the stage before the last. With four stages k starts at 3, whose position is
    // at offset 288, and the walk ends at the first stage with a table count above zero.
    for (int k = stages - 1; p->tableCount <= 0 && k >= 1; --k) {
        const int32_t at = I32(header + 280 + 4 * (k - 1));
        unsigned char earlier[StageHeaderBytes];
        if (at < 1 || !ReadAt(icf, at - 1, earlier, sizeof earlier))
            return ReadFailed(owner, p, p->icfPath);
        p->tableCount = I16(earlier + 104);
        directoryPosition = I32(earlier + 24);
    }
    if (p->tableCount <= 0) {
        NoteEngineMessage(owner, EmNoTablesSelectedVqScript);
        // Adds an error but leaves the severity alone, so this by itself does not make
        // RunPrintPhase abort the run.
        ++p->errors;
        return -1;
    }
    try {
        p->directory.assign(static_cast<size_t>(p->tableCount), TableEntry{});
    } catch (const std::bad_alloc&) {
        RunMessageText(owner, MsgOutOfMemory, "table directory buffer", MB_OK);
        return StartFailed(p);
    }
    // The entries are read straight into the vector, so TableEntry must keep the exact layout and
    // size it has in the file.
    if (directoryPosition < 1 || !ReadAt(icf, directoryPosition - 1, p->directory.data(),
                                         static_cast<DWORD>(p->tableCount) * sizeof(TableEntry)))
        return ReadFailed(owner, p, p->icfPath);

    // 11. The labels file, read through the work-file store.
    if (OpenRunFile(vq, RunFileIlf, RunFileRead) != 0)
        return StartFailed(p);
    const char* ilfPath = vq->runFilePath[RunFileIlf - 1];
    // The open handle is passed to the store under LabelsUnit. The flag follows only on success,
    // so EndPrintPhase closes no unit that was not attached.
    if (flattach(TheGlobal, LabelsUnit, ilfPath, vq->runFile[RunFileIlf - 1], UnitAttachedRead) !=
        0)
        return ReadFailed(owner, p, ilfPath);
    p->ilfAttached = 1;
    unsigned char labelsHeader[256];
    int next = 0;
    if (flgets(TheGlobal, LabelsUnit, 1, labelsHeader, sizeof labelsHeader, &next) != 0)
        return ReadFailed(owner, p, ilfPath);
    if (std::memcmp(labelsHeader + 8, "LABELS..", 8) != 0)
        return DiskFileError(owner, p, ilfPath);

    // 12-13. The tables file.
    if (p->printStageOnly) {
        if (OpenNamedItf(owner, p, vq) != 0)
            return -1;
    } else {
        if (OpenRunFile(vq, RunFileItf, RunFileRead) != 0)
            return StartFailed(p);
        // This handle is borrowed from the run files. itfOwned stays clear, and EndPrintPhase
        // forgets the handle without closing it.
        p->itf = vq->runFile[RunFileItf - 1];
        std::snprintf(p->itfPath, sizeof p->itfPath, "%s", vq->runFilePath[RunFileItf - 1]);
    }
    unsigned char itfHeader[ItfHeaderBytes];
    if (!ReadAt(p->itf, 0, itfHeader, sizeof itfHeader))
        return ReadFailed(owner, p, p->itfPath);
    if (std::memcmp(itfHeader, ItfMagic, 40) != 0)
        return NotRunFile(owner, p, p->itfPath);
    // The limit in the tables file can raise minShow but not lower it.
    const int32_t threshold = I32(itfHeader + 104);
    if (threshold > vq->minShow)
        vq->minShow = threshold;
    const int status = I16(itfHeader + 100);
    // Status 11 is accepted only together with a limit other than zero; status 1 needs none.
    if (status != 1 && !(status == 11 && threshold != 0))
        return DiskFileError(owner, p, ".ITF");
    // The tables file must have as many tables as the directory from the compiled code, since the
    // two are used side by side.
    if (I16(itfHeader + 102) != p->tableCount)
        return DiskFileError(owner, p, ".ITF (#)");

    // 14. A blank line and the column text store.
    for (int i = 0; i < LineColumns + 2; ++i) {
        p->line[i] = L' ';
        p->lineUnderline[i] = 0;
    }
    // Starts the column text store; the call with -2 in EndPrintPhase is its counterpart.
    if (PRGMX(-1, 0, nullptr) != 0)
        return StartFailed(p);
    return 0;
}

// Must cope with a start that stopped at any point, so handles and units are closed by their
// flags. It needs the COMPRI record, and RunPrintPhase calls it before letting that go.
void EndPrintPhase(HWND owner) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    // Comes first because Contents.txt is closed further down.
    WriteContents(p->pagePart, 2);
    if (p->tablesState != 0)
        OpenTablesTxt(2);
    if (p->tablesCsv.IsOpen()) {
        // The last argument is the byte count: four for the quoted word and two for the line end.
        // A changed text needs a changed count, as with the nine bytes of the XML closing tag.
        p->tablesCsv.Write(vq, "Tables.csv", TextAnsi, vq->textForm, "\"EN\"\r\n", 6);
        p->tablesCsv.Close(vq, "Tables.csv");
    }
    if (p->tablesXml.IsOpen()) {
        p->tablesXml.Write(vq, "Tables.xml", TextUtf8, TextUtf8, "</xtab>\r\n", 9);
        p->tablesXml.Close(vq, "Tables.xml");
    }
    p->contentsTxt.Close(vq, "Contents.txt");
    p->indexTxt.Close(vq, p->indexPath);
    p->indexWanted = 0;
    // The page count is carried over to the run's totals here, before the record that holds it is
    // freed.
    TheGlobal->Counts.TablePages += p->pagesWritten;
    if (p->columnTextUnitOpened) {
        flclose(TheGlobal, ColumnTextUnit);
        p->columnTextUnitOpened = 0;
    }
    PRGMX(-2, 0, nullptr);
    if (p->errors > 0)
        LogRunCount(owner, LogError, "Errors", p->errors);
    if (p->itfOwned) {
        FileClose(&p->itf);
        p->itfOwned = 0;
    }
    // Cleared for borrowed handles too, so the record keeps no handle past this point.
    p->itf = INVALID_HANDLE_VALUE;
    if (p->ilfAttached) {
        flclose(TheGlobal, LabelsUnit);
        p->ilfAttached = 0;
    }
    if (p->headingUnitOpened) {
        flclose(TheGlobal, HeadingUnit);
        p->headingUnitOpened = 0;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<TableEntry>().swap(p->directory);
    std::vector<int16_t>().swap(p->code);
}

// Owns the COMPRI record for the length of the phase. A start that fails is still followed by
// EndPrintPhase, while a run that was aborting on entry skips both. The result comes from the
// abort flag, not from the start, so a start that fails without setting it still returns 0.
int RunPrintPhase(HWND owner) {
    vqvars* vq = TheEngine();
    StampLine(vq, " print phase startup");
    std::unique_ptr<COMPRI> record(new (std::nothrow) COMPRI());
    if (!record) {
        NoteEngineMessageText(owner, EmNotEnoughRam, "COMPRI", 6);
        vq->abortFlag = AbortByError;
        return -1;
    }
    // Published before the start, because the functions of the phase reach the record through the
    // global state and not as an argument.
    TheGlobal->Run.Compri = record.get();
    if (vq->abortFlag == AbortNone) {
        if (StartPrintStage(owner) != 0) {
            if (record->severity >= 2)
                vq->abortFlag = AbortByError;
        } else if (vq->abortFlag == AbortNone) {
            PrintTables(owner);
        }
        EndPrintPhase(owner);
    }
    // Cleared before the record is freed, so that the global state does not point at released
    // memory.
    TheGlobal->Run.Compri = nullptr;
    record.reset();
    StampLine(vq, " print phase completed");
    RunStatus(owner, 1, "");
    RunStatus(owner, 2, "");
    return vq->abortFlag != AbortNone ? -1 : 0;
}
