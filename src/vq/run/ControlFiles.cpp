// ControlFiles: the end of the control step, which settles every file of
// the run before any phase starts.
#include <cstring>
#include <string>

#include "vq/run/ControlStage.h"
#include "vq/run/RunFileChoices.h"
#include "core/FileDialogs.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/CsvReaders.h"
#include "core/EngineCatalogues.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
// A keyword written in its NO form has state RcpGivenNo (-1), so it counts as given here too; only
// an entry left at RcpNotGiven (0) does not.
bool Given(const RcpEntry* buffer, int index) {
    return buffer[index].state != RcpNotGiven;
}

// WorkFilePath and FolderFilePath take the same arguments, so the flag picks the function and
// nothing else changes. The string is built from the returned length, not by looking for a
// terminator. The extension is passed without its dot, as in "icf".
std::string ScriptFile(const vqvars* vq, bool workFolder, const char* extension) {
    char field[4 * PathBufferSize];
    const int length = (workFolder ? WorkFilePath : FolderFilePath)(
        vq->scriptFolder, PathBufferSize, vq->scriptName, PathBufferSize, extension, field,
        sizeof field);
    return std::string(field, static_cast<size_t>(length));
}

int Fail(unsigned engineMessage, const std::string& path) {
    LogEngineMessageText(TheGlobal, engineMessage, path.c_str(), static_cast<int>(path.size()));
    return -1;
}

// The full path of a name taken from the script folder, for comparing
// names that may be written differently.
std::string FullPath(const char* name) {
    char joined[4 * PathBufferSize];
    const int length = FolderFilePath(TheEngine()->scriptFolder, PathBufferSize, name,
                                      static_cast<int>(std::strlen(name)), "", joined,
                                      sizeof joined);
    const std::string path(joined, static_cast<size_t>(length));
    char full[4 * PathBufferSize];
    // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small. In
    // both cases the joined path is returned as it stands, so callers still get a name to compare
    // or test.
    const DWORD got = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return got > 0 && got < sizeof full ? std::string(full) : path;
}

// Tells whether a punch file is also one of the run's input files, which must not be written to in
// the same run. Both sides go through FullPath and are compared without case, so two spellings of
// one path match. It reads the names in Rcp, so these must be settled first.
bool UsedAsInput(const char* name) {
    const RunControl& rc = TheGlobal->Rcp;
    const std::string output = FullPath(name);
    const auto same = [&](const char* input) {
        return input[0] != '\0' && lstrcmpiA(FullPath(input).c_str(), output.c_str()) == 0;
    };
    for (int i = 0; i < DataFileSlots; ++i)
        if (same(rc.dataFilesA[i]) || same(rc.dataFilesB[i]))
            return true;
    return same(rc.dataFileC) || same(rc.dataFileD);
}

// Echo of one stream: its names, or the list file and the rows it names.
void EchoStream(HWND owner, const char* label, const char (*files)[DataNameSize], short count,
                const int* rows, const char* text, int start) {
    // The sign of count selects the form: above zero it is the number of names in files, zero
    // echoes nothing, and below zero the first name is a list file whose rows name the data files.
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            EchoFileName(owner, label, files[i]);
        return;
    }
    if (count == 0 || rows == nullptr || text == nullptr)
        return;
    // The label's last character, its "=", is cut off so that the mark can go before it: "C(A)="
    // becomes "C(A)<listdata>=". A label must therefore not be empty.
    EchoFileName(owner, (std::string(label, std::strlen(label) - 1) + "<listdata>=").c_str(),
                 files[0]);
    // Each entry of rows is the offset of one row in text, and a negative entry ends the table.
    // Rows before start are left out.
    for (int row = start; rows[row] >= 0; ++row) {
        char field[DataNameSize] = "";
        int position = rows[row];
        CsvField(nullptr, text, &position, field, sizeof field);
        EchoFileName(owner, label, field);
    }
}

