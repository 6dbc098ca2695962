// Raw data units and the PUNCH statement's output units.
//
// Output files in the character forms are written so that a PUNCH file
// named with a data file's own type reads back as data file A with the
// same records: in the byte form the slice's bytes and CR LF with no
// byte-order mark (exactly what a character data file holds), in the UTF-16
// form UTF-16 little-endian after its mark, as a ".uni" file is read.
#include "vq/exec/RawUnits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/DataFileType.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/ReportPages.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"

namespace {
// Keeps the run's raw data units in x->units, slots 1 to 64, and writes slices of the current
// record to output files. TX_RawData opens, reads, writes, rewinds and closes a unit: opening must
// come before reading, writing or rewinding, and closing deletes the unit's record and empties its
// slot. WriteOutputUnit opens its target on first use in slot 13 + unit; the punch form goes
// through TX_RawData, while the character forms are written straight to the record's textFile.
// x->outputOpen and x->outputFailed remember each output's fate until CloseStageUnits clears them.
int InternalError(const char* where) {
    RunMessageText(nullptr, MsgInternalError, where, MB_OK | MB_ICONWARNING);
    return 999;
}

// The file type a name is accepted as under the run's data switches; 0
// when it is refused.
int AcceptedType(const char* name) {
    const RunControl& rc = TheGlobal->Rcp;
    const int type = DataFileType(name);
    if (type < 0)
        return 0;
    // Type 4 is refused under this switch, and so is a name typed 0. The other two cases give type
    // 0 a meaning instead: 4 under csvData, 3 when neither switch is on.
    if (rc.binaryData)
        return type == 2 || type == 3 || (type >= 5 && type <= 19) ? type : 0;
    if (rc.csvData)
        return type == 4 || type == 0 ? 4 : 0;
    return type == 0 ? 3 : type;
}

// Counts positions as the record does, from start itself, so the caller must have checked the
// slice against rawLength. Blank means no punch at all in the punch form and a space in the
// character forms.
bool Blank(const COMTXI* x, int32_t start, int32_t length) {
    for (int32_t i = start; i < start + length; ++i) {
        if (x->rawForm == RawPunch ? x->rawPunch[i] != 0
            : x->rawForm == RawChars ? x->rawChars[i] != L' '
                                     : x->rawBytes[i] != ' ')
            return false;
    }
    return true;
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
    return FileWriteAll(file, data, static_cast<DWORD>(size)).Ok();
}
} // namespace

// Does not check the unit number. A new record has openKind 0, so it exists without being open,
// which is the state the character outputs stay in.
ExecRawUnit* RawUnitRecord(COMTXI* x, int unit) {
    if (x->units[unit] == nullptr)
        x->units[unit] = new (std::nothrow) ExecRawUnit;
    return x->units[unit];
}

