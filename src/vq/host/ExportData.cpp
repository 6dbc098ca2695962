// ExportData: one export settled in an ExportJob.  It checks the run's
// internal files, settles the output name, builds the field list from the
// compiled variable records or from a DTV entry list, gives every field its
// column, calls the type's metadata writer, runs the data pass (measuring
// first when asked) and ends with the map file (and, for type 8, the DTV
// entry list).
#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/ExportVariable.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunFiles.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
constexpr int IcfHeaderBytes = 2048;
constexpr int StageHeaderBytes = 192;
// LayoutColumns warns above this number of columns but does not stop the export.
constexpr int MaxColumns = 350000;
// Indexed by value type or field kind, 0 to 10, so the order of the letters must follow those
// numbers. Both users test the range first. BuildFieldList looks for the letter F when it reads a
// list back.
constexpr char KindLetters[] = ".SMWIxxCIF?";

// Cancelled is kept apart from Failed so that ExportData can report a user's cancel to its caller
// as 0.
enum Outcome { Done = 0, Failed = -1, Cancelled = 1 };

struct TypeRow {
    int type;
    const char* suffix;
    const char* extension;
    const char* filter; // parts separated by '|'
    // For types with fixed columns this is just a starting value; LayoutColumns replaces it with
    // the length it has worked out.
    int lineLength;
    // 1: fields stand at fixed column positions. 0: fields are divided by the separator and
    // numbered in order.
    unsigned char fixedColumns;
};

// The export types: default suffix, extension, save-dialog filter, record
// length and column kind.
constexpr TypeRow TypeRows[] = {
    {ExportFixed80, " Fixed80", ".asc", "Output data (asc)|*.asc|", 350000, 1},
    {ExportFixed, " Fixed", ".asc", "Output data (asc)|*.asc|", 350000, 1},
    {ExportCsv, " CSV", ".csv", "Output data (csv)|*.csv|", 350000, 0},
    {ExportSpss, " SPSS", ".sps", "Output SPSS (sps)|*.sps|", 1000, 0},
    {ExportSas, " SAS", ".sas", "Output SAS (txt)|*.txt|", 512, 0},
    {ExportQuantum, " Quantum", ".run", "Output Quantum (asc)|*.asc|", 350000, 1},
    {ExportDtv, " DTV", ".dtv", "", 999999, 1},
    {ExportBalwent, " Balwent", ".krfx", "Output Brisel Balwent (krfx)|*.krfx|", 999999, 1},
    {ExportTavir, " TAVIR", ".kdf", "Output TAVIR Brisel (asc)|*.asc|", 350000, 1},
    {ExportSss, " SSS", ".sss", "Output triple-s file (asc)|*.asc|", 999999, 1},
    {ExportTsxe, " TSXE", ".xml", "Output triple-s file (asc)|*.asc|", 999999, 1},
};

const TypeRow* FindType(int type) {
    for (const TypeRow& row : TypeRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

// A variable record of the compiled code file as the export reads it.
struct VarRecord {
    char name[32];
    int32_t position; // 1-based ICF position of the record
    int32_t wordPosition;
    int16_t type, count, firstBit, bits;
};

VarRecord ReadVarRecord(const unsigned char* bytes, int32_t position) {
    ExportVariable e{};
    DecodeExportVariable(bytes, &e);
    VarRecord v{};
    // At most 31 bytes are taken and the last one is set to zero, so a name that fills its field
    // is still terminated.
    std::memcpy(v.name, e.name, 31);
    v.name[31] = '\0';
    v.position = position;
    v.wordPosition = e.wordPosition;
    v.type = e.type;
    v.count = e.count;
    v.firstBit = e.firstBit;
    v.bits = e.bits;
    return v;
}

int DefaultWidth(int type, int count, int before) {
    switch (type) {
    case ValueSingle:
    case ValueMulti:
        // The width is the number of digits in the highest code number: 9 codes need 1 column, 10
        // need 2 and 100 need 3.
        return count <= 9 ? 1 : count <= 99 ? 2 : count <= 999 ? 3 : count <= 9999 ? 4 : 5;
    case ValueReal:
        return 20;
    case ValueInteger:
        return 10;
    case ValueLong:
        return 15;
    case ValueText:
        return count;
    default:
        // An unknown type takes over the width of the variable before it; BuildFieldList starts
        // that chain at 1.
        return before;
    }
}

// Words the value of a variable takes in the expanded record, counted from
// its first word.
int32_t ValueWords(const VarRecord& v, bool wideText) {
    switch (v.type) {
    case ValueSingle:
        // The bits are rounded up to whole 16-bit words, counting the offset of the first bit.
        // With firstBit 14 and 4 bits this is (14 + 4 + 15) / 16 = 2, as the value runs over into
        // the next word.
        return (v.firstBit + std::max<int>(v.bits, 1) + 15) / 16;
    case ValueMulti:
        return (v.firstBit + std::max<int>(v.count, 0) + 15) / 16;
    case ValueReal:
    case ValueLong:
        return 4;
    case ValueInteger:
        return 2;
    case ValueText:
        // Room for one character more than count is included. A count of 5 takes 6 words as wide
        // text, and (5 + 2) / 2 = 3 words as single bytes.
        return wideText ? std::max<int>(v.count, 0) + 1 : (std::max<int>(v.count, 0) + 2) / 2;
    default:
        return 1;
    }
}

// One line of a DTV entry list, split at its commas.
struct DtvLine {
    std::string name;
    char kind = 0;
    int width = 0;
    // WriteDtvList puts the repeats of a multi variable or the decimals of a real one in this
    // place, and BuildFieldList reads it according to the variable's type.
    int repeats = 0; // or decimals
    int column = 0;
};

bool SplitDtvLine(const std::string& line, DtvLine* out) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        // Text after the last comma is not taken as a part. A valid line therefore needs a comma
        // after its seventh entry too, as WriteDtvList writes it.
        if (comma == std::string::npos)
            break;
        parts.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    // This also rejects blank lines, including the empty one between the two characters of each CR
    // LF pair.
    if (parts.size() < 7)
        return false;
    // Names are padded with blanks to 30 characters in the list and would not match a variable
    // name with the padding on.
    std::string name = parts[0];
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.empty())
        return false;
    out->name = name;
    const std::string kind = parts[3];
    const size_t letter = kind.find_first_not_of(' ');
    out->kind = letter == std::string::npos ? 0 : kind[letter];
    // atoi skips the blanks that pad the numbers and gives 0 for text that is no number. The
    // entries at index 1 and 2 are not used, since type and count come from the variable record.
    out->width = std::atoi(parts[4].c_str());
    out->repeats = std::atoi(parts[5].c_str());
    out->column = std::atoi(parts[6].c_str());
    return true;
}

