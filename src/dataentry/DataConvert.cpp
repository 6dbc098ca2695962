/*
 * Copies raw data records from one file type to another, or only lists the first ones as a
 * preview. CopyData drives both: it reads a record as punch codes or characters, drops it if
 * empty, writes it in pieces of the output width, and lists it until the preview is full. Settings
 * carry the work between the steps: limited column counts, the punch buffer, the preview lines and
 * the counters. Output goes to a marked file beside the target, and CopyFinish moves it into place
 * after the last record. The remaining functions serve the dialog's type lists, file names and
 * filters.
 */
#include "dataentry/DataConvert.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "dataentry/DataFileType.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RawData.h"
#include "resources/Zrpa.h"

namespace {
// One row of the type lists. The row order is the position in the combo boxes, and no row may have
// type 0, which ConvertTypeAt returns for "no such position".
struct ConvertType {
    int Type;
    const char* Label;
};
constexpr ConvertType ConvertTypes[] = {
#define TAVIR_CONVERT_TYPE_ROW(type, label) {type, label},
    TAVIR_CONVERT_TYPES(TAVIR_CONVERT_TYPE_ROW)
#undef TAVIR_CONVERT_TYPE_ROW
};
constexpr int ConvertTypeCount = static_cast<int>(sizeof ConvertTypes / sizeof ConvertTypes[0]);

constexpr const char* InputFilter =
    "Column binary (cba)|*.cba|ASCII 80 (asc)|*.asc|Column binary (other)|*.cbi;*.cbe;*.cbu;"
    "*.cbj;*.cbt;*.cbc;*.cbd;*.cbr;*.cbg;*.csi;*.csu;*.csj;*.csa;*.cst;*.csg|Unknown type "
    "(*)|*.*|";
constexpr const char* NewFileMark =
    "~"; // the new output is written beside its target under this mark

constexpr UINT Information = MB_OK | MB_ICONINFORMATION;

// The file dialogs' filter form: every "|" a terminator.
std::string FilterText(const std::string& piped) {
    // The filter needs an empty string at its end: the text's last "|" closes the last pattern and
    // the terminator added here closes the whole list. The result has terminators inside, so it
    // must stay a std::string with its length.
    std::string filter = piped;
    std::replace(filter.begin(), filter.end(), '|', '\0');
    filter += '\0';
    return filter;
}

// Compares without case. An empty extension matches nothing; without that test it would match any
// path.
bool SameTail(const char* path, const char* extension) {
    const size_t length = std::strlen(path), tail = std::strlen(extension);
    return tail > 0 && length >= tail && lstrcmpiA(path + length - tail, extension) == 0;
}

// ---- Preview list ------------------------------------------------------------------

void PreviewClear(HWND dialog, DataConvertSettings* settings) {
    settings->Preview.clear();
    if (dialog != nullptr)
        SendDlgItemMessageA(dialog, IDDX_DATALOOK, LB_RESETCONTENT, 0, 0);
}

void PreviewAdd(HWND dialog, DataConvertSettings* settings, const char* line) {
    settings->Preview.emplace_back(line);
    if (dialog != nullptr)
        SendDlgItemMessageA(dialog, IDDX_DATALOOK, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
}

// ---- Copy ----------------------------------------------------------------------------

// Writes one input record as output records of the output columns: with
// "Multi per input" one per piece until the input columns are used up,
// otherwise the first piece only.  A short last piece is padded with empty
// columns, so that fixed records keep their length.
int RecordWrite(HWND dialog, DataConvertSettings* settings, RawDataUnit* output) {
    // With 200 input and 80 output columns the pieces start at 0, 80 and 160. The last would end
    // at 240, so columns 200 to 239 are zeroed first. That writes past the input columns, which is
    // why CopyData makes the buffer one output record longer than the widest input.
    uint16_t* codes = settings->Punches.data();
    const int in = settings->InputColumns, out = settings->OutputColumns;
    for (int start = 0; start < in; start += out) {
        if (start + out > in)
            std::fill(codes + in, codes + start + out, 0);
        if (udwrite(dialog, TheGlobal, output, codes + start, out) != 0)
            return -1;
        if (!settings->MultiPerInput)
            break;
    }
    return 0;
}

// The same for an input record of characters (the first `count` of the
// input columns, the rest empty): the character types copy without punch
// codes in between.
int CharacterRecordWrite(HWND dialog, DataConvertSettings* settings, RawDataUnit* output,
                         const char* characters, int count) {
    const int in = settings->InputColumns, out = settings->OutputColumns;
    for (int start = 0; start < in; start += out) {
        // The characters really present in this piece. For 100 characters, 200 input and 80 output
        // columns the three pieces get 80, 20 and 0; the writer is still told the full width of
        // 80.
        const int given = std::clamp(count - start, 0, out);
        if (RawWriteCharacters(dialog, TheGlobal, output, characters + start, given, out) != 0)
            return -1;
        if (!settings->MultiPerInput)
            break;
    }
    return 0;
}

// Owns both files during a copy, so that an early return from CopyData cleans up. An output still
// open here counts as unfinished: it is closed first, then deleted, and the target file stays as
// it was.
struct CopyUnits {
    RawDataUnit Input;
    RawDataUnit Output;
    std::string NewPath; // the output while it is being written
    ~CopyUnits() {
        RawUnitClose(nullptr, &Input);
        if (Output.File != INVALID_HANDLE_VALUE) {
            RawUnitClose(nullptr, &Output);
            FileDelete(NewPath.c_str());
        }
    }
};

// The new file must be closed before it can take the target's name, and a failed close keeps it
// from replacing the target at all. Either failure deletes the new file.
int CopyFinish(HWND dialog, DataConvertSettings* settings, CopyUnits* units) {
    const int closed = RawUnitClose(dialog, &units->Output);
    if (closed != 0 || !FileReplace(units->NewPath.c_str(), settings->OutputPath).Ok()) {
        if (closed == 0)
            ShowMessageSystemError(dialog, MsgFileWriteFailed, settings->OutputPath,
                                   MB_OK | MB_ICONWARNING);
        FileDelete(units->NewPath.c_str());
        return -1;
    }
    if (settings->RecordsDropped > 0)
        ShowMessageNumber(dialog, MsgCopyBlankIgnored, settings->RecordsDropped, Information);
    ShowMessageNumber(dialog, MsgCopyRecordsWritten, settings->RecordsWritten, Information);
    ShowMessageText(dialog, MsgCopyWritten, settings->OutputPath, Information);
    return 0;
}
} // namespace

// The -1 for an unlisted type is also the value with which CB_SETCURSEL clears a combo box's
// selection.
int ConvertTypePosition(int type) {
    for (int i = 0; i < ConvertTypeCount; ++i)
        if (ConvertTypes[i].Type == type)
            return i;
    return -1;
}

// A position out of range gives 0, including the -1 of a combo box without a selection.
// TypeListFill uses that 0 as the end of the table.
int ConvertTypeAt(int position) {
    return position >= 0 && position < ConvertTypeCount ? ConvertTypes[position].Type : 0;
}

const char* ConvertTypeLabel(int type) {
    const int position = ConvertTypePosition(type);
    return position >= 0 ? ConvertTypes[position].Label : "";
}

// Takes 64 bits so that a huge typed number is limited before it is narrowed to int. Zero and
// negative counts become 80, while 11 stays 11.
int ConvertColumnsLimited(int64_t columns) {
    if (columns <= 10)
        return 80;
    return static_cast<int>(std::min<int64_t>(columns, RawMaxColumns));
}

// The preview and the counters are reset before any check, so a refused run leaves an empty
// preview and not that of the run before.
int CopyData(HWND dialog, int copy, DataConvertSettings* settings) {
    PreviewClear(dialog, settings);
    settings->RecordsRead = settings->RecordsDropped = settings->RecordsWritten = 0;
    if (settings->InputPath[0] == '\0' || settings->InputType == 0)
        return -1;
    // A CSV line is left as text for its reader and gives no columns, so a
    // CSV file has no records to copy (it would come out as empty records).
    if (settings->InputType == 4) {
        ShowMessageText(dialog, MsgInternalError, "CopyData", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The limited counts are stored back because the record writers take their widths from the
    // settings, and these must agree with the buffer sized below.
    const int in = ConvertColumnsLimited(settings->InputColumns);
    const int out = ConvertColumnsLimited(settings->OutputColumns);
    settings->InputColumns = in;
    settings->OutputColumns = out;
    CopyUnits units;
    try {
        // Room for the input record and the padding of its last output piece.
        settings->Punches.assign(static_cast<size_t>(RawMaxColumns) + out, 0);
    } catch (const std::bad_alloc&) {
        ShowMessageText(dialog, MsgOutOfMemory, "CopyData", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (RawUnitOpenRead(dialog, &units.Input, settings->InputPath, settings->InputType,
                        RawBlockSize) != 0)
        return -1;
    if (copy) {
        units.NewPath = std::string(settings->OutputPath) + NewFileMark;
        if (RawUnitCreate(dialog, &units.Output, units.NewPath.c_str(), settings->OutputType) != 0)
            return -1;
    }

    uint16_t* codes = settings->Punches.data();
    char text[ConvertPreviewColumns + 1];
    // Never more than the 100 columns that text has room for, nor more than the record has.
    const int shown = std::min(in, ConvertPreviewColumns);
    bool listing = true;
    int64_t emptySeen = 0;
    // These two types are read as characters; the others are read as punch codes.
    const bool characters = settings->InputType == 3 || settings->InputType == 15;
    const char* record = nullptr;
    int count = 0;
    // Once the preview is full, records of characters go through the raw
    // data layer's block copy when it can write the output type.
    const bool blockCopy = copy && characters && settings->Padding <= 0 &&
                           RawCharacterCopyFits(settings->InputType, settings->OutputType, out);
    for (;;) {
        // Takes over all the records that are left. Its counts are added to those of the records
        // already copied one by one, and the checks after the loop still apply.
        if (blockCopy && !listing) {
            RawCharacterCopy rest;
            rest.InputColumns = in;
            rest.OutputColumns = out;
            rest.MultiPerInput = settings->MultiPerInput;
            rest.BlankLinesOk = settings->BlankLinesOk;
            const int copied = RawCopyCharacters(dialog, &units.Input, &units.Output, &rest);
            settings->RecordsRead += rest.RecordsRead;
            settings->RecordsDropped += rest.RecordsDropped;
            if (copied != 0)
                return -1;
            break;
        }
        if (characters) {
            count = RawReadCharacters(dialog, &units.Input, in, &record);
            if (count < 0)
                break;
            // Punch codes are needed here only for the preview. Columns after a short record are
            // cleared, or they would show the record before: after 80 characters, one of 30 needs
            // columns 30 to 79 zeroed.
            if (listing) {
                CharsToPunches(record, std::min(count, shown), codes);
                std::fill(codes + std::min(count, shown), codes + shown, 0);
            }
        } else if (udread(dialog, TheGlobal, &units.Input, codes, in) != 0) {
            break;
        }
        ++settings->RecordsRead;
        // The padding follows dropped records too, so it is skipped before the empty test;
        // otherwise the next read would begin inside it.
        if (settings->Padding > 0) {
            const char* skipped = nullptr;
            ReadRawBlock(dialog, &units.Input, settings->Padding, &skipped);
        }
        // The input unit only counts empty records, so a count that has moved since the last
        // record marks this one as empty. The remembered count is updated before the record can be
        // dropped.
        const bool empty = units.Input.RecordsEmpty != emptySeen;
        emptySeen = units.Input.RecordsEmpty;
        // A dropped record is neither written nor listed, and takes none of the preview's places.
        if (empty && !settings->BlankLinesOk) {
            ++settings->RecordsDropped;
            continue;
        }
        if (copy) {
            const int written =
                characters ? CharacterRecordWrite(dialog, settings, &units.Output, record, count)
                           : RecordWrite(dialog, settings, &units.Output);
            if (written != 0)
                return -1;
        }
        if (listing) {
            PunchesToTrimmedText(TheGlobal, codes, shown, text);
            PreviewAdd(dialog, settings, text);
            // A preview stops here; a copy goes on without listing every record.
            if (static_cast<int>(settings->Preview.size()) >= ConvertPreviewRecords) {
                PreviewAdd(dialog, settings, "{...}");
                listing = false;
                if (!copy)
                    break;
            }
        }
    }
    // The loop ends in the same way at the end of the data and on a stopped read. This return
    // leaves the output open, so CopyUnits discards it.
    if (units.Input.Stopped)
        return -1;
    if (listing || copy)
        PreviewAdd(dialog, settings, "{end}");
    if (copy) {
        // Counts output records, so it can exceed the records read: one input of 200 columns gives
        // three outputs of 80. CopyFinish shows this number, so it is set first.
        settings->RecordsWritten = units.Output.RecordsWritten;
        if (CopyFinish(dialog, settings, &units) != 0)
            return -1;
    }
    return 0;
}

// The input file is tested first, so choosing it gives the "in use" message whatever its
// extension.
unsigned ConvertOutputPathCheck(const DataConvertSettings& settings, const char* path) {
    if (lstrcmpiA(path, settings.InputPath) == 0)
        return MsgFileInUse;
    if (!SameTail(path, DataFileTypeExtension(settings.OutputType)))
        return MsgWrongSuffix;
    return 0;
}

std::string ConvertProposedOutput(const DataConvertSettings& settings) {
    // With equal types, the name with the default extension added back could be the input file
    // itself, which ConvertOutputPathCheck refuses.
    if (settings.InputType == settings.OutputType)
        return "";
    std::string name = settings.InputPath;
    const size_t slash = name.find_last_of("\\/:");
    const size_t dot = name.find_last_of('.');
    // Only a dot after the last separator starts an extension: "C:\a\data.cba" becomes
    // "C:\a\data", but "C:\a.b\data" is left whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    return name;
}

std::string ConvertInputFilter() {
    return FilterText(InputFilter);
}