// The record is made on the first action other than a close. A read or write of a unit that was
// not opened therefore fails at the openKind test, reporting the default name, and does not meet a
// null pointer. The meaning of length depends on the action: record bytes for an open for reading,
// the buffer's length for a read or write.
int TX_RawData(COMTXI* x, int unit, int action, const char* name, uint16_t* buffer, int length) {
    if (unit < 1 || unit > 64)
        return InternalError("TX_RawData nUnitNum");
    if (x->units[unit] == nullptr) {
        // Closing an empty slot is a success, so CloseAllUnits can run over all slots without
        // testing them.
        if (action == RawActionClose)
            return 0;
        if (RawUnitRecord(x, unit) == nullptr) {
            RunMessage(nullptr, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
            return 2;
        }
    }
    ExecRawUnit* u = x->units[unit];
    switch (action) {
    case RawActionRead:
        if (u->openKind != RawActionOpenRead) {
            RunMessageText(nullptr, MsgFileNotReadable, u->name, MB_OK | MB_ICONWARNING);
            return 999;
        }
        if (buffer == nullptr)
            return 0;
        return udread(nullptr, TheGlobal, &u->raw, buffer, length);
    case RawActionWrite:
        if (u->openKind != RawActionCreate && u->openKind != RawActionAppend) {
            RunMessageText(nullptr, MsgFileNotWritten, u->name, MB_OK | MB_ICONWARNING);
            return 999;
        }
        return udwrite(nullptr, TheGlobal, &u->raw, buffer, length);
    case RawActionAppend:
    case RawActionCreate:
    case RawActionOpenRead: {
        // A unit has to be closed before it is opened again; otherwise the clearing below would
        // lose its open handles.
        if (u->openKind != 0)
            return InternalError("TX_RawData open");
        // Copied before the record is cleared, so that a name lying inside the record itself
        // survives. The limit of 259 leaves room for the terminator in u->name.
        const std::string path(name != nullptr ? name : "", 0,
                               std::min<size_t>(name != nullptr ? std::strlen(name) : 0, 259));
        *u = ExecRawUnit{};
        std::snprintf(u->name, sizeof u->name, "%s", path.c_str());
        const int type = AcceptedType(path.c_str());
        if (type == 0 || type > RawTypeMax) {
            RunMessageText(nullptr, MsgWrongSuffix, u->name, MB_OK | MB_ICONWARNING);
            return 999;
        }
        u->fileType = type;
        u->fixedLength = action == RawActionOpenRead ? length : 0;
        int result;
        if (action == RawActionOpenRead) {
            result = RawUnitOpenRead(nullptr, &u->raw, u->name, type,
                                     u->fixedLength > 0 ? u->fixedLength : 0);
        } else if (action == RawActionCreate) {
            result = RawUnitCreate(nullptr, &u->raw, u->name, type);
        } else {
            // Appending: a unit over the file, positioned at its end.
            FileStatus status;
            HANDLE file = FileOpen(u->name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, &status);
            result = file == INVALID_HANDLE_VALUE ? -1 : 0;
            if (result == 0) {
                result = RawUnitCreate(nullptr, &u->raw, u->name, type);
                // RawUnitCreate truncates; write through the appending handle instead.
                if (result == 0) {
                    FileClose(&u->raw.File);
                    u->raw.File = file;
                    if (!FileSeek(file, 0, FILE_END).Ok())
                        result = -1;
                } else {
                    FileClose(&file);
                }
            } else {
                RunMessageSystemError(nullptr, MsgFileOpenFailed, u->name, MB_OK | MB_ICONWARNING);
            }
        }
        if (result != 0)
            return 999;
        // Set last, so a unit whose opening failed stays at 0: reads and writes refuse it, and
        // another open is allowed.
        u->openKind = action;
        return 0;
    }
    case RawActionClose: {
        // The current CSV line may still point into this stream's window, which goes with the
        // record. Its fields must become texts before the delete below.
        if (u->csv != nullptr)
            KeepCsvFieldTexts(x, u->csv.get());
        int result = 0;
        // The two handles are closed apart because a character output has openKind 0 and uses
        // textFile alone. The slot is emptied whatever the result, so a failed close is not tried
        // again.
        if (u->openKind != 0 && u->raw.File != INVALID_HANDLE_VALUE)
            result = RawUnitClose(nullptr, &u->raw) == 0 ? 0 : 999;
        if (u->textFile != INVALID_HANDLE_VALUE)
            FileClose(&u->textFile);
        delete u;
        x->units[unit] = nullptr;
        return result;
    }
    case RawActionRewind:
        if (u->openKind == 0) {
            RunMessageText(nullptr, MsgInternalDiskFault, "TX_RawData rewind",
                           MB_OK | MB_ICONWARNING);
            return 999;
        }
        // The text position, the line stream and the raw file each keep their own place, so
        // whichever of them are in use must go back together.
        u->position = 0;
        if (u->stream != nullptr && !u->stream->Rewind())
            return 999;
        if (u->raw.File != INVALID_HANDLE_VALUE && RawUnitRewind(nullptr, &u->raw) != 0)
            return 999;
        return 0;
    default:
        return InternalError("TX_RawData nAction");
    }
}

// Words 1 and 2 of the instruction hold the start, word 3 the unit, words 4 and 5 the length,
// where 0 or less means the whole record length. A missing file name gives 7, and a wrong stage or
// unit gives 9. A file that cannot be opened or written is logged and counted in executionErrors,
// and the run goes on.
int WriteOutputUnit(COMTXI* x, const int16_t* in) {
    GlobalRecord* g = TheGlobal;
    RunControl& rc = g->Rcp;
    if (x->stageKind != StageData)
        return 9;
    const int32_t start = WordsToInt32(in + 1);
    const int unit = in[3];
    int32_t length = WordsToInt32(in + 4);
    if (length <= 0)
        length = x->recordLength;
    // The slice must end inside the record: with rawLength 80 and start 71, length 10 ends at 80
    // and passes, while 11 would end at 81 and is refused.
    if (start < 1 || length < 1 || start + length - 1 > x->rawLength)
        return StateFaultyCode;
    // Tested before the output is opened, so a blank slice does not create the file.
    if (!rc.brp && Blank(x, start, length)) {
        ++x->blankLinesNotPunched;
        return StateGoOn;
    }
    if (unit < 1 || unit > 12)
        return 9;
    vqvars* vq = TheEngine();
    ExecRawUnit* out = nullptr;
    if (!x->outputOpen[unit]) {
        // Set before the opening is tried, so a file that cannot be opened is reported once and
        // not for each record.
        x->outputOpen[unit] = true;
        x->outputFailed[unit] = false;
        // The name is a field of fixed width that need not end in a zero; its padding of blanks or
        // zeros is cut off here.
        std::string name(rc.punchFiles[unit - 1], SetupNameWidth);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
            name.pop_back();
        if (name.empty()) {
            LogEngineMessage(g, EmPunchFileError);
            LogEngineMessage(g, EmProcedureAborted);
            ++x->executionErrors;
            if (x->stageSeverity < 3)
                x->stageSeverity = 3;
            x->outputFailed[unit] = true;
            return 7;
        }
        char path[2 * PathBufferSize] = {};
        const int n = FolderFilePath(vq != nullptr ? vq->scriptFolder : "", PathBufferSize,
                                     name.c_str(), static_cast<int>(name.size()), " ", path,
                                     sizeof path - 1);
        std::string full(path, static_cast<size_t>(std::max(n, 0)));
        while (!full.empty() && full.back() == ' ')
            full.pop_back();
        const bool exists = GetFileAttributesA(full.c_str()) != INVALID_FILE_ATTRIBUTES;
        // Replaces the file when the unit is marked new or no file exists yet; otherwise the
        // records are added at its end.
        const bool replace = rc.punchNew[unit - 1] != 0 || !exists;
        bool opened;
        if (x->rawForm == RawPunch) {
            if (replace)
                DeleteFileA(full.c_str());
            opened = TX_RawData(x, 13 + unit, replace ? RawActionCreate : RawActionAppend,
                                full.c_str(), nullptr, 0) == 0;
        } else {
            // The character forms bypass TX_RawData: the record only carries the name, the handle
            // and the line count.
            ExecRawUnit* u = RawUnitRecord(x, 13 + unit);
            opened = false;
            if (u != nullptr) {
                std::snprintf(u->name, sizeof u->name, "%s", full.c_str());
                FileStatus status;
                u->textFile = FileOpen(full.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       replace ? CREATE_ALWAYS : OPEN_ALWAYS, &status);
                opened = u->textFile != INVALID_HANDLE_VALUE;
                if (opened) {
                    int64_t end = 0;
                    opened = FileSeek(u->textFile, 0, FILE_END, &end).Ok();
                    // The mark goes only into an empty file. When appending, a second mark would
                    // stand in the middle of the text.
                    if (opened && end == 0 && x->rawForm == RawChars) {
                        static const unsigned char mark[2] = {0xFF, 0xFE};
                        opened = WriteAll(u->textFile, mark, 2);
                    }
                }
            }
        }
        if (!opened) {
            // Remembered: later records pass over this unit.
            LogEngineMessage(g, EmPunchFileError);
            ++x->executionErrors;
            x->outputFailed[unit] = true;
            return StateGoOn;
        }
    }
    if (x->outputFailed[unit])
        return StateGoOn;
    out = x->units[13 + unit];
    bool written = out != nullptr;
    if (written && x->rawForm == RawPunch) {
        const int cardColumns = rc.cardColumns > 0 ? rc.cardColumns : 80;
        // A short slice is filled up to a whole card with unpunched columns: 10 columns on an
        // 80-column card are written as 80, the last 70 of them zero. Cards wider than 100 columns
        // would not fit the local array, so their slice is written at its own length.
        if (length < cardColumns && cardColumns <= 100) {
            uint16_t card[101] = {};
            std::memcpy(card, x->rawPunch + start, sizeof(uint16_t) * static_cast<size_t>(length));
            written = TX_RawData(x, 13 + unit, RawActionWrite, nullptr, card, cardColumns) == 0;
        } else {
            written =
                TX_RawData(x, 13 + unit, RawActionWrite, nullptr, x->rawPunch + start, length) == 0;
        }
    } else if (written) {
        int32_t n = length;
        if (x->rawForm == RawChars) {
            while (n > 0 && x->rawChars[start + n - 1] == L' ')
                --n;
            if (n > 0) {
                std::wstring line(x->rawChars + start, static_cast<size_t>(n));
                line += L"\r\n";
                // wchar_t has two bytes on Windows, so the byte count is twice the character
                // count.
                written = WriteAll(out->textFile, line.data(), line.size() * 2);
            }
        } else {
            while (n > 0 && x->rawBytes[start + n - 1] == ' ')
                --n;
            if (n > 0) {
                std::string line(reinterpret_cast<const char*>(x->rawBytes + start),
                                 static_cast<size_t>(n));
                line += "\r\n";
                written = WriteAll(out->textFile, line.data(), line.size());
            }
        }
        if (written && n > 0)
            ++out->linesWritten;
    }
    // Unlike a failed opening, a failed write does not set outputFailed, so the next record tries
    // the unit again.
    if (!written) {
        LogEngineMessage(g, EmPunchFileError);
        ++x->executionErrors;
    } else if (x->rawForm == RawPunch && out != nullptr) {
        ++out->linesWritten;
    }
    if (unit == 1 && x->systemBinding[SysXCNTPA] != 0)
        BumpSystemVariable(SysXCNTPA);
    if (unit == 2 && x->systemBinding[SysXCNTPB] != 0)
        BumpSystemVariable(SysXCNTPB);
    ++x->linesPunched;
    return StateGoOn;
}

void CloseStageUnits(COMTXI* x) {
    for (int unit = 31; unit <= 34; ++unit) {
        if (x->units[unit] != nullptr && x->units[unit]->openKind != 0) {
            // Called while the unit record still exists, since the close deletes it along with its
            // line counts.
            txDataLines(x, unit);
            TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
        } else if (x->units[unit] != nullptr) {
            TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
        }
    }
    for (int unit = 1; unit <= 12; ++unit) {
        if (x->outputOpen[unit])
            TX_RawData(x, 13 + unit, RawActionClose, nullptr, nullptr, 0);
        // Both flags are cleared even for units that were not opened, so the next PUNCH to a unit
        // starts with a fresh opening.
        x->outputOpen[unit] = false;
        x->outputFailed[unit] = false;
    }
}

void CloseAllUnits(COMTXI* x) {
    for (int unit = 1; unit <= 64; ++unit)
        TX_RawData(x, unit, RawActionClose, nullptr, nullptr, 0);
}