int DataFiles(HWND owner, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    RunControl& rc = TheGlobal->Rcp;
    // NOREAD skips only the input streams; the punch files below are settled either way.
    if (!rc.noRead) {
        if (vq->abortFlag != AbortNone)
            return -1;
        if (AskDataFileA(owner, buffer[RcpCardsA].value) != 0)
            return -1;
        // The echo takes the names from Rcp, not from the buffer, so it must follow the question
        // for the stream.
        EchoStream(owner, "C(A)=", rc.dataFilesA, rc.dataCountA, rc.listRowsA, rc.listTextA,
                   rc.listStartA);
        if (AskDataFileB(owner, buffer[RcpCardsB].value) != 0)
            return -1;
        EchoStream(owner, "C(B)=", rc.dataFilesB, rc.dataCountB, rc.listRowsB, rc.listTextB,
                   rc.listStartB);
        if (AskDataFileC(owner, buffer[RcpCardsC].value) != 0)
            return -1;
        EchoFileName(owner, "C(C)=", rc.dataFileC);
        if (AskDataFileD(owner, buffer[RcpCardsD].value) != 0)
            return -1;
        EchoFileName(owner, "C(D)=", rc.dataFileD);
    }
    for (int i = 0; i < PunchFileCount; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string name = buffer[RcpPunchA + i].value;
        // "<>" asks the user for the name. With "<>(NEW)" the question is put with PunchNew,
        // otherwise with PunchCreate; the answer then goes through the same suffix, length and
        // input checks as a name from the script.
        if (name.compare(0, 2, "<>") == 0) {
            const bool mustBeNew = _strnicmp(name.c_str() + 2, "(NEW)", 5) == 0;
            const std::string title = std::string("VQ - data file name - PUNCH (") + letter + ")";
            char chosen[SetupNameWidth + 1] = "";
            if (AskPunchFileName(owner, title.c_str(), mustBeNew ? PunchNew : PunchCreate,
                                 chosen, sizeof chosen) != 0)
                return -1;
            name = chosen;
        }
        // The suffix is five characters long, so "add.dat(ADD)" is cut from 12 to 7 characters.
        // The length must be above 5, so a bare "(ADD)" is not cut to nothing but stays a name.
        if (name.size() > 5 && _stricmp(name.c_str() + name.size() - 5, "(ADD)") == 0) {
            name.resize(name.size() - 5);
            rc.punchNew[i] = 0;
        } else if (name.size() > 5 && _stricmp(name.c_str() + name.size() - 5, "(NEW)") == 0) {
            name.resize(name.size() - 5);
            const std::string path = FullPath(name.c_str());
            if (FileExists(path.c_str()))
                return Fail(EmFileNameAlreadyUse, path);
        }
        // The length is tested after the suffix is gone, so "(ADD)" and "(NEW)" do not count
        // toward the limit.
        if (name.size() > SetupNameWidth) {
            RunMessageText(owner, MsgFaultyFileName, name.c_str(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        StringToField(name.c_str(), rc.punchFiles[i], SetupNameWidth);
        if (!name.empty() && UsedAsInput(name.c_str())) {
            RunMessageText(owner, MsgSameFileTwice, name.c_str(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (!name.empty())
            EchoFileName(owner, (std::string("P(") + letter + ")=").c_str(), name.c_str());
    }
    return 0;
}

int IdfNames(HWND owner, RcpEntry* buffer) {
    RunControl& rc = TheGlobal->Rcp;
    // Clears all slots first, so those past the last name hold blanks and no name from before.
    std::memset(rc.idfNames, ' ', sizeof rc.idfNames);
    std::string value = buffer[RcpIdf].value;
    if (!Given(buffer, RcpIdf) || value == "<>") {
        char chosen[SetupNameWidth + 1] = "";
        if (AskSetupFileName(owner, "VQ - internal data file name", SetupData, chosen,
                             sizeof chosen) != 0)
            return -1;
        value = chosen;
    }
    int count = 0;
    for (const std::string& name : SplitNameList(value)) {
        // Tested before the store, so a name too many never writes past the last slot. When both
        // faults apply, the message for too many names wins.
        if (count >= IdfNameSlots || name.size() > SetupNameWidth) {
            RunMessageText(owner, count >= IdfNameSlots ? MsgTooManyDataFiles : MsgFaultyFileName,
                           count >= IdfNameSlots ? "IDF= (16 names at most)" : name.c_str(),
                           MB_OK | MB_ICONWARNING);
            return -1;
        }
        StringToField(name.c_str(), rc.idfNames[count], SetupNameWidth);
        ++count;
        if (CheckSetupFileVQ(owner, SetupData, name.c_str()) != 0)
            return -1;
    }
    rc.idfCount = static_cast<short>(count);
    return 0;
}

int ItfName(HWND owner, RcpEntry* buffer) {
    RunControl& rc = TheGlobal->Rcp;
    std::string value = buffer[RcpItf].value;
    // A run that begins with the print section needs a tables file, so it asks when ITF is
    // missing. For other sections only "<>" asks, and an empty value returns before itfName is
    // written.
    if ((rc.firstSectionKind == SectionPrint && !Given(buffer, RcpItf)) || value == "<>") {
        char chosen[SetupNameWidth + 1] = "";
        if (AskSetupFileName(owner, "VQ - internal tables file name", SetupTables, chosen,
                             sizeof chosen) != 0)
            return -1;
        value = chosen;
    }
    if (value.empty())
        return 0;
    if (value.size() > SetupNameWidth) {
        RunMessageText(owner, MsgFaultyFileName, value.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (CheckSetupFileVQ(owner, SetupTables, value.c_str()) != 0)
        return -1;
    StringToField(value.c_str(), rc.itfName, SetupNameWidth);
    return 0;
}

int OutputBase(HWND owner, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    RunControl& rc = TheGlobal->Rcp;
    std::string name = buffer[RcpOutput].value;
    if (name == "<>") {
        constexpr char title[] = "VQ - output file name";
        if (vq->runMode > 0) {
            RunMessageText(owner, MsgBackgroundRequest, title, MB_OK | MB_ICONWARNING);
            return -1;
        }
        // The dialog takes the buffer's content as the starting name, so it must begin with a
        // terminator. Its 2001 bytes match nMaxFile below.
        std::string chosen(2001, '\0');
        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = "Output files (out)\0*.out\0";
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = chosen.data();
        dialog.nMaxFile = 2001;
        dialog.lpstrInitialDir = vq->scriptFolder;
        dialog.lpstrTitle = title;
        dialog.lpstrDefExt = "out";
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        bool save = true;
        for (;;) {
            DWORD error = 0;
            if (RunFileDialog(&dialog, save, &error))
                break;
            // On FNERR_INVALIDFILENAME the loop clears the name and tries once more with save
            // turned off. Testing save keeps this to one retry: a second such error falls through
            // to the message.
            if (error == FNERR_INVALIDFILENAME && save) {
                chosen[0] = '\0';
                save = false;
                continue;
            }
            // An error of 0 is what a cancelled dialog reports, so it ends the step without a
            // message.
            if (error != 0) {
                char caption[64];
                std::snprintf(caption, sizeof caption, "Hex error number %lx",
                              static_cast<unsigned long>(error));
                HostMessageBox(owner, "Output file name error", caption, MB_OK | MB_ICONWARNING);
            }
            return -1;
        }
        name = chosen.c_str();
    }
    if (name.empty()) {
        CopyBounded(rc.outputBase, sizeof rc.outputBase, TheGlobal->ScriptPath);
        return 0;
    }
    EchoFileName(owner, "OUTPUT=", name.c_str());
    char joined[4 * PathBufferSize];
    // A name of 2 * PathBufferSize or more is not joined at all. Its length is set to sizeof
    // joined, 4 * PathBufferSize, which the test below refuses with the same message as a joined
    // path that is too long.
    const int length =
        name.size() < 2 * PathBufferSize
            ? FolderFilePath(vq->scriptFolder, PathBufferSize, name.c_str(),
                             static_cast<int>(name.size()), "stp", joined, sizeof joined)
            : static_cast<int>(sizeof joined);
    if (length >= PathBufferSize) {
        // A cut base would name other files; the limit is named instead.
        RunMessageText(owner, MsgFaultyFileName, "OUTPUT= (260 characters at most)",
                       MB_OK | MB_ICONWARNING);
        return -1;
    }
    CopyBounded(rc.outputBase, sizeof rc.outputBase, std::string(joined, static_cast<size_t>(length)));
    return 0;
}
} // namespace

// Runs after the steps and the first section are settled, since stepCompile, stepExecute,
// stepPrint and firstSectionKind decide which checks apply. The first failure returns -1 and the
// later settings are not made.
int ApplyControlFiles(HWND owner, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    RunControl& rc = TheGlobal->Rcp;

    // 1. Run files an older version kept beside the script.
    if (rc.stepCompile)
        for (const char* extension : {"icf", "ilf"})
            DeleteFileA(ScriptFile(vq, false, extension).c_str());
    if (rc.stepExecute)
        for (const char* extension : {"idf", "itf"})
            DeleteFileA(ScriptFile(vq, false, extension).c_str());

    // 2-3. A phase skipped must have left the files the next one reads.
    if (rc.stepExecute && !rc.stepCompile) {
        const std::string icf = ScriptFile(vq, true, "icf");
        if (!FileExists(icf.c_str()))
            return Fail(EmCannotProceedCompilationFailed, icf);
    }
    // A run that starts with the print section is left out, because ItfName settles its tables
    // file.
    if (rc.stepPrint && !rc.stepExecute && rc.firstSectionKind != SectionPrint) {
        const std::string itf = ScriptFile(vq, true, "itf");
        if (!FileExists(itf.c_str()))
            return Fail(EmCannotProceedExecutionFailed, itf);
    }

    // 4. The run place.
    if (Given(buffer, RcpInteractive) || Given(buffer, RcpIntEd) || Given(buffer, RcpIntPrt) ||
        !Given(buffer, RcpRunPlace)) {
        buffer[RcpRunPlace].state = RcpGiven;
        CopyBounded(buffer[RcpRunPlace].value, RcpValueSize, "HERE");
    }

    // 5-7. Data and output data files, internal data and tables files.
    if (rc.stepExecute && rc.firstSectionKind == SectionData && DataFiles(owner, buffer) != 0)
        return -1;
    if (rc.firstSectionKind == SectionTables && IdfNames(owner, buffer) != 0)
        return -1;
    if (ItfName(owner, buffer) != 0)
        return -1;

    // 8. The output base.
    if (OutputBase(owner, buffer) != 0)
        return -1;

    // 9. NEWTAB: the tables file must be new.
    if (Given(buffer, RcpNewTab) && rc.stepPrint) {
        char tables[4 * PathBufferSize];
        // The tables name is built from outputBase, so this check has to follow OutputBase.
        TablesFileName(owner, rc.outputBase, vq->oldNames, tables, sizeof tables);
        if (FileExists(tables))
            return Fail(EmFileNameAlreadyUse, tables);
    }

    // 10. Printer control.
    const char* control = "STANDARD";
    // A faulty value is logged but does not stop the run: control stays at STANDARD.
    if (Given(buffer, RcpCc)) {
        const char* value = buffer[RcpCc].value;
        if (std::strcmp(value, "STANDARD") == 0 || std::strcmp(value, "FORTRAN") == 0 ||
            std::strcmp(value, "NONE") == 0)
            control = value;
        else
            LogEngineMessage(TheGlobal, EmFaultyPrinterControl);
    }
    StringToField(control, rc.carriageControl, sizeof rc.carriageControl);
    // Only STANDARD begins with S among the three accepted values, so the first letter is enough
    // to tell whether there is a choice to echo.
    if (control[0] != 'S')
        EchoFileName(owner, "CC=", control);

    // 11. Character set.
    vq->charSet = 1;
    if (Given(buffer, RcpCharSet)) {
        const char* value = buffer[RcpCharSet].value;
        if (std::strcmp(value, "DOUBLE") == 0) {
            vq->charSet = 2;
            RunLogLine(vq, LogDetail, "CHARSET=DOUBLE");
        } else if (std::strcmp(value, "SINGLE") != 0) {
            LogEngineMessageText(TheGlobal, EmFaultyCharacterSet, value,
                                 static_cast<int>(std::strlen(value)));
        }
    }
    return 0;
}
