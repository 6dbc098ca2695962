// The table loop of the print phase: which tables are printed and in what
// order (PRINT stage code, the interactive print dialog or the directory),
// joining continued and juxtaposed tables, reading their cells, dropping
// blank tables, numbering, label sets, sorting summary tables, and handing
// each table to its writers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

namespace {
// Gathers parts into the print record until one comes that does not join, then takes the group
// through cells, labels, statistics and the writers, and frees it before the next. FillPart makes
// each part from its directory entry, with SetupTablePart layering the settings, and CheckJoin
// decides whether it belongs to the group. A part read too far is held for the next pass. The
// steps share the record from Compri() and each part's settings, which are put back from a saved
// copy between steps. Unreadable cells end the loop, while failed labels or statistics pass over
// one table.
constexpr int16_t PrintTableWord = 201;
constexpr int16_t EndWord = 110;
constexpr int OptionWordsMax = 2 * SetfmtCount; // a settings list holds up to 220 pairs

// Looks at no more than `width` characters, so the name needs no closing null, then drops trailing
// blanks and folds to upper case: "tab1    " becomes "TAB1". Index and lookup both come through
// here, which is why a name matches whatever its case or padding.
std::string Folded(const char* name, int width) {
    std::string out(name, strnlen(name, static_cast<size_t>(width)));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 may be.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Maps folded names to positions in the directory, so it must be built again whenever the
// directory changes. PrintTables does so at its start, and NextPrintTable does so when it finds
// the index empty.
void BuildTableIndex(COMPRI* p) {
    p->tableIndex.clear();
    p->tableIndex.reserve(p->directory.size() * 2);
    for (size_t i = 0; i < p->directory.size(); ++i)
        p->tableIndex.emplace(Folded(p->directory[i].name, 8), static_cast<int>(i));
}

// Reads a settings list of the labels file (count word, then pairs).  The
// list last read is kept in the print record, which lives as long as one
// print phase: a later print phase in the same process reads other files.
void ApplySettingsList(PrintTablePart& part, int position) {
    COMPRI* p = Compri();
    std::vector<int16_t>& cached = p->settingsListWords;
    // Parts that share a list read it from the file once. The position is remembered even when the
    // count is zero or negative; the cache is then empty and applies no settings.
    if (position != p->lastSettingsList) {
        cached.clear();
        int16_t count = 0;
        int next = 0;
        flgetw(TheGlobal, LabelsUnit, position + 2, &count, &next);
        // A count that is too large is cut to the limit here, whereas NextPrintTable refuses one,
        // as it must keep its place in the code.
        if (count > OptionWordsMax)
            count = OptionWordsMax;
        if (count > 0) {
            cached.resize(static_cast<size_t>(count));
            flgetwa(TheGlobal, LabelsUnit, next, cached.data(), count, &next);
        }
        p->lastSettingsList = position;
    }
    ApplySettingPairs(part, cached.data(), static_cast<int>(cached.size()));
}

void ReadSpecials(PrintTablePart& part) {
    COMPRI* p = Compri();
    // An offset of 0 means the table has no specials, and the part's own are then zeroed.
    // Otherwise the offset counts from the table's label base.
    const int position = part.entry.specials != 0 ? part.entry.labelBase + part.entry.specials : 0;
    if (position == 0) {
        std::memset(part.specials, 0, sizeof part.specials);
        return;
    }
    if (position != p->lastSpecials) {
        int16_t words[2 * SpecialLabelCount] = {};
        int next = 0;
        flgetwa(TheGlobal, LabelsUnit, position + 4, words, 2 * SpecialLabelCount, &next);
        // Each value is stored as two words, the low one first: words 1 and 2 give 1 + 2 * 65536 =
        // 131073. The casts through uint16_t stop a negative low word from spreading its sign over
        // the high half.
        for (int i = 0; i < SpecialLabelCount; ++i)
            p->specialsCache[i] = static_cast<int32_t>(
                static_cast<uint16_t>(words[2 * i]) |
                (static_cast<uint32_t>(static_cast<uint16_t>(words[2 * i + 1])) << 16));
        p->lastSpecials = position;
    }
    std::memcpy(part.specials, p->specialsCache, sizeof part.specials);
}

// Fills a part from its directory entry; false when the loop must end.
bool FillPart(HWND owner, PrintTablePart& part, int index, const char* outputName) {
    COMPRI* p = Compri();
    if (index < 0 || index >= static_cast<int>(p->directory.size())) {
        RunMessageText(owner, MsgOutOfMemory, "table directory buffer", MB_OK);
        return false;
    }
    part = PrintTablePart{};
    // The entry must be in place before SetupTablePart is called, since that works out sizes and
    // settings from it.
    part.entry = p->directory[static_cast<size_t>(index)];
    part.table = index;
    SetupTablePart(owner, part);
    std::snprintf(part.hashName, sizeof part.hashName, "#%.8s", part.entry.name);
    // Cuts the padding of the name but stops before index 0, so the "#" stays even for a blank
    // name.
    for (int i = static_cast<int>(std::strlen(part.hashName)) - 1; i > 0 && part.hashName[i] == ' ';
         --i)
        part.hashName[i] = '\0';
    std::string name;
    // The name given by the PRINT code comes first, then the table's id text, then its directory
    // name.
    if (outputName != nullptr) {
        name = outputName;
    } else if (part.entry.idText != 0) {
        wchar_t text[21] = {};
        TableTextLookup(part, part.entry.labelBase + part.entry.idText, text, 20);
        // The output name is kept in single bytes, so a character above 255 becomes "?".
        for (const wchar_t* c = text; *c != 0; ++c)
            name += static_cast<char>(*c < 256 ? *c : '?');
    } else {
        name = std::string(part.entry.name, strnlen(part.entry.name, 8));
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    std::snprintf(part.outputName, sizeof part.outputName, "%.20s", name.c_str());
    // The options of the PRINT code are applied last, so they win over the run, the settings list
    // and the label sets. Only a table taken from the code has a non-null `outputName`, so the
    // options of one cannot reach a table taken from the directory.
    if (outputName != nullptr)
        ApplySettingPairs(part, Compri()->printTableOptions.data(),
                          static_cast<int>(Compri()->printTableOptions.size()));
    return true;
}

bool SameRows(const PrintTablePart& a, const PrintTablePart& b) {
    return a.entry.rows == b.entry.rows && a.entry.type == b.entry.type &&
           a.entry.statisticsValues == b.entry.statisticsValues;
}
bool SameColumns(const PrintTablePart& a, const PrintTablePart& b) {
    return a.entry.columns == b.entry.columns && a.entry.pairColumns == b.entry.pairColumns;
}

// Checks a continued (CON) or juxtaposed (JUX) part at index i against the
// parts read so far: 0 accepted, 805 faulty, 806 wrong shape.
int CheckJoin(COMPRI* p, const PrintTablePart& part, int i) {
    const bool con = Set(part, SetfmtCON) != 0;
    const bool jux = Set(part, SetfmtJUX) != 0;
    if (con && jux)
        return MsgFaultyJoin;
    auto at = [&](int k) -> const PrintTablePart& { return p->parts[static_cast<size_t>(k)]; };
    bool rowsOk = true, columnsOk = true;
    if (con) {
        // The first join fixes the direction for the whole table. Mode 1 lays out a run of
        // continued parts and then repeats it sideways, while mode 2 lays out a run of juxtaposed
        // parts and then repeats it downwards.
        if (p->joinMode == 0)
            p->joinMode = 1;
        if (p->joinMode == 1) {
            // Once the length of the run is known, a part is checked against two neighbours. With
            // parts 0 to 2 continued and part 3 juxtaposed, `rowGroups` is 3; part 4 then must
            // have the rows of part 1 (4 % 3) and the columns of part 3 (4 - 4 % 3).
            if (p->rowGroups > 0) {
                // A multiple of the run length begins a new column group, which has to be opened
                // by a juxtaposed part.
                if (i % p->rowGroups == 0)
                    return MsgFaultyJoin;
                rowsOk = SameRows(part, at(i % p->rowGroups));
                columnsOk = SameColumns(part, at(i - i % p->rowGroups));
            } else {
                columnsOk = SameColumns(part, at(0));
            }
        } else {
            // The first continued part in mode 2 ends the first run and sets its length. If it
            // comes at index 2, later continued parts are accepted only at 4, 6 and so on.
            if (p->columnGroups == 0)
                p->columnGroups = i;
            else if (i % p->columnGroups != 0)
                return MsgFaultyJoin;
            columnsOk = SameColumns(part, at(0));
        }
    } else {
        if (p->joinMode == 0)
            p->joinMode = 2;
        if (p->joinMode == 2) {
            // The mirror of mode 1: with a run of 2, part 3 must have the rows of part 2 and the
            // columns of part 1.
            if (p->columnGroups > 0) {
                if (i % p->columnGroups == 0)
                    return MsgFaultyJoin;
                rowsOk = SameRows(part, at(i - i % p->columnGroups));
                columnsOk = SameColumns(part, at(i % p->columnGroups));
            } else {
                rowsOk = SameRows(part, at(0));
            }
        } else {
            // The first juxtaposed part in mode 1 sets the run length; later ones must come at a
            // multiple of it, so that no run is left short.
            if (p->rowGroups == 0)
                p->rowGroups = i;
            else if (i % p->rowGroups != 0)
                return MsgFaultyJoin;
            rowsOk = SameRows(part, at(0));
        }
    }
    // A group count set above stays set even when the shape is refused. That does no harm to the
    // parts already joined: refused at index 3, it leaves 3 row groups for 3 parts, which is one
    // full column group.
    return rowsOk && columnsOk ? 0 : static_cast<int>(MsgJoinShapeDiffers);
}

// Bytes per cell over all of its figure sets: one float for kind 1, two floats for kind 2, one
// double for kind 3, two for kind 4 and three for kind 5. The 0 for other kinds makes ReadCells
// refuse the entry.
int CellBytes(int kind) {
    switch (kind) {
    case 1:
        return 4;
    case 2:
    case 3:
        return 8;
    case 4:
        return 16;
    case 5:
        return 24;
    default:
        return 0;
    }
}

// Reads every part's cells: 0, or -1 when the loop must end.  An entry
// whose cells cannot lie in the tables file is refused before any room is
// taken for them, as a read that would come short.
int ReadCells(HWND owner, COMPRI* p) {
    int64_t fileBytes = 0;
    // A size that cannot be had counts as 0, so the check below then refuses each entry as lying
    // beyond the end.
    if (!FileSize(p->itf, &fileBytes).Ok())
        fileBytes = 0;
    for (int i = 0; i < p->partCount; ++i) {
        PrintTablePart& part = p->parts[static_cast<size_t>(i)];
        const int bytes = CellBytes(part.entry.cellKind);
        // Negative counts must be stopped before the multiplication, where the conversion to
        // size_t would turn them into huge sizes.
        if (bytes == 0 || part.entry.rows < 0 || part.cellsPerRow < 0 ||
            part.entry.spacePosition < 1) {
            RunMessageText(owner, MsgFaultyDirectoryEntry, part.hashName, MB_OK | MB_ICONSTOP);
            return -1;
        }
        const size_t size = static_cast<size_t>(part.entry.rows) *
                            static_cast<size_t>(part.cellsPerRow) * static_cast<size_t>(bytes);
        // Space positions count from 1 and position 1 is byte 2048 of the file. Ten rows of five
        // cells of kind 2 take 10 * 5 * 8 = 400 bytes, so at position 1 the file must hold at
        // least 2448. The second limit is there because the length is passed on as a DWORD.
        if (2047 + static_cast<int64_t>(part.entry.spacePosition) + static_cast<int64_t>(size) >
                fileBytes ||
            size > 0xFFFFFFFFu) {
            // No read has been tried at this point, so the system error has to be set by hand for
            // the message.
            SetLastError(ERROR_HANDLE_EOF);
            RunMessageSystemError(owner, MsgFileReadFailed, p->itfPath, MB_OK | MB_ICONSTOP);
            return -1;
        }
        try {
            part.cells.assign(size, 0);
        } catch (const std::bad_alloc&) {
            RunMessageText(owner, MsgOutOfMemory, part.hashName, MB_OK);
            return -1;
        }
        DWORD got = 0;
        // A read that succeeds but brings fewer bytes than asked for is a failure too, as the rest
        // of the cells would stay zero and look like real figures.
        if (size > 0 && (!FileReadAt(p->itf, 2047 + static_cast<int64_t>(part.entry.spacePosition),
                                     part.cells.data(), static_cast<DWORD>(size), &got)
                              .Ok() ||
                         got != size)) {
            RunMessageSystemError(owner, MsgFileReadFailed, p->itfPath, MB_OK | MB_ICONSTOP);
            return -1;
        }
    }
    return 0;
}

bool PartBlank(const PrintTablePart& part) {
    // Only the first figure set is looked at. One cell outside classes -2 and 0 is enough to make
    // the part not blank, and a part with no cells is blank.
    const size_t count = static_cast<size_t>(part.entry.rows) * static_cast<size_t>(part.cellsPerRow);
    const bool floats = part.entry.cellKind <= 2;
    for (size_t i = 0; i < count; ++i) {
        double v;
        if (floats) {
            float f;
            std::memcpy(&f, part.cells.data() + 4 * i, 4);
            // A float of minus infinity counts as blank and is passed over before it is widened
            // and classed.
            if (f == -INFINITY)
                continue;
            v = f;
        } else {
            std::memcpy(&v, part.cells.data() + 8 * i, 8);
        }
        const int cls = CellValueClass(v);
        if (cls != -2 && cls != 0)
            return false;
    }
    return true;
}

bool BelowThreshold(const PrintTablePart& part, int threshold) {
    const size_t count = static_cast<size_t>(part.entry.rows) * static_cast<size_t>(part.cellsPerRow);
    const int kind = part.entry.cellKind;
    // Kinds 2 and 4 are tested on their second figure set. The sets lie one after the other, not
    // cell by cell: with 2 rows of 3 cells of kind 2, the second set starts at byte 4 * 6 = 24.
    const size_t set = kind == 2 || kind == 4 ? 1 : 0;
    for (size_t i = 0; i < count; ++i) {
        double v;
        if (kind <= 2) {
            float f;
            std::memcpy(&f, part.cells.data() + 4 * (set * count + i), 4);
            v = f;
        } else {
            std::memcpy(&v, part.cells.data() + 8 * (set * count + i), 8);
        }
        // One cell that reaches the threshold clears the whole part.
        if (v > 0 && v >= threshold)
            return false;
    }
    return true;
}

void PreparePart(HWND owner, COMPRI* p, PrintTablePart& part, int i) {
    vqvars* vq = TheEngine();
    part.index = i;
    // Without AID the letters are taken out of the name, so "T12A" becomes "12". This comes before
    // the numbering below, which compares the names as they stand after it.
    if (!Set(part, SetfmtAID)) {
        std::string kept;
        for (int k = 0; k < 20 && part.outputName[k] != '\0'; ++k)
            if (!std::isalpha(static_cast<unsigned char>(part.outputName[k])))
                kept += part.outputName[k];
        std::snprintf(part.outputName, sizeof part.outputName, "%s", kept.c_str());
    }
    if (i == 0) {
        if (Set(part, SetfmtATN)) {
            // The number moves on only when the name differs from the last numbered one, so "1A"
            // and "1B", both "1" without AID, share a number. HTN holds the number, and a nonzero
            // STN then sets it outright.
            if (!Set(part, SetfmtHTN) && std::strcmp(part.outputName, p->lastNumberedName) != 0)
                ++p->tableNumber;
            if (Set(part, SetfmtSTN) != 0)
                p->tableNumber = Set(part, SetfmtSTN);
            // The name must be kept before the number replaces it, or the next table would be
            // compared with a number instead of a name.
            std::snprintf(p->lastNumberedName, sizeof p->lastNumberedName, "%s", part.outputName);
            std::snprintf(part.outputName, sizeof part.outputName, "%d", p->tableNumber);
        }
    } else {
        // Later parts take over the finished name of part 0, so part 0 has to be prepared first.
        std::memcpy(part.outputName, p->parts[0].outputName, sizeof part.outputName);
    }
    std::snprintf(part.nameText, sizeof part.nameText, "Table %s output as %s", part.hashName,
                  part.outputName);
    ReadSpecials(part);
    // What can be printed depends on the figure sets the cells carry: kind 5 allows unweighted and
    // effective rows, kinds 2 and 4 only unweighted ones, and the rest neither. Settings that ask
    // for more are switched off here, so the later steps need not test the kind again.
    switch (part.entry.cellKind) {
    case 5:
        part.printUnweightedRow = Set(part, SetfmtUNR);
        part.printEffectiveRow = Set(part, SetfmtESR);
        part.printUnweightedColumn = Set(part, SetfmtUNC);
        break;
    case 2:
    case 4:
        part.printUnweightedRow = Set(part, SetfmtUNR);
        part.printUnweightedColumn = Set(part, SetfmtUNC);
        part.printEffectiveRow = 0;
        part.settings[SetfmtPEC] = 0;
        break;
    default:
        part.printUnweightedRow = part.printEffectiveRow = part.printUnweightedColumn = 0;
        part.settings[SetfmtPEC] = 0;
        part.settings[SetfmtPUC] = 0;
        if (Set(part, SetfmtPRC)) {
            part.settings[SetfmtLMA] = 0;
            part.settings[SetfmtLMB] = 0;
        }
        break;
    }
    // The width is raised to at least 20 and the margin then held to what leaves 20 free. SPL 80
    // with IBM 70 gives IBM 60 and a line of 20. The width must be settled first, as the margin's
    // limit is taken from it.
    if (part.settings[SetfmtSPL] < 20)
        part.settings[SetfmtSPL] = 20;
    if (part.settings[SetfmtIBM] > part.settings[SetfmtSPL] - 20)
        part.settings[SetfmtIBM] = static_cast<short>(part.settings[SetfmtSPL] - 20);
    part.lineWidth = part.settings[SetfmtSPL] - part.settings[SetfmtIBM];
    if (part.lineWidth < 20)
        part.lineWidth = 20;
    const int percentages = Set(part, SetfmtRTH) + Set(part, SetfmtRTI) + Set(part, SetfmtRTT) +
                            Set(part, SetfmtRTV);
    // HAL is kept only when some percentage is asked for and either PRC or FTC is on.
    if (percentages == 0 || (!Set(part, SetfmtPRC) && !Set(part, SetfmtFTC)))
        part.settings[SetfmtHAL] = 0;
    // A factor of 0 means none was given and becomes 1, so that figures are not scaled away.
    part.scale = Set(part, SetfmtSFX) != 0 ? Set(part, SetfmtSFX) : 1.0;
    if (part.blank) {
        CountTableMessage(part, -1, nullptr);
        // Answering No only stops the question for later empty tables; this table goes on to be
        // printed.
        if (!p->noMore818 &&
            RunMessage(owner, MsgTableEmpty, MB_YESNO | MB_ICONQUESTION) == IDNO)
            p->noMore818 = 1;
    }
    (void)vq;
}

} // namespace

void ApplySettingPairs(PrintTablePart& part, const int16_t* words, int count) {
    // Words come in pairs of setting number and value, and a last word without a partner is
    // ignored.
    for (int i = 0; i + 1 < count; i += 2) {
        const int setting = words[i];
        // Settings are numbered from 1 and stored from 0, so the pair 5, 1 puts 1 into slot 4. A
        // number out of range is reported and passed over, and the pairs after it still apply.
        if (setting < 1 || setting > SetfmtCount) {
            CountTableMessage(part, EmDiskFileError, "K=");
            continue;
        }
        part.settings[setting - 1] = words[i + 1];
    }
}

int NextPrintTable(HWND owner, char* outputName) {
    // Reads one PRINT record: the lead word, 4 words of table name, 10 words of output name, an
    // option count and the options. It returns the directory index, or -1 at the end or on an
    // error, with errors also counted. The caller's buffer must hold 21 characters.
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    auto word = [&]() -> int16_t {
        // Reading past the code yields the end word, so code without a closing word still ends the
        // loop and the vector is not overrun.
        if (p->codePosition < 0 || p->codePosition >= static_cast<int>(p->code.size()))
            return EndWord;
        return p->code[static_cast<size_t>(p->codePosition++)];
    };
    const int16_t lead = word();
    if (lead == EndWord)
        return -1;
    if (lead != PrintTableWord) {
        NoteEngineMessageText(owner, EmDiskFileError, ".ICF PT", 7);
        ++p->errors;
        return -1;
    }
    char name[9] = {};
    // Each word holds two characters, the low byte first.
    for (int i = 0; i < 4; ++i) {
        const int16_t w = word();
        name[2 * i] = static_cast<char>(w & 0xFF);
        name[2 * i + 1] = static_cast<char>((w >> 8) & 0xFF);
    }
    char output[21] = {};
    for (int i = 0; i < 10; ++i) {
        const int16_t w = word();
        output[2 * i] = static_cast<char>(w & 0xFF);
        output[2 * i + 1] = static_cast<char>((w >> 8) & 0xFF);
    }
    const int count = word();
    // An impossible count is refused rather than cut, because the start of the next record could
    // not be found after it.
    if (count > OptionWordsMax || count < 0) {
        NoteEngineMessageText(owner, EmTooManyFormatStatements, "PT", 2);
        ++p->errors;
        return -1;
    }
    p->printTableOptions.clear();
    for (int i = 0; i < count; ++i)
        p->printTableOptions.push_back(word());
    if (p->tableIndex.size() == 0 && !p->directory.empty())
        BuildTableIndex(p);
    const auto found = p->tableIndex.find(Folded(name, 8));
    if (found == p->tableIndex.end()) {
        NoteEngineMessageText(owner, EmTableNotFound, name, 8);
        ++p->errors;
        return -1;
    }
    int length = 20;
    // The output name is padded with blanks or nulls, and both are trimmed; a name that is all
    // padding comes back as an empty string.
    while (length > 0 && (output[length - 1] == ' ' || output[length - 1] == '\0'))
        --length;
    std::memcpy(outputName, output, static_cast<size_t>(length));
    outputName[length] = '\0';
    p->currentTable = found->second;
    (void)vq;
    return found->second;
}

int SetupTablePart(HWND, PrintTablePart& part) {
    COMPRI* p = Compri();
    part.positions = part.entry.columns + 6;
    part.cellsPerRow = part.entry.columns;
    part.pairCells = 0;
    // Pair cells are added only for two or more pair columns. They lengthen both the line and the
    // stored row, so ReadCells counts on `cellsPerRow` being set here.
    if (part.entry.pairColumns > 1) {
        part.pairCells = static_cast<int>(PairCount(part.entry.pairColumns));
        part.positions += part.pairCells;
        part.cellsPerRow += part.pairCells;
    }
    // The run's settings replace the whole array, so this must come before the table's own list
    // and label sets are laid over it.
    std::memcpy(part.settings, p->runSettings, sizeof part.settings);
    if (part.entry.formats != 0)
        ApplySettingsList(part, part.entry.labelBase + part.entry.formats);
    if (part.entry.texts[1] != 0)
        ScanLabelSetSettings(part, part.entry.labelBase + part.entry.texts[1]);
    if (part.entry.texts[0] != 0)
        ScanLabelSetSettings(part, part.entry.labelBase + part.entry.texts[0]);
    // These sums only tell whether something of the kind is asked for; the ranking in PrintTables,
    // for one, tests for more than 0.
    part.statisticsWanted = Set(part, SetfmtAVG) + Set(part, SetfmtBST) + Set(part, SetfmtEVR) +
                            Set(part, SetfmtSDV) + Set(part, SetfmtSER) + Set(part, SetfmtSSQ) +
                            Set(part, SetfmtSUM) + Set(part, SetfmtMSE);
    part.testsWanted = Set(part, SetfmtCHI) + Set(part, SetfmtILE) + Set(part, SetfmtILH) +
                       Set(part, SetfmtILL) + Set(part, SetfmtKST) + Set(part, SetfmtMED) +
                       Set(part, SetfmtMOD) + Set(part, SetfmtMWW);
    part.footnotesWanted = Set(part, SetfmtFAZ) + Set(part, SetfmtFNZ) + Set(part, SetfmtFUV);
    if (part.settings[SetfmtSPL] > 1001)
        part.settings[SetfmtSPL] = 1001;
    std::memcpy(part.saved, part.settings, sizeof part.saved);
    return 0;
}

// Parts without a key go last. Two such parts compare as equal, which keeps this a strict ordering
// as std::stable_sort requires.
bool CompareRowsDescending(const PrintTablePart& a, const PrintTablePart& b) {
    if (a.sortKey == EmptyValue)
        return false;
    if (b.sortKey == EmptyValue)
        return true;
    return a.sortKey > b.sortKey;
}

// The exact mirror of the descending order, so here the parts without a key go first.
bool CompareRowsAscending(const PrintTablePart& a, const PrintTablePart& b) {
    if (b.sortKey == EmptyValue)
        return false;
    if (a.sortKey == EmptyValue)
        return true;
    return a.sortKey < b.sortKey;
}

void PrintTables(HWND owner) {
    // Each pass of the loop handles one complete table and frees it at the end, including when the
    // table is skipped, so a skip must set `skip` and run on rather than leave the pass early.
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    const RunControl& rc = TheGlobal->Rcp;
    p->pageBreakPending = 0;
    p->partCount = 0;
    try {
        p->parts.reserve(3);
        p->rowLabels.reserve(100);
        p->columnLabels.reserve(100);
    } catch (const std::bad_alloc&) {
        RunMessageText(owner, MsgOutOfMemory, "print table part buffer", MB_OK);
        return;
    }
    p->joinMode = p->rowGroups = p->columnGroups = 0;
    if (PumpRunMessages() != 0)
        return;
    BuildTableIndex(p);
    const bool interactive = rc.interactivePrint != 0;
    bool held = false;
    PrintTablePart heldPart;
    bool fatal = false;
    while (!fatal && vq->abortFlag == AbortNone) {
        // 2. The first part of the next table.
        PrintTablePart first;
        // The part that ended the last group has already been read from the code or directory, so
        // it has to be used here or it would be lost. In interactive printing it is dropped and
        // the dialog is asked again.
        if (held && !interactive) {
            first = heldPart;
            held = false;
            if (p->printStageCode)
                p->codePosition = first.codeAfter;
        } else {
            held = false;
            char output[21] = "";
            int index;
            bool fromCode = false;
            if (p->printStageCode) {
                index = NextPrintTable(owner, output);
                fromCode = true;
            } else if (interactive) {
                if ((TheGlobal->BrandCode == 72 || TheGlobal->BrandCode == 73) &&
                    vq->runMode == RunModeBackground)
                    break;
                index = RunIntPrintDialog(owner);
                // Points to the entry after the chosen one, so that the search for joined parts
                // goes on from there.
                if (index >= 0)
                    p->currentTable = index + 1;
            } else {
                index = p->currentTable < p->tableCount ? p->currentTable++ : -1;
            }
            if (index < 0)
                break;
            if (!FillPart(owner, first, index, fromCode ? output : nullptr))
                break;
            first.codeAfter = p->codePosition;
        }
        // The first part joins nothing before it. A held part may still carry CON or JUX from a
        // refused join, so both are cleared.
        first.settings[SetfmtCON] = 0;
        first.settings[SetfmtJUX] = 0;
        p->parts.assign(1, first);
        p->partCount = 1;
        p->joinMode = p->rowGroups = p->columnGroups = 0;

        // 3. Further parts of a joined table.
        for (;;) {
            char output[21] = "";
            int index;
            bool fromCode = false;
            if (p->printStageCode) {
                index = NextPrintTable(owner, output);
                fromCode = true;
            } else {
                index = p->currentTable < p->tableCount ? p->currentTable++ : -1;
            }
            if (index < 0)
                break;
            PrintTablePart next;
            if (!FillPart(owner, next, index, fromCode ? output : nullptr))
                break;
            next.codeAfter = p->codePosition;
            // A table that is not to be printed is passed over without ending the group, so parts
            // after it can still join.
            if (!Set(next, SetfmtPTB))
                continue;
            // A table without either setting starts a new group, which closes this one.
            if (!Set(next, SetfmtCON) && !Set(next, SetfmtJUX)) {
                heldPart = next;
                held = true;
                break;
            }
            // The count of parts so far is the index the new part would take.
            const int fault = CheckJoin(p, next, p->partCount);
            if (fault != 0) {
                RunMessageText(owner, static_cast<unsigned>(fault), next.hashName,
                               MB_OK | MB_ICONWARNING);
                // A part that does not fit is not dropped: after the warning it is held and starts
                // a table of its own.
                heldPart = next;
                held = true;
                break;
            }
            try {
                p->parts.push_back(next);
            } catch (const std::bad_alloc&) {
                RunMessageText(owner, MsgOutOfMemory, "print table part buffer", MB_OK);
                break;
            }
            ++p->partCount;
        }

        bool skip = !Set(p->parts[0], SetfmtPTB);
        // 5. Row and column groups.
        if (!skip) {
            if (p->partCount > 1) {
                if (p->joinMode == 1) {
                    // A count still at 0 means that no part joined in the other direction: three
                    // continued parts make 3 row groups and 1 column group.
                    if (p->rowGroups == 0) {
                        p->rowGroups = p->partCount;
                        p->columnGroups = 1;
                    } else {
                        p->columnGroups = p->partCount / p->rowGroups;
                    }
                } else {
                    if (p->columnGroups == 0) {
                        p->columnGroups = p->partCount;
                        p->rowGroups = 1;
                    } else {
                        p->rowGroups = p->partCount / p->columnGroups;
                    }
                }
            } else {
                p->rowGroups = p->columnGroups = 1;
            }
            // Catches a grid that is not full: 5 parts with 3 row groups give 5 / 3 = 1 column
            // group, and 3 * 1 is not 5. Later steps find a part by its row and column group, so
            // such a table is skipped.
            if (p->partCount != p->rowGroups * p->columnGroups) {
                RunMessageText(owner, MsgInternalError, p->parts[0].hashName, MB_OK | MB_ICONSTOP);
                skip = true;
            }
        }
        // 6. Cells.
        if (!skip && ReadCells(owner, p) != 0) {
            // Unlike the other skips this one ends the loop too, but only after the buffers of
            // this table are freed below.
            fatal = true;
            skip = true;
        }
        // 7. Blank tables and the minimum-show threshold.
        if (!skip) {
            bool allBlank = true;
            for (PrintTablePart& part : p->parts) {
                part.blank = PartBlank(part);
                allBlank = allBlank && part.blank;
            }
            // BTS drops the table only when all of its parts are blank; one part with figures
            // keeps the whole group.
            if (Set(p->parts[0], SetfmtBTS) && allBlank) {
                char line[160];
                std::snprintf(line, sizeof line, "Table %s suppressed under BTS",
                              p->parts[0].hashName);
                RunLogLine(vq, LogInformation, line);
                ++p->warnings;
                skip = true;
            } else if (vq->minShow > 0) {
                for (PrintTablePart& part : p->parts)
                    if (!part.blank)
                        part.belowThreshold = BelowThreshold(part, vq->minShow);
            }
        }
        if (!skip) {
            // 8-9. Names, settings and counters.
            p->tableNamed = 0;
            // Goes in index order, since the later parts copy the name that part 0 is given.
            for (int i = 0; i < p->partCount; ++i)
                PreparePart(owner, p, p->parts[static_cast<size_t>(i)], i);
            p->perTableCounter = 0;
            if (Set(p->parts[0], SetfmtSPN) != 0)
                p->pageNumber = Set(p->parts[0], SetfmtSPN) - 1;
            p->tableText = p->parts[0].nameText;
            // 10. Label sets and statistics.
            for (PrintTablePart& part : p->parts)
                std::memcpy(part.saved, part.settings, sizeof part.saved);
            // Puts the settings back to the state PreparePart left them in. It is called after
            // each step that may alter them, so that no step or writer works with changes made by
            // the one before.
            auto restore = [&] {
                for (PrintTablePart& part : p->parts)
                    std::memcpy(part.settings, part.saved, sizeof part.settings);
            };
            // A label set that cannot be built skips the table: printed
            // with part of its labels it would put figures under the wrong
            // texts.
            bool labelsFailed = LoadColumnLabels(owner) != 0;
            restore();
            if (!labelsFailed)
                labelsFailed = LoadRowLabels(owner, 1) != 0;
            restore();
            for (PrintTablePart& part : p->parts)
                TakeSpecialTextDecimals(part);
            restore();
            MarkerPoolReset(&p->markerPool);
            p->pendingStatisticsLabel = 0;
            // From here one flag covers labels and statistics, and once it is set no further part
            // is prepared.
            bool statisticsFailed = labelsFailed;
            for (PrintTablePart& part : p->parts)
                if (!statisticsFailed && PrepareTableStatistics(owner, part) == -1)
                    statisticsFailed = true;
            restore();
            // 11. Ranked summary tables.
            const int rns = Set(p->parts[0], SetfmtRNS);
            if (!statisticsFailed && p->partCount > 1 && (rns == 1 || rns == 2)) {
                // Every key starts out empty, so a part that gets none below is still ordered in a
                // defined way.
                for (PrintTablePart& part : p->parts)
                    part.sortKey = EmptyValue;
                int lastKeyed = 0;
                for (int i = 1; i < p->partCount; ++i) {
                    PrintTablePart& part = p->parts[static_cast<size_t>(i)];
                    const int rnc = Set(part, SetfmtRNC) + 1;
                    // RNC 3 means position 4, which is index 3 of the line. A position beyond the
                    // part's line falls back to the first.
                    const int position = rnc <= part.entry.columns + 6 ? rnc : 1;
                    if (rns == 1 && part.entry.rows >= 2) {
                        // The values land in the shared record, so the key must be copied out
                        // before the next part is fetched.
                        FetchRowValues(part, 2, 2);
                        part.sortKey = p->values[static_cast<size_t>(position - 1)];
                        lastKeyed = i;
                    } else if (rns == 2 && (part.statisticsWanted > 0 || part.entry.type == 2)) {
                        // Must hold a full line, columns + 6, as the position is checked against
                        // that same length.
                        std::vector<double> means(static_cast<size_t>(part.entry.columns + 6));
                        FetchStatisticsColumn(part, 4, means.data());
                        part.sortKey = means[static_cast<size_t>(position - 1)];
                        lastKeyed = i;
                    }
                }
                if (lastKeyed > 0) {
                    // Part 0 keeps its place and the sort runs from part 1 to the last part that
                    // was given a key; parts after that stay where they are. Being stable, the
                    // sort leaves equal keys in the order they were read.
                    auto begin = p->parts.begin() + 1;
                    auto end = p->parts.begin() + lastKeyed + 1;
                    if (Set(p->parts[0], SetfmtRNA) == 1)
                        std::stable_sort(begin, end, CompareRowsAscending);
                    else
                        std::stable_sort(begin, end, CompareRowsDescending);
                    // The parts have moved, so their indexes and statistics must be matched to the
                    // new places before the row labels are loaded again in the new order.
                    for (int i = 0; i < p->partCount; ++i) {
                        p->parts[static_cast<size_t>(i)].index = i;
                        RebindStatistics(p->parts[static_cast<size_t>(i)]);
                    }
                    if (LoadRowLabels(owner, 2) != 0)
                        statisticsFailed = true;
                    restore();
                }
            }
            // 12. Output (a table whose labels or statistics could not be had is
            // passed over).
            if (!statisticsFailed)
                ++TheGlobal->Counts.TotalTables;
            // The writers run one after the other on the same parts, and the settings are put back
            // after each so that the next starts from the same state.
            if (!statisticsFailed && rc.spreadsheetFormat == 3) {
                WriteCsvTable(owner);
                restore();
            }
            if (!statisticsFailed && vq->xtabml) {
                WriteXtabMLTable(owner);
                restore();
            }
            if (!statisticsFailed && vq->abortFlag == AbortNone && !rc.noTables) {
                const int lbt = Set(p->parts[0], SetfmtLBT);
                int fits = 0;
                bool measured = false;
                // The fit is measured only under LBT and only when a page has been written
                // already, as there is nothing to follow on otherwise. A result of 0 is taken as
                // fitting.
                if (lbt != 0 && p->pagesWritten > 0) {
                    fits = PrintTablePages(lbt, 1) == 0;
                    measured = true;
                    restore();
                }
                if (vq->abortFlag == AbortNone) {
                    // A table that was not measured, or does not fit, starts on a new page. That
                    // is done only while the open page has lines left or the page length is below
                    // 1, meaning no limit.
                    if ((!measured || !fits) && p->pagesWritten > 0 && p->pageOpen &&
                        (p->pageLine < p->pageLength || p->pageLength < 1)) {
                        NewTablePage(p->pagePart, 1);
                        p->pageBreakPending = 0;
                    }
                    PrintTablePages(0, fits ? 1 : 0);
                }
            }
        }
        // 13. Free the table's buffers and statistics; the open page keeps its own copy.
        for (PrintTablePart& part : p->parts) {
            // Swapping with an empty vector gives the memory back at once, which clear() would not
            // do; cells can be large.
            std::vector<unsigned char>().swap(part.cells);
            std::vector<unsigned char>().swap(part.rowTexts);
            part.statistics.reset();
        }
        p->pagePart.statistics.reset();
        p->joinMode = p->rowGroups = p->columnGroups = 0;
        if (PumpRunMessages() != 0)
            break;
    }
    // 14. The last page.
    if (p->pageOpen && p->pageParted && p->tablesState != 0 &&
        (p->pageLine < p->pageLength || p->pageLength < 1))
        NewTablePage(p->pagePart, 1);
    // The labels were reused from table to table, so their memory is given back only here, after
    // the last page is done.
    std::vector<RowLabel>().swap(p->rowLabels);
    std::vector<ColumnLabel>().swap(p->columnLabels);
}