std::string Upper(const std::string& text) {
    std::string s = text;
    if (!s.empty())
        CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

void LowerInPlace(char* text) {
    CharLowerA(text);
}

HANDLE RunHandle(vqvars* vq, int type) {
    return vq->runFile[type - 1];
}

int ReadFailure(HWND owner, vqvars* vq, int type) {
    // Must follow the failed read directly, because the message reports the system's last error.
    RunMessageSystemError(owner, MsgFileReadFailed, vq->runFilePath[type - 1],
                          MB_OK | MB_ICONWARNING);
    return Failed;
}

int Unusable(HWND owner, vqvars* vq, unsigned message) {
    RunMessageText(owner, message, vq->scriptPathAtStart, MB_OK | MB_ICONWARNING);
    return Failed;
}

// Steps 3 and 4: the compiled code's first stage and the IDF header.
int CheckRunFiles(HWND owner, vqvars* vq, ExportJob* job) {
    HANDLE icf = RunHandle(vq, RunFileIcf);
    if (!FileReadExactAt(icf, 0, job->icfHeader, IcfHeaderBytes).Ok())
        return ReadFailure(owner, vq, RunFileIcf);
    // Positions in the file are counted from 1, hence the 1 taken off for the file offset below.
    // Less than 1 means there is no stage to read.
    const int32_t stagePosition = GetI32(job->icfHeader + 280);
    if (stagePosition < 1)
        return Unusable(owner, vq, MsgInternalFilesNotUsable);
    if (!FileReadExactAt(icf, stagePosition - 1, job->stageHeader, StageHeaderBytes).Ok())
        return ReadFailure(owner, vq, RunFileIcf);
    // A DATA stage's second section holds the variables of the intermediate
    // data record, with word positions relative to that record.
    if (std::strncmp(reinterpret_cast<const char*>(job->stageHeader), "DATA", 4) == 0) {
        // fieldCount holds the number of variable records from here on. BuildFieldList replaces it
        // with the number of output fields, so it must not run twice on the same values.
        job->varPosition = GetI32(job->stageHeader + 44);
        job->fieldCount = GetI16(job->stageHeader + 112);
    } else {
        job->varPosition = GetI32(job->stageHeader + 20);
        job->fieldCount = GetI16(job->stageHeader + 102);
    }
    if (job->varPosition == 0 || job->fieldCount < 0)
        return Unusable(owner, vq, MsgInternalFilesNotUsable);

    unsigned char header[IdfHeaderBytes];
    if (!FileReadExactAt(RunHandle(vq, RunFileIdf), 0, header, IdfHeaderBytes).Ok())
        return ReadFailure(owner, vq, RunFileIdf);
    if (std::memcmp(header + 14, "IIDDFF..SSEERRIIEESS..AA..", 26) != 0)
        return Unusable(owner, vq, MsgInternalFilesNotUsable);
    // The version has to match exactly; the two tests differ just in the message the user gets.
    const int version = GetI16(header + 106);
    if (version > IdfFormatVersion)
        return Unusable(owner, vq, MsgIdfFromLaterVersion);
    if (version < IdfFormatVersion)
        return Unusable(owner, vq, MsgIdfFromEarlierVersion);
    const int status = GetI16(header + 100);
    // Status 1 is accepted for all types and status 11 for ExportBalwent alone, the type for which
    // RunExport skips the data pass and copies the run files.
    if (status != 1 && !(status == 11 && job->exportType == ExportBalwent))
        return Unusable(owner, vq, MsgInternalFilesNotUsable);
    job->idfRecords = GetI32(header + 112);
    job->idfRecordWords = GetI32(header + 120);
    if (job->idfRecords <= 0)
        return Unusable(owner, vq, MsgInternalFilesNoRecords);
    // The record length is bounded to 1 to 16,777,216 words before it is used. BuildFieldList
    // measures the position of each variable against it.
    if (job->idfRecordWords < 1 || job->idfRecordWords > 16 * 1024 * 1024)
        return Unusable(owner, vq, MsgInternalFilesNotUsable);
    job->idfVersion = version;
    return Done;
}

// A run file copied from its open handle, so that a temporary run file
// (TIDY) is not lost by closing it.
bool CopyOpenFile(HANDLE from, const std::string& to) {
    FileStatus status;
    HANDLE out = FileOpen(to.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(1 << 20);
    int64_t at = 0;
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        // Reading at explicit offsets starts at the beginning of the file wherever the shared
        // handle was last used.
        if (!FileReadAt(from, at, buffer.data(), static_cast<DWORD>(buffer.size()), &got).Ok()) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes marks the end of the file.
        if (got == 0)
            break;
        if (!FileWriteAll(out, buffer.data(), got).Ok()) {
            ok = false;
            break;
        }
        at += got;
    }
    FileClose(&out);
    return ok;
}

std::string WithoutExtension(const char* path) {
    std::string s = path;
    // A dot counts only after the last path separator: C:\a.b\list stays whole, while
    // C:\a\list.asc becomes C:\a\list.
    const size_t slash = s.find_last_of("\\/:");
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        s.resize(dot);
    return s;
}

bool SetPath(char* field, int size, const std::string& path, HWND owner) {
    // A path that does not fit is refused, not cut, and the field keeps its old contents. The size
    // includes the terminator, so a path of exactly that length is already too long.
    if (static_cast<int>(path.size()) >= size) {
        RunMessageText(owner, MsgFaultyFileName, path.c_str(), MB_OK | MB_ICONWARNING);
        return false;
    }
    CopyBounded(field, size, path);
    return true;
}

// The interactive save dialog of step 7 with its checks; Cancelled when
// the user gives up.
int AskOutputName(HWND owner, vqvars* vq, ExportJob* job, const TypeRow& row) {
    std::string filter = row.filter;
    // The dialog wants its filter parts ended by zero characters and the whole list by one more,
    // which is added below.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    filter += '\0';
    for (;;) {
        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = filter.c_str();
        // The dialog expects the default extension without its dot.
        dialog.lpstrDefExt = row.extension + 1;
        dialog.lpstrInitialDir = job->scriptFolder;
        // The field is both the proposed name and the answer, so when the loop comes round again
        // the dialog opens on the name settled last.
        dialog.lpstrFile = job->outputPath;
        dialog.nMaxFile = 259;
        // The dialog is not told to ask about overwriting, since that question is put further
        // down, once the extension is settled.
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        DWORD error = 0;
        // Error 0 is a plain cancel. Other numbers are shown to the user, but the export ends as
        // cancelled in both cases.
        if (!RunFileDialog(&dialog, true, &error)) {
            if (error != 0) {
                char caption[64];
                std::snprintf(caption, sizeof caption, "Hex error number %lx",
                              static_cast<unsigned long>(error));
                HostMessageBox(owner, "File name error", caption, MB_OK | MB_ICONWARNING);
            }
            return Cancelled;
        }
        // The chosen name takes the filter's first extension.
        const char* star = std::strchr(row.filter, '*');
        // With the filter part *.asc a typed name of results.dat becomes results.asc: its own
        // extension goes and the text between the star and the next bar is added.
        std::string chosen = WithoutExtension(job->outputPath);
        if (star != nullptr) {
            const char* end = std::strchr(star, '|');
            chosen += std::string(star + 1, end != nullptr ? end : star + std::strlen(star));
        }
        if (!SetPath(job->outputPath, sizeof job->outputPath, chosen, owner))
            continue;
        const std::string script = vq->scriptPathAtStart;
        // Compares everything but the last four characters of two paths of equal length, ignoring
        // case, so job.asc beside a script job.txt is a conflict. The test for more than 4
        // characters keeps the subtraction from wrapping round.
        if (chosen.size() == script.size() && chosen.size() > 4 &&
            _strnicmp(chosen.c_str(), script.c_str(), chosen.size() - 4) == 0) {
            RunMessageText(owner, MsgExportNameConflict, script.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        if (job->exportType == ExportBalwent) {
            // CopyRunFiles takes its base name from here, so the run files land beside the name
            // the user chose.
            CopyBounded(job->copyPath, sizeof job->copyPath, chosen);
            const std::string base = WithoutExtension(chosen.c_str());
            bool conflict = false;
            for (const char* extension : {".kdf", ".ktf"}) {
                if (FileExists((base + extension).c_str())) {
                    RunMessageText(owner, MsgExportNameConflict, (base + extension).c_str(),
                                   MB_OK | MB_ICONWARNING);
                    conflict = true;
                    break;
                }
            }
            if (conflict)
                continue;
        } else if (FileExists(chosen.c_str())) {
            RunMessageText(owner, MsgExportFileExists, chosen.c_str(), MB_OK | MB_ICONWARNING);
            // The No button is the default, and any answer but Yes opens the dialog again.
            if (RunMessageText(owner, MsgReplaceFileContents, chosen.c_str(),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                continue;
        }
        return Done;
    }
}

// Type 9: the run's three files beside the description.
int CopyRunFiles(HWND owner, vqvars* vq, ExportJob* job) {
    const std::string base = WithoutExtension(job->copyPath);
    // In the order of the run file types 1 to 3, since the loop picks an extension by type - 1.
    // The fourth run file, ITF, is not copied.
    const char* extensions[3] = {".icf", ".ilf", ".idf"};
    for (int type = RunFileIcf; type <= RunFileIdf; ++type) {
        const std::string target = base + extensions[type - 1];
        if (!CopyOpenFile(RunHandle(vq, type), target)) {
            RunMessageText(owner, MsgFileNotOpenedForWriting, target.c_str(),
                           MB_OK | MB_ICONWARNING);
            return Failed;
        }
    }
    return Done;
}

int CreateOutput(vqvars* vq, ExportJob* job, int textForm) {
    job->outputTextForm = textForm;
    // The count belongs to one file and starts again when the export goes on to its data file.
    job->outWritten = 0;
    return EngineCreateFile(vq, job->outputPath, textForm, FILE_SHARE_READ, &job->outputFile) == 0
               ? Done
               : Failed;
}

// Step 10.1's switch from the metadata file to the data file.
int SwitchToDataFile(vqvars* vq, ExportJob* job, const char* extension) {
    // Text still gathered belongs to the metadata file, so it must be written before the handle is
    // closed and the path changed.
    if (ExportOutFlush(job) != 0)
        return Failed;
    FileClose(&job->outputFile);
    const std::string path = WithoutExtension(job->outputPath) + extension;
    if (!SetPath(job->outputPath, sizeof job->outputPath, path, job->owner))
        return Failed;
    // The data file is opened as ANSI, even where the metadata file was in the run's own form.
    return CreateOutput(vq, job, TextAnsi);
}

int CallMetadataWriter(HWND owner, ExportJob* job) {
    switch (job->exportType) {
    case ExportQuantum:
        return ExportQuantumSpec(owner, job);
    case ExportBalwent:
    case ExportTavir:
        return ExportDescription(owner, job);
    case ExportSss:
    case ExportTsxe:
        return ExportTripleS(owner, job);
    default:
        // Types without a case of their own end here, among them CSV, SPSS, SAS and the two plain
        // fixed ones.
        return ExportSyntax(owner, job);
    }
}

int WriteHeaderLine(ExportJob* job) {
    std::string line;
    for (int i = 0; i < job->fieldCount; ++i) {
        if (i > 0)
            line += job->separator;
        line += '"';
        line += job->fields[i].name;
        line += '"';
    }
    line += "\r\n";
    return ExportOutText(job, job->labelTextForm, line.data(), static_cast<int>(line.size()));
}

// Step 10.3: spread fields beyond the slots found go.
void DropUnusedSlots(ExportJob* job) {
    // Needs the fields of one variable side by side in slot order, because the number found is
    // read from slot 1 and applied to the slots after it. With 5 slots and repeats 3 in the first,
    // slots 4 and 5 go. At least one slot stays.
    int kept = 0;
    int slotsFound = 1;
    for (int i = 0; i < job->fieldCount; ++i) {
        ExportField& f = job->fields[i];
        if (f.kind == KindSpread && f.slot <= 1)
            slotsFound = std::max(f.repeats, 1);
        if (f.kind == KindSpread && f.slot > slotsFound)
            continue;
        job->fields[kept++] = f;
    }
    // The last field of a split variable may have gone.
    for (int i = 0; i < kept; ++i) {
        ExportField& f = job->fields[i];
        if (f.kind != KindSpread || f.groupPosition == 0)
            continue;
        const bool nextSame =
            i + 1 < kept && f.varRecordPosition == job->fields[i + 1].varRecordPosition;
        // Group positions are 1 for the first field, 3 for middle ones and 2 for the last. When 1,
        // 3, 3, 3, 2 is cut to three fields, the last kept one turns from 3 into 2; a first field
        // left alone becomes 0, no longer a group.
        if (!nextSame)
            f.groupPosition = f.slot <= 1 ? 0 : 2;
    }
    // The records behind the kept ones still hold old copies, so they are cleared before the count
    // shrinks.
    std::memset(job->fields + kept, 0,
                sizeof(ExportField) * static_cast<size_t>(job->fieldCount - kept));
    job->fieldCount = kept;
}

int WriteMapFile(vqvars* vq, ExportJob* job) {
    std::string text = "\r\nfield name                            type location width repeats\r\n";
    char line[160];
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        if (job->fixedColumns && f.kind == KindSpread && f.slot > 1)
            continue;
        // The start column for fixed types, but the ordinal number of the field for delimited
        // ones.
        const int location = job->fixedColumns ? f.column : i + 1;
        const int width = f.kind == ValueMulti ? f.count : f.width;
        const char letter = f.kind >= 0 && f.kind <= 10 ? KindLetters[f.kind] : '?';
        int n = std::snprintf(line, sizeof line, "%5d %-30s     %c   %6d %6d", i + 1, f.name,
                              letter, location, width);
        if (job->fixedColumns && f.kind == KindSpread && n > 0 && n < static_cast<int>(sizeof line))
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %6d", f.repeats);
        // snprintf returns the length the text would have had, so it is limited to the 159
        // characters that line can hold.
        text.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
        text += "\r\n";
    }
    return EngineWriteText(vq, job->mapFile, job->mapPath, job->labelTextForm, job->mapTextForm,
                           text.data(), static_cast<int>(text.size())) == 0
               ? Done
               : Failed;
}

int WriteDtvList(ExportJob* job) {
    char line[96];
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        // Kept in step with BuildFieldList, which reads this entry back as repeats for a multi
        // variable and as decimals, stored in slot, for a real one.
        const int extra = f.valueType == ValueMulti  ? f.repeats
                          : f.valueType == ValueReal ? f.slot
                                                     : 0;
        const auto letter = [](int v) { return v >= 0 && v <= 10 ? KindLetters[v] : '?'; };
        // The name is cut at 30 characters. Even with four numbers of 11 characters the line comes
        // to 84, which fits the buffer of 96.
        const int n =
            std::snprintf(line, sizeof line, "%-30.30s,%c,%5d,%c,%5d,%5d,%5d,\r\n", f.name,
                          letter(f.valueType), f.count, letter(f.kind), f.width, extra, f.column);
        if (ExportOutText(job, job->labelTextForm, line, n) != 0)
            return Failed;
    }
    return Done;
}

int RunExport(HWND owner, vqvars* vq, ExportJob* job) {
    // All three files are opened first, because the checks and the field list read through their
    // handles.
    for (int type = RunFileIcf; type <= RunFileIdf; ++type)
        if (OpenRunFile(vq, type, RunFileRead) != 0)
            return Failed;
    if (int r = CheckRunFiles(owner, vq, job); r != Done)
        return r;

    const TypeRow* row = FindType(job->exportType);
    if (row == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "EXPORT type %d", job->exportType);
        RunMessageText(owner, MsgCommandFaulty, text, MB_OK | MB_ICONWARNING);
        return Failed;
    }
    job->lineLength = row->lineLength;
    // SPSS versions 1 and 2 get lines of 254 in place of the 1,000 in the table.
    if (job->exportType == ExportSpss && job->exportVersion <= 2)
        job->lineLength = 254;
    job->fixedColumns = row->fixedColumns;
    std::string extension = row->extension;
    if (job->exportType == ExportSss && job->exportVersion >= 3)
        extension = ".xml";
    std::string suffix = row->suffix;
    if (job->exportType == ExportBalwent && (job->editionCode == 72 || job->editionCode == 73))
        suffix = " Ambrel";

    // Step 6: the separator of delimited outputs.
    job->separator = ',';
    if (!job->fixedColumns) {
        const char local = ExportListSeparator();
        if (local != ',') {
            // Batch and background runs (modes 1 to 4) take the local separator without asking. In
            // modes 0 and -1 the user decides, and the comma stays unless the answer is Yes.
            if (vq->runMode > RunModeInteractive) {
                job->separator = local;
            } else {
                const char inserted[2] = {local, '\0'};
                if (RunMessageText(owner, MsgUseLocalSeparator, inserted,
                                   MB_YESNO | MB_ICONQUESTION) == IDYES)
                    job->separator = local;
            }
        }
    }

    // Step 7: the output name.
    if (job->exportType == ExportDtv) {
        // The entry list is itself the output here, so it goes to the job's DTV path and no name
        // is asked for.
        if (!SetPath(job->outputPath, sizeof job->outputPath, job->dtvPath, owner))
            return Failed;
    } else {
        const std::string base = WithoutExtension(TheGlobal->Rcp.outputBase) + suffix;
        if (!SetPath(job->outputPath, sizeof job->outputPath, base, owner))
            return Failed;
        // The default base for the copied run files. AskOutputName replaces it for Balwent when
        // the dialog is shown.
        CopyBounded(job->copyPath, sizeof job->copyPath, base);
        // A type that was given leaves nothing to ask, so the default name is used even in an
        // interactive run.
        if (vq->runMode <= RunModeInteractive && !job->typeGiven) {
            if (int r = AskOutputName(owner, vq, job, *row); r != Done)
                return r;
        }
        if (job->exportType == ExportBalwent && CopyRunFiles(owner, vq, job) != Done)
            return Failed;
        // The first file takes the metadata extension, whatever the dialog set. For Quantum the
        // dialog gives .asc, the file is created here as .run, and the switch to the data file
        // later brings .asc back.
        if (!SetPath(job->outputPath, sizeof job->outputPath,
                     WithoutExtension(job->outputPath) + extension, owner))
            return Failed;
    }

    // Step 8: the output file and the map file.
    const int type = job->exportType;
    const int textForm = type == ExportCsv || type == ExportBalwent || type == ExportTsxe ||
                                 (type == ExportSss && job->exportVersion >= 3)
                             ? job->runTextForm
                             : TextAnsi;
    // Settled before the output path changes to the data file, so the map is named after the first
    // output file.
    if (!SetPath(job->mapPath, sizeof job->mapPath, WithoutExtension(job->outputPath) + " Map.txt",
                 owner))
        return Failed;
    if (CreateOutput(vq, job, textForm) != Done)
        return Failed;
    // The map file is written in the form of its mark, whatever form the
    // data file takes once the metadata are written.
    job->mapTextForm = textForm;
    if (EngineCreateFile(vq, job->mapPath, textForm, FILE_SHARE_READ, &job->mapFile) != 0)
        return Failed;

    // Step 9: the fields.
    if (BuildFieldList(owner, job) != 0)
        return Failed;
    // With measuring on, the widths are not final yet, so the columns are laid out after the first
    // data pass instead.
    if (!job->measuring && LayoutColumns(owner, job) != 0)
        return Failed;

    // Step 10: measuring, then writing.
    for (;;) {
        // The loop runs at most twice. A measuring round skips the metadata, since widths and
        // field count may still change; the writing round then puts out metadata and data.
        if (!job->measuring) {
            if (CallMetadataWriter(owner, job) != 0)
                return Failed;
            if (type == ExportCsv && job->exportVersion == 2 && WriteHeaderLine(job) != 0)
                return Failed;
            if ((type == ExportSpss || type == ExportSas) &&
                SwitchToDataFile(vq, job, ".txt") != Done)
                return Failed;
            if ((type == ExportQuantum || type == ExportTavir || type == ExportSss ||
                 type == ExportTsxe) &&
                SwitchToDataFile(vq, job, ".asc") != Done)
                return Failed;
        }
        // Balwent needs no data records because its run files were already copied.
        if (type != ExportBalwent && ExportDataRecords(owner, job) != 0)
            return Failed;
        if (!job->measuring)
            break;
        // Unused slots must go before the layout, or they would be given columns of their own.
        DropUnusedSlots(job);
        if (LayoutColumns(owner, job) != 0)
            return Failed;
        // For the entry list the measured sizes are the result, so there is no writing round.
        if (type == ExportDtv)
            break;
        // Sends the loop into its second round, which writes.
        job->measuring = 0;
    }

    // Comes last because the map lists the final fields, columns and widths.
    if (WriteMapFile(vq, job) != Done)
        return Failed;
    if (type == ExportDtv && WriteDtvList(job) != Done)
        return Failed;
    // The final flush decides the outcome, since gathered text may still fail to reach the file.
    return ExportOutFlush(job) == 0 ? Done : Failed;
}

void FreeBlock(HGLOBAL* block) {
    // Empty handles are passed over and freed ones set to null, so the cleanup can name every
    // block however far the export got.
    if (*block != nullptr) {
        GlobalUnlock(*block);
        GlobalFree(*block);
        *block = nullptr;
    }
}
} // namespace

int ExportData(HWND owner, HGLOBAL handle, int type, int version, int measureFirst, int sizeMode) {
    vqvars* vq = TheEngine();
    ExportJob* job = handle != nullptr ? static_cast<ExportJob*>(GlobalLock(handle)) : nullptr;
    if (vq == nullptr || job == nullptr)
        return -1;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    job->exportType = type;
    job->exportVersion = version;
    job->sizeMode = sizeMode;
    job->measuring = measureFirst;
    // The cleanup tests both handles, so they must hold the invalid value before any step can
    // fail.
    job->mapFile = job->outputFile = INVALID_HANDLE_VALUE;
    job->outLength = 0;
    job->outFailed = 0;

    const int outcome = RunExport(owner, vq, job);
    // After a failed write nothing more is sent to the file.
    if (outcome != Done && job->outputFile != INVALID_HANDLE_VALUE && !job->outFailed)
        ExportOutFlush(job); // what was built so far stays

    if (job->outputFile != INVALID_HANDLE_VALUE)
        FileClose(&job->outputFile);
    if (job->mapFile != INVALID_HANDLE_VALUE)
        FileClose(&job->mapFile);
    job->outputFile = job->mapFile = INVALID_HANDLE_VALUE;
    FreeBlock(&job->fieldBlock);
    FreeBlock(&job->previousBlock);
    FreeBlock(&job->inputBlock);
    FreeBlock(&job->expandedBlock);
    FreeBlock(&job->outputLineBlock);
    FreeBlock(&job->outBlock);
    FreeBlock(&job->nameIndexBlock);
    // The job outlives the export, so the pointers into the freed blocks are cleared as well.
    job->fields = nullptr;
    job->previousRecord = job->inputWords = job->expandedRecord = nullptr;
    job->outputLine = nullptr;
    job->out = nullptr;
    GlobalUnlock(handle);
    SetCursor(cursor);
    // A cancelled export gives 0, like a finished one.
    return outcome == Failed ? -1 : 0;
}

int BuildFieldList(HWND owner, ExportJob* job) {
    vqvars* vq = TheEngine();
    // A measuring run starts from all variable records, so the entry list is not read then even if
    // the size mode asks for it.
    const bool dtvMode = !job->measuring && job->sizeMode >= SizesFromDtv;
    std::vector<DtvLine> dtvLines;
    if (dtvMode) {
        char* text = nullptr;
        const int length = EngineReadTextFile(vq, job->dtvPath, TextAnsi, &text);
        // An empty list is treated like one that could not be read. The result 1 stands for
        // failure here, and the caller tests for anything but 0.
        if (length <= 0) {
            FreeBlock(nullptr, &text);
            RunMessageText(owner, MsgFileNotOpened, job->dtvPath, MB_OK | MB_ICONWARNING);
            return 1;
        }
        std::string line;
        // Runs one step past the end and treats that as a line end, so a last line without a line
        // break is still taken.
        for (int i = 0; i <= length; ++i) {
            const char c = i < length ? text[i] : '\n';
            if (c == '\r' || c == '\n') {
                DtvLine parsed;
                if (SplitDtvLine(line, &parsed))
                    dtvLines.push_back(parsed);
                line.clear();
            } else {
                line += c;
            }
        }
        FreeBlock(nullptr, &text);
    }

    // The variable records, read in one go.
    const int variables = job->fieldCount;
    // fieldCount still means the number of variable records at this point, which sizes the buffer
    // for a single read.
    std::vector<unsigned char> bytes(static_cast<size_t>(variables) * ExportVariableBytes);
    std::vector<VarRecord> records;
    records.reserve(static_cast<size_t>(std::max(variables, 0)));
    if (variables > 0) {
        if (!FileReadExactAt(RunHandle(vq, RunFileIcf), job->varPosition - 1, bytes.data(),
                             static_cast<DWORD>(bytes.size()))
                 .Ok()) {
            ReadFailure(owner, vq, RunFileIcf);
            return 1;
        }
    }
    for (int i = 0; i < variables; ++i) {
        VarRecord v = ReadVarRecord(bytes.data() + static_cast<size_t>(i) * ExportVariableBytes,
                                    job->varPosition + i * ExportVariableBytes);
        // A value outside the record would be read from beyond it.
        if (v.wordPosition < 1 ||
            static_cast<int64_t>(v.wordPosition) - 1 + ValueWords(v, vq->unicodeText != 0) >
                job->idfRecordWords) {
            // The sum above is made in 64 bits so that a large position cannot overflow. For
            // example, 4 words from position 10 end at 9 + 4 = 13 and are refused in a record of
            // 12 words. One such variable stops the whole export.
            RunMessageText(owner, MsgInternalFilesNotUsable, vq->scriptPathAtStart,
                           MB_OK | MB_ICONWARNING);
            return 1;
        }
        records.push_back(v);
    }

    // The source: every record in directory order, or the DTV lines looked
    // up by name through a sorted index.
    struct Source {
        const VarRecord* v;
        const DtvLine* line;
    };
    // Sources point into records and dtvLines, so neither vector may grow once this one is being
    // filled.
    std::vector<Source> sources;
    sources.reserve(dtvMode ? dtvLines.size() : records.size());
    if (dtvMode) {
        // Upper-case names make the lookup independent of case. Among equal names the pairs sort
        // by number, so the search finds the earliest variable.
        std::vector<std::pair<std::string, int>> index;
        for (int i = 0; i < variables; ++i)
            index.emplace_back(Upper(records[static_cast<size_t>(i)].name), i);
        std::sort(index.begin(), index.end());
        for (DtvLine& line : dtvLines) {
            if (job->lowerCaseNames) {
                std::vector<char> lower(line.name.begin(), line.name.end());
                lower.push_back('\0');
                LowerInPlace(lower.data());
                line.name = lower.data();
            }
            const std::string key = Upper(line.name);
            const auto found = std::lower_bound(index.begin(), index.end(), key,
                                                [](const std::pair<std::string, int>& a,
                                                   const std::string& k) { return a.first < k; });
            // Names without a variable in this run are skipped silently. The fields follow the
            // order of the list, and a name listed twice gives its fields twice.
            if (found == index.end() || found->first != key)
                continue;
            sources.push_back({&records[static_cast<size_t>(found->second)], &line});
        }
    } else {
        for (const VarRecord& v : records)
            sources.push_back({&v, nullptr});
    }

    const bool delimited = !job->fixedColumns;
    // The first pass counts the fields to size the block and the second fills them. Whatever
    // decides n or skips a source must act the same in both, or the second pass would write beyond
    // the block.
    for (int pass = 1; pass <= 2; ++pass) {
        job->renameCount = 0;
        int made = 0;
        int previousWidth = 1;
        for (const Source& source : sources) {
            const VarRecord& v = *source.v;
            if (v.type == ValueText && v.count < 0)
                continue;
            job->varType = v.type;
            job->varCount = v.count;
            int width = source.line != nullptr ? source.line->width
                                               : DefaultWidth(v.type, v.count, previousWidth);
            if (source.line == nullptr && v.type == ValueText && delimited)
                width += 2;
            previousWidth = width;
            int n = 1;
            const bool dtvSpread = source.line != nullptr && source.line->kind == 'F';
            // In delimited outputs a multi variable is split into several fields unless one column
            // was chosen. With 12 codes n is 12; an F line takes the list's repeats instead. In
            // fixed outputs n stays 1 and one field covers the variable.
            if (v.type == ValueMulti && !job->oneColumn && delimited)
                n = dtvSpread ? std::max(source.line->repeats, 1) : std::max<int>(v.count, 1);
            if (pass == 1) {
                made += n;
                continue;
            }
            CopyBounded(job->currentName, sizeof job->currentName,
                        source.line != nullptr ? source.line->name : std::string(v.name));
            if (job->lowerCaseNames)
                LowerInPlace(job->currentName);
            // Must run before the loop below, which copies currentName into every field of the
            // variable.
            LegalName(owner, job);
            for (int i = 1; i <= n; ++i) {
                ExportField& f = job->fields[made++];
                std::memset(&f, 0, sizeof f);
                CopyBounded(f.baseName, sizeof f.baseName, job->currentName);
                if (v.type == ValueMulti && delimited && n > 1)
                    std::snprintf(f.name, sizeof f.name, "%s_%d", job->currentName, i);
                else
                    CopyBounded(f.name, sizeof f.name, job->currentName);
                f.varRecordPosition = v.position;
                f.wordPosition = v.wordPosition;
                f.firstBit = v.firstBit;
                f.bitCount = v.type == ValueMulti ? v.count : v.bits;
                f.count = v.count;
                f.valueType = f.kind = v.type;
                f.width = width;
                if (v.type == ValueMulti) {
                    // Three fields get the positions 1, 3, 2 and two fields 1, 2; an unsplit
                    // variable keeps 0. DropUnusedSlots repairs these marks when slots go.
                    if (n > 1)
                        f.groupPosition = i == 1 ? 1 : i == n ? 2 : 3;
                    // An entry line decides by itself whether the field is spread; the job's
                    // spread option applies only without one.
                    if (source.line != nullptr) {
                        if (dtvSpread) {
                            f.kind = KindSpread;
                            f.repeats = std::max(source.line->repeats, 1);
                        }
                    } else if (job->spread) {
                        f.kind = KindSpread;
                    }
                    // A split field, or a variable with a single code, stands for slot i, and
                    // unless spread its count is 1. An unsplit variable with two or more codes is
                    // marked as whole, and LayoutColumns gives it room for all of them.
                    if (n > 1 || v.count < 2) {
                        f.slot = i;
                        if (f.kind != KindSpread)
                            f.count = 1;
                    } else {
                        f.wholeVariable = 1;
                    }
                    if (job->measuring)
                        f.repeats = 1;
                } else if (v.type == ValueReal) {
                    // For real values slot holds the number of decimals, 4 when no list gives it.
                    f.slot = source.line != nullptr ? source.line->repeats : 4;
                }
                // When measuring, numbers start from width 1 instead of the default 20, 10 or 15.
                if (job->measuring &&
                    (v.type == ValueReal || v.type == ValueInteger || v.type == ValueLong))
                    f.width = 1;
                // Columns from the list are used for fixed outputs; in delimited ones the position
                // follows from the order.
                if (job->sizeMode == ColumnsFromDtv && source.line != nullptr && job->fixedColumns)
                    f.column = source.line->column + (f.slot > 0 ? (i - 1) * f.width : 0);
            }
        }
        if (pass == 1) {
            // One record more than needed keeps the size above zero even when no field was made,
            // so null means that memory ran out.
            job->fieldBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                          sizeof(ExportField) * (static_cast<size_t>(made) + 1));
            job->fields = job->fieldBlock != nullptr
                              ? static_cast<ExportField*>(GlobalLock(job->fieldBlock))
                              : nullptr;
            if (job->fields == nullptr) {
                RunMessage(owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
                return 1;
            }
        } else {
            // From here on fieldCount is the number of output fields, no longer of variable
            // records.
            job->fieldCount = made;
        }
    }
    return 0;
}

int LayoutColumns(HWND owner, ExportJob* job) {
    // Columns count from 1. For the 80-column type each card takes 100 positions, so 108 is column
    // 8 of the first card.
    int64_t next = job->exportType == ExportFixed80 ? 108 : 1;
    const bool delimited = !job->fixedColumns;
    for (int i = 0; i < job->fieldCount; ++i) {
        ExportField& f = job->fields[i];
        // With measuring still set, delimited fields go through the width sums below as well, so
        // the check of the record length at the end covers them.
        if (delimited && !job->measuring) {
            f.column = i + 1;
            continue;
        }
        const int64_t size = f.kind == ValueMulti ? f.count
                             : f.kind == KindSpread
                                 ? static_cast<int64_t>(f.width) * std::max(f.repeats, 1)
                                 : f.width;
        // A column given by the list stays, and next moves behind it only if that is further on,
        // so fields without a column follow the furthest one.
        if (f.column > 0 && job->sizeMode == ColumnsFromDtv) {
            next = std::max<int64_t>(next, f.column + size);
            continue;
        }
        // At next 178 a field of 3 ends in column 3 + 78 - 1 = 80 and fits, while one of 4 would
        // end in 81 and moves to the next card.
        if (job->exportType == ExportFixed80 && size + next % 100 - 1 > 80) {
            // No card holds a field wider than columns 8 to 80: it is
            // refused rather than cut.
            if (size > 73) {
                // The limit is 80 - 8 + 1 = 73 columns, and the message names the field that broke
                // it.
                RunMessageText(owner, MsgOutputRecordTooLong, f.name, MB_OK | MB_ICONWARNING);
                return -1;
            }
            // From 178 this gives 100 + 108 = 208, column 8 of the following card.
            next = next / 100 * 100 + 108;
        }
        f.column = static_cast<int>(std::min<int64_t>(next, INT32_MAX));
        if (f.wholeVariable && f.kind == KindSpread) {
            if (f.repeats < 1)
                f.repeats = 1;
            next += static_cast<int64_t>(f.repeats) * f.width;
        } else if (f.wholeVariable) {
            // An unsplit multi variable takes one column for each of its codes.
            next += f.count;
        } else if (f.kind == ValueMulti) {
            next += 1;
        } else {
            next += f.width;
        }
    }
    // A warning only: the layout is kept and the export goes on. Balwent is exempt.
    if (next > MaxColumns && job->exportType != ExportBalwent)
        RunMessage(owner, MsgOutputRecordTooLong, MB_OK | MB_ICONWARNING);
    if (job->fixedColumns) {
        // next stands behind the last field, so the length is one less. It is held 200 below the
        // integer limit to leave room for later additions.
        job->lineLength = static_cast<int>(std::min<int64_t>(next - 1, INT32_MAX - 200));
        // Rounds up to whole cards: with next at 181 this is 180 / 100 * 100 + 100 = 200, the end
        // of the first card's positions 101 to 200.
        if (job->exportType == ExportFixed80)
            job->lineLength = static_cast<int>((next - 1) / 100 * 100 + 100);
    }
    return 0;
}
