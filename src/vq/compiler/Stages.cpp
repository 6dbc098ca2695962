// The opening and closing of a stage: the stage keyword, the per-stage
// state, the stage header placeholder, the record layout of the stage's
// kind and, in a DATA stage, the declarations at its head; at its end the
// read instruction, the jump fix-ups, the card letters, the variable
// records, the table directory and the stage header, and after the last
// stage the file header of the compiled code file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileNameChecks.h"
#include "core/TextHelpers.h"

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/WorkFileStore.h"
#include "vq/preproc/Preprocessor.h"

namespace {
constexpr int MaxRecordCharacters = 350000;
constexpr int DefaultTemporaryWords = 10000;
constexpr int TableWindowBytes = 30720;
constexpr int TooManyStages = 199;
constexpr int StoredCardColumns = 7; // the stage header has room for seven
constexpr int LastStageSlack = 20;   // characters a last FINISH may leave unread
constexpr int DiskFileError = 228;
// Units of the earlier runs' files while they are taken over.
constexpr int UnitEarlierCode = 59;
constexpr int UnitEarlierTables = 60;
constexpr int UnitEarlierLabels = 61;
constexpr int UnitEarlierItfLabels = 62;
const char* const StageNames[] = {"", "DATA", "TABLES", "MANIP", "PRINT", "SHEETS", "DECK"};
const char* const StageWords[] = {"FAULTY",  "(data)",   "(tables)", "(manip)",
                                  "(print)", "(sheets)", "(deck)"};
const char RowLetters[] = "VX0123456789";

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// An unsigned number at the current character; false when none stands
// there.  The reader is left on the character after it.
bool ReadNumber(COMRTI* c, long long* value) {
    if (!IsDigit(c->currentChar))
        return false;
    long long n = 0;
    while (IsDigit(c->currentChar)) {
        if (n < 100000000)
            n = n * 10 + (c->currentChar - '0');
        ReadStatementChar(ReadNonBlank);
    }
    *value = n;
    return true;
}

// Sets the pending error and leaves the rest of the statement to the
// keyword reader; always false.
bool Pending(COMRTI* c, int error) {
    if (c->pendingError == 0)
        c->pendingError = static_cast<short>(error);
    return false;
}

// The statement's closing comma; the reader goes past it.
bool StatementEnd(COMRTI* c) {
    if (c->currentChar != ',')
        return Pending(c, 44);
    ReadStatementChar(ReadNonBlank);
    return true;
}

// More list items follow the comma when the next character is one of them.
bool ListGoesOn(COMRTI* c, const char* starts) {
    return c->currentChar == ',' &&
           (IsDigit(c->nextLetter) || (c->nextLetter != 0 && std::strchr(starts, c->nextLetter)));
}

// Columns as a list c1,c2,... ending with the statement's comma, or a range
// a-b followed by it.
bool ReadColumns(COMRTI* c, int listMax, int rangeMax, int width, int* columns, int* count) {
    long long first = 0;
    if (!ReadNumber(c, &first))
        return Pending(c, 18);
    *count = 0;
    if (c->currentChar == '-') {
        ReadStatementChar(ReadNonBlank);
        long long last = 0;
        if (!ReadNumber(c, &last))
            return Pending(c, 18);
        if (first < 1 || last > width || last < first)
            return Pending(c, 82);
        if (last - first + 1 > rangeMax)
            return Pending(c, 10);
        for (long long k = first; k <= last; ++k)
            columns[(*count)++] = static_cast<int>(k);
        return true;
    }
    for (;;) {
        if (first < 1 || first > width)
            return Pending(c, 82);
        if (*count >= listMax)
            return Pending(c, 10);
        columns[(*count)++] = static_cast<int>(first);
        if (!ListGoesOn(c, ""))
            return true;
        ReadStatementChar(ReadNonBlank);
        ReadNumber(c, &first);
    }
}

int RecordWidth(const COMRTI* c) {
    return c->stage.recordForm >= 2 ? c->stage.recordLength : c->run.cardColumns;
}

void DeclareSerial(COMRTI* c, bool identifier) {
    StageLayout& s = c->stage;
    if (c->run.csvData && c->currentChar == ',') {
        if (s.serialCount != 0) {
            Pending(c, 78);
            return;
        }
        s.serialCount = static_cast<short>(identifier ? -19 : 19);
        StatementEnd(c);
        return;
    }
    if (c->currentChar == '$')
        ReadStatementChar(ReadNonBlank);
    if (s.serialCount != 0) {
        Pending(c, 78);
        return;
    }
    int columns[26];
    int count = 0;
    if (!ReadColumns(c, identifier ? 25 : 18, identifier ? 26 : 19, RecordWidth(c), columns,
                     &count))
        return;
    if (c->currentChar != ',') {
        Pending(c, 44);
        return;
    }
    for (int i = 0; i < count; ++i)
        s.serialColumns[i] = static_cast<short>(columns[i]);
    s.serialCount = static_cast<short>(identifier ? -count : count);
    StatementEnd(c);
}

void DeclareCardNumbers(COMRTI* c) {
    StageLayout& s = c->stage;
    if (s.cardColumnCount > 0) {
        Pending(c, 78);
        return;
    }
    if (c->currentLetter == 'S')
        ReadStatementChar(ReadNonBlank);
    bool allSlashed = true;
    bool any = false;
    for (;;) {
        const char open = static_cast<char>(c->currentChar);
        const char* close = open == '(' ? ")" : open == '<' ? ">" : open == '/' ? "/" : nullptr;
        if (close != nullptr)
            ReadStatementChar(ReadNonBlank);
        long long n = 0;
        if (!ReadNumber(c, &n) || n < 1 || n > 999) {
            Pending(c, 80);
            return;
        }
        if (close != nullptr) {
            if (c->currentChar != static_cast<unsigned char>(close[0])) {
                Pending(c, 80);
                return;
            }
            ReadStatementChar(ReadNonBlank);
        }
        if (s.cardTypes[n - 1] != 0 || s.recordForm >= 2) {
            Pending(c, 79);
            return;
        }
        s.cardTypes[n - 1] = static_cast<unsigned char>(open == '('   ? 2
                                                        : open == '<' ? 3
                                                        : open == '/' ? 4
                                                                      : 1);
        allSlashed = allSlashed && open == '/';
        any = true;
        if (n > s.highestCard)
            s.highestCard = static_cast<int>(n);
        if (ListGoesOn(c, "(</")) {
            ReadStatementChar(ReadNonBlank);
            continue;
        }
        if (IsDigit(c->currentChar) || std::strchr("(</", c->currentChar) != nullptr)
            continue;
        break;
    }
    if (any && allSlashed && c->currentChar == ',') {
        StatementEnd(c);
        return;
    }
    if (!MatchKeyword("INCOLUMN")) {
        Pending(c, 43);
        return;
    }
    if (c->currentLetter == 'S')
        ReadStatementChar(ReadNonBlank);
    int count = 0;
    if (!ReadColumns(c, StoredCardColumns, StoredCardColumns, c->run.cardColumns, s.cardColumns,
                     &count))
        return;
    if (c->currentChar != ',') {
        Pending(c, 44);
        return;
    }
    s.cardColumnCount = count;
    StatementEnd(c);
}

void DeclareOrder(COMRTI* c) {
    StageLayout& s = c->stage;
    bool seen[12] = {};
    for (int position = 1; position <= 12; ++position) {
        const char* at =
            c->currentLetter != 0 ? std::strchr(RowLetters, c->currentLetter) : nullptr;
        if (at == nullptr || seen[at - RowLetters]) {
            Pending(c, 84);
            return;
        }
        const int row = static_cast<int>(at - RowLetters);
        seen[row] = true;
        s.rowPositions[row] = static_cast<short>(position);
        s.rowCodes[position - 1] = static_cast<short>(row + 1);
        ReadStatementChar(ReadNonBlank);
    }
    if (c->currentChar != ',') {
        Pending(c, 84);
        return;
    }
    s.orderGiven = 1;
    // Punch ranges a..b of the stage's statements follow the declared order.
    for (int row = 0; row < 12; ++row) {
        const int position = s.rowPositions[row] - 1;
        c->cardOrder[row] = static_cast<unsigned char>(position);
        c->cardOrderInverse[position] = static_cast<unsigned char>(row);
    }
    c->cardOrderDeclared = 1;
    StatementEnd(c);
}

void DeclareTemporary(COMRTI* c) {
    StageLayout& s = c->stage;
    if (s.temporarySize != 0) {
        Pending(c, 78);
        return;
    }
    if (c->currentChar != '/') {
        Pending(c, 187);
        return;
    }
    ReadStatementChar(ReadNonBlank);
    long long n = 0;
    if (!ReadNumber(c, &n) || n < 1 || n > 100000000) {
        Pending(c, 18);
        return;
    }
    if (c->currentChar != '/') {
        Pending(c, 187);
        return;
    }
    ReadStatementChar(ReadNonBlank);
    if (c->currentChar != ',') {
        Pending(c, 44);
        return;
    }
    s.temporarySize = static_cast<int>(n);
    StatementEnd(c);
}

void DeclareRecordLength(COMRTI* c, bool binary) {
    StageLayout& s = c->stage;
    if (s.recordForm >= 2 || s.highestCard > 0) {
        Pending(c, 79);
        return;
    }
    long long n = 0;
    if (!ReadNumber(c, &n) || n < 1 || n > MaxRecordCharacters) {
        Pending(c, 91);
        return;
    }
    MatchKeyword("CHARACTERS");
    if (c->currentChar != ',') {
        Pending(c, 44);
        return;
    }
    s.recordForm = binary ? 3 : 2;
    s.recordLength = static_cast<int>(n);
    StatementEnd(c);
}

void DeclarePreserve(COMRTI* c) {
    if (!MatchKeyword("TEMPORARY")) {
        Pending(c, 43);
        return;
    }
    if (c->stage.preserveTemporary) {
        Pending(c, 78);
        return;
    }
    if (c->currentChar != ',') {
        Pending(c, 44);
        return;
    }
    c->stage.preserveTemporary = 1;
    StatementEnd(c);
}

// The declarations at the head of a DATA stage, up to its first statement.
void CompileDeclarations(COMRTI* c) {
    bool read = false; // the next statement's keyword has been read
    for (;;) {
        if (!read)
            ReadStatementKeyword();
        read = false;
        if (CompileStopped())
            return;
        if (c->optionsChangedStage & 2) {
            c->optionsChangedStage &= ~2;
            EmitChangedOptions();
            c->statementStart = c->codeWords;
        }
        const int code = c->statementCode;
        if (code == 8) {
            CompileFormatSettings();
            if (c->pendingError == 0)
                ReadStatementChar(ReadNonBlank);
            continue;
        }
        if (code == 211 || (code >= 251 && code <= 260)) {
            CompileTextDefinition(1); // returns with the next statement read
            read = true;
            continue;
        }
        switch (code) {
        case -1:
        case -2:
            DeclareSerial(c, code == -2);
            break;
        case -4:
            DeclareCardNumbers(c);
            break;
        case -5:
            DeclareOrder(c);
            break;
        case -6:
            DeclareTemporary(c);
            break;
        case -9:
        case -10:
            DeclareRecordLength(c, code == -10);
            break;
        case -11:
            DeclarePreserve(c);
            break;
        default:
            if (code >= 0)
                return;
            c->pendingError = 90; // a declaration code that names no declaration
            break;
        }
    }
}

// Step 9 of the DATA stage's opening: the order record, the record layout,
// and IOBS for a declared serial or identifier location.
void CompleteDeclarations(COMRTI* c) {
    StageLayout& s = c->stage;
    if (!s.orderGiven)
        for (int i = 0; i < 12; ++i) {
            s.rowPositions[i] = static_cast<short>(i + 1);
            s.rowCodes[i] = static_cast<short>(i + 1);
        }
    WriteLabelRecord(3, s.rowCodes, &c->orderRecord);
    const int crossRefWas = c->crossRefOff;
    c->crossRefOff = 1;
    if (s.recordForm == 0)
        s.recordForm = 1;
    if (s.recordLength == 0)
        s.recordLength = (s.highestCard + 1) * 100;
    if (s.temporarySize == 0)
        s.temporarySize = DefaultTemporaryWords;
    c->temporaryWord = 1;
    c->temporaryBit = 0;
    c->temporaryWords = s.temporarySize;
    c->recordWord = s.temporarySize + 1;
    c->recordBit = 0;
    if (s.serialCount != 0) {
        VarEntry& v = c->definedVariable;
        std::memset(&v, 0, sizeof v);
        std::strcpy(v.name, "IOBS");
        const int columns = s.serialCount > 0 ? s.serialCount : -s.serialCount;
        const int type = s.serialCount > 0 ? VarLong : VarText;
        AllocateDataSpace(type, type == VarText ? columns : 0);
        if (v.number <= 0)
            rtvarf(&v, 0);
        else
            VariableAt(v.number)->used = 0; // defined here, not referenced
    }
    c->crossRefOff = crossRefWas;
    if (s.cardColumnCount > 0 && s.serialCount == 0)
        Pending(c, 89);
}

// An earlier run's file named by a padded IDF= or ITF= field, with the
// extension: beside the name, else (or always, for ITF=) in the kfile folder.
std::string EarlierRunPath(const char* field, const char* extension, bool workFolderOnly) {
    const vqvars* vq = TheEngine();
    char path[2 * PathBufferSize];
    auto trimmed = [&](int length) {
        std::string text(path, static_cast<size_t>(length));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    if (!workFolderOnly) {
        const std::string beside = trimmed(FolderFilePath(
            vq->scriptFolder, PathBufferSize, field, SetupNameWidth, extension, path, sizeof path));
        if (FileExistsOnDisk(beside))
            return beside;
    }
    return trimmed(WorkFilePath(vq->scriptFolder, PathBufferSize, field, SetupNameWidth, extension,
                                path, sizeof path));
}

int64_t FileBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// An earlier run's file that failed a check after its header: engine
// message 228 with its path, and the compile fails.
void RefuseEarlier(const std::string& path) {
    LogEngineMessageText(TheGlobal, DiskFileError, path.c_str(), static_cast<int>(path.size()));
    Comrti()->compileSeverity = SeverityProgram;
}

bool OpenEarlier(int unit, const std::string& path) {
    if (FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), UnitRead) == 0)
        return true;
    RefuseEarlier(path);
    return false;
}

// A text field of an old stage header: its characters up to the first "."
// or zero.
void OldText(const unsigned char* from, unsigned char* to) {
    for (int i = 0; i < 6 && from[i] != '.' && from[i] != '\0'; ++i)
        to[i] = from[i];
}

// A stage header in the 192-byte form, read from a file of the format
// version; the oldest files have 512-byte headers that are converted.
void ReadStageHeader(int unit, int at, int version, unsigned char* header) {
    std::memset(header, 0, StageHeaderBytes);
    int next = 0;
    if (at <= 0)
        return;
    if (version >= 2) {
        flgets(TheGlobal, unit, at, header, StageHeaderBytes, &next);
        return;
    }
    unsigned char old[512];
    flgets(TheGlobal, unit, at, old, sizeof old, &next);
    OldText(old + 8, header);
    OldText(old + 16, header + 8);
    static const int Fields32[][2] = {
        {16, 264}, {20, 272}, {24, 300}, {28, 260}, {32, 308}, {36, 312}, {40, 32},  {44, 284},
        {48, 268}, {56, 392}, {60, 408}, {68, 404}, {76, 296}, {80, 396}, {88, 400}, {178, 472}};
    static const int Widened[][2] = {{52, 278}, {64, 290}, {72, 292}, {84, 282}};
    static const int Fields16[][2] = {{100, 256}, {102, 276}, {104, 304}, {106, 382}, {108, 306},
                                      {110, 36},  {112, 288}, {114, 378}, {116, 380}, {118, 388},
                                      {120, 412}, {122, 416}, {124, 470}, {182, 280}};
    for (const auto& f : Fields32)
        PutI32(header + f[0], GetI32(old + f[1]));
    for (const auto& f : Widened)
        PutI32(header + f[0], GetI16(old + f[1]));
    for (const auto& f : Fields16)
        PutI16(header + f[0], GetI16(old + f[1]));
    std::memcpy(header + 126, old + 418, 52);
}

int VariableRecordBytes(int version) {
    return version == 0 ? 64 : VarRecordBytes;
}

// A variable record of a file of the format version, in today's form.
void ReadVariableRecord(int unit, int* position, int version, VarEntry* v) {
    std::memset(v, 0, sizeof *v);
    if (version >= 2) {
        flgets(TheGlobal, unit, *position, v, VarRecordBytes, position);
        v->name[31] = '\0';
        return;
    }
    unsigned char old[VarRecordBytes];
    const int bytes = VariableRecordBytes(version);
    flgets(TheGlobal, unit, *position, old, bytes, position);
    const int texts = version == 0 ? 28 : 32;
    const int fields = version == 0 ? 12 : 62; // type, count, word, first bit, width, mask
    if (version == 0) {
        std::memcpy(v->name, old, 8);
        for (int i = 7; i >= 0 && v->name[i] == ' '; --i)
            v->name[i] = '\0'; // names of 8 blank-padded characters
    } else {
        std::memcpy(v->name, old, 31);
    }
    std::memcpy(v->texts, old + texts, sizeof v->texts);
    v->type = GetI16(old + fields);
    v->count = GetI16(old + fields + 2);
    v->wordPosition = GetI16(old + fields + 4);
    v->firstBit = GetI16(old + fields + 6);
    v->width = GetI16(old + fields + 8);
    v->levelMask = GetI16(old + (version == 0 ? 22 : 72));
}

// The layout of the intermediate data record a TABLES stage reads: the
// first stage of a compiled code file, which must be a DATA stage.
void TakeOverDataLayout(COMRTI* c, int unit, int at, int version, int64_t fileBytes,
                        const std::string& path) {
    unsigned char header[StageHeaderBytes];
    ReadStageHeader(unit, at, version, header);
    if (std::memcmp(header, "DATA\0", 5) != 0) {
        ReportCompileMessage(54);
        return;
    }
    const int severity = GetI16(header + 100);
    if (severity > c->compileSeverity)
        c->compileSeverity = static_cast<short>(severity);
    if (severity >= SeverityFault) {
        ReportCompileMessage(66);
        c->compileSeverity = SeverityAbort;
    }
    c->stage.intermediateWords = GetI32(header + 64);
    c->recordWord = c->stage.intermediateWords + 5;
    const int count = GetI16(header + 112);
    int position = GetI32(header + 44);
    const long long bytes = static_cast<long long>(VariableRecordBytes(version)) * count;
    if (count < 0 || (count > 0 && (position < 1 || position + bytes - 1 > fileBytes))) {
        RefuseEarlier(path);
        return;
    }
    for (int i = 0; i < count && !CompileStopped(); ++i) {
        VarEntry v;
        ReadVariableRecord(unit, &position, version, &v);
        v.recordFlag = 1;
        v.number = 0;
        // The intermediate record's variables are this stage's own kind,
        // the ones its "Entries" counts.
        if (rtvarf(&v, 0) == 0 && c->otherVariables > 0) {
            --c->otherVariables;
            ++c->dataVariables;
        }
    }
}

// The DATA stage of the first IDF= file's compiled code, or of this compile.
void TakeOverIntermediateRecord(COMRTI* c) {
    const RunControl& rc = TheGlobal->Rcp;
    if (c->run.idfCount == 0) {
        TakeOverDataLayout(c, UnitCode, c->stageHeaders[0], 4, c->icfPosition - 1, "");
        return;
    }
    const std::string path = EarlierRunPath(rc.idfNames[0], "icf", false);
    unsigned char header[FileHeaderBytes];
    if (CheckEarlierCodeFile(path.c_str(), header) != 0)
        return;
    if (!OpenEarlier(UnitEarlierCode, path))
        return;
    TakeOverDataLayout(c, UnitEarlierCode, GetI32(header + 280), GetI16(header + 276),
                       FileBytes(path), path);
    flclose(TheGlobal, UnitEarlierCode);
}

// Applies a "%F" record of an earlier run's labels file to the settings in
// force; false when the record is faulty.
bool ApplySettingsRecord(int unit, int position) {
    int16_t head[2];
    int next = 0;
    flgetwa(TheGlobal, unit, position, head, 2, &next);
    if (std::memcmp(head, "%F", 2) != 0 || head[1] < 0 || head[1] > 2 * SetfmtCount ||
        head[1] % 2 != 0)
        return false;
    int16_t pairs[2 * SetfmtCount];
    flgetwa(TheGlobal, unit, next, pairs, head[1], &next);
    for (int i = 0; i < head[1]; i += 2)
        if (pairs[i] >= 1 && pairs[i] <= SetfmtCount)
            TheGlobal->RunSettings[pairs[i] - 1] = pairs[i + 1];
    return true;
}

// The 50 positions of a "%D" record.  Labels records are word aligned
// only, so the positions are read as 100 words (low word first): an
// integer read would round the position up to the next 4-byte boundary.
bool ReadSpecialPositions(int unit, int position, int32_t* positions) {
    int16_t head[2];
    int next = 0;
    flgetwa(TheGlobal, unit, position, head, 2, &next);
    if (std::memcmp(head, "%D", 2) != 0 || head[1] != 100)
        return false;
    unsigned char bytes[4 * 50];
    flgets(TheGlobal, unit, next, bytes, sizeof bytes, &next);
    for (int i = 0; i < 50; ++i)
        positions[i] = GetI32(bytes + 4 * i);
    return true;
}

// Copies an earlier labels file's records (all but its end record) to the
// end of this one; the relocation of their positions.
int CopyLabelRecords(int unit, int lastWord) {
    COMRTI* c = Comrti();
    const int relocation = c->ilfPosition - (FileHeaderBytes + 1);
    const int end = lastWord - 8; // the end record's first word
    char buffer[4096];
    for (int at = FileHeaderBytes + 1; at < end;) {
        const int count = end - at < static_cast<int>(sizeof buffer) ? end - at : sizeof buffer;
        int next = 0;
        flgets(TheGlobal, unit, at, buffer, count, &next);
        flputs(TheGlobal, UnitLabels, c->ilfPosition, buffer, count, &next);
        c->ilfPosition = next;
        at += count;
    }
    return relocation;
}

// Labels of an earlier run: checked, its settings applied when wanted, its
// special texts found, its records copied; the relocation, or -1.
int TakeOverLabels(COMRTI* c, int unit, const std::string& path, bool settings,
                   int* settingsPosition, int* specials) {
    unsigned char header[FileHeaderBytes];
    if (CheckEarlierLabelsFile(path.c_str(), header) != 0 || !OpenEarlier(unit, path))
        return -1;
    const int lastWord = GetI32(header + 260);
    *settingsPosition = GetI32(header + 264);
    *specials = GetI32(header + 276);
    int32_t positions[50] = {};
    bool sound = true;
    if (settings && *settingsPosition != 0)
        sound = ApplySettingsRecord(unit, *settingsPosition);
    if (sound && *specials != 0)
        sound = ReadSpecialPositions(unit, *specials, positions);
    if (!sound) {
        flclose(TheGlobal, unit);
        RefuseEarlier(path);
        return -1;
    }
    const int relocation = CopyLabelRecords(unit, lastWord);
    flclose(TheGlobal, unit);
    std::memcpy(c->specialPositions, positions, sizeof positions);
    return relocation;
}

// The tables of the ITF= file, taken over at the head of the directory.
void TakeOverTables(COMRTI* c, int relocation) {
    const std::string path = EarlierRunPath(TheGlobal->Rcp.itfName, "icf", true);
    unsigned char header[FileHeaderBytes];
    if (CheckEarlierCodeFile(path.c_str(), header) != 0)
        return;
    const int stages = GetI16(header + 278);
    const int version = GetI16(header + 276);
    if (!OpenEarlier(UnitEarlierTables, path))
        return;
    unsigned char stage[StageHeaderBytes];
    int spaceEnd = 0;
    bool faulty = false;
    for (int k = 0; k < stages; ++k) {
        ReadStageHeader(UnitEarlierTables, GetI32(header + 280 + 4 * k), version, stage);
        for (int kind = 1; kind <= 4; ++kind)
            if (std::strncmp(reinterpret_cast<char*>(stage), StageNames[kind], 8) == 0)
                spaceEnd = GetI32(stage + 36);
        if (k == stages - 1 && GetI16(stage + 100) >= SeverityFault)
            faulty = true;
    }
    const int count = GetI16(header + 272);
    if (faulty) {
        ReportCompileMessage(30);
        c->compileSeverity = SeverityProgram;
    } else if (count == 0) {
        ReportCompileMessage(56);
    } else {
        int position = GetI32(header + 268);
        for (int k = 0; k < count && !CompileStopped(); ++k) {
            TableEntry t;
            flgets(TheGlobal, UnitEarlierTables, position, &t, TableEntryBytes, &position);
            t.labelBase += relocation;
            t.stage = 0;
            rttabf(2, &t, -1);
        }
        c->tablesTakenOver = TableCount();
        c->tablesBefore = static_cast<short>(TableCount());
        c->tablesInStage = 0;
        c->tableSpacePosition = spaceEnd + 2;
    }
    flclose(TheGlobal, UnitEarlierTables);
}

// The first stage takes over the labels and tables of the earlier runs.
void TakeOverEarlierRuns(COMRTI* c) {
    const RunControl& rc = TheGlobal->Rcp;
    c->tablesBefore = 0;
    c->tableSpacePosition = 1;
    int settingsPosition = 0, specials = 0;
    if (c->run.idfCount > 0) {
        const std::string path = EarlierRunPath(rc.idfNames[0], "ilf", false);
        if (TakeOverLabels(c, UnitEarlierLabels, path, !c->run.itfNamed, &settingsPosition,
                           &specials) < 0)
            return;
        c->specialsRecord = specials;
    }
    if (c->run.itfNamed) {
        const std::string path = EarlierRunPath(rc.itfName, "ilf", true);
        const int relocation =
            TakeOverLabels(c, UnitEarlierItfLabels, path, true, &settingsPosition, &specials);
        if (relocation < 0)
            return;
        if (settingsPosition != 0)
            c->settingsRecord = settingsPosition + relocation;
        for (int32_t& p : c->specialPositions)
            if (p != 0)
                p += relocation;
        if (specials != 0) {
            int16_t words[100];
            std::memcpy(words, c->specialPositions, sizeof words);
            WriteLabelRecord(6, words, &c->specialsRecord);
        }
        TakeOverTables(c, relocation);
        return;
    }
    // A run that takes over no earlier run's tables writes the special
    // texts record afresh for its own stages.
    if (c->specialsRecord != 0) {
        int16_t words[100];
        std::memcpy(words, c->specialPositions, sizeof words);
        WriteLabelRecord(6, words, &c->specialsRecord);
    }
}

void ResetStage(COMRTI* c) {
    c->codeWords = 1;
    c->statementStart = 1;
    c->crossRefPosition = 1;
    c->stageSeverity = 0;
    c->errorCount = 0;
    c->warningCount = 0;
    c->tablesInStage = 0;
    c->longestStatement = 0;
    c->openBlock = 0;
    c->inaccessible = 0;
    ResetJumpLabels();
    c->tltChanged = 0;
    c->optionsChangedStage = 0;
    c->formatPending = 0;
    c->emissionCount = 0;
    ClearVariableDirectory();
    std::memcpy(c->stageSettings, TheGlobal->SetfmtValues, sizeof c->stageSettings);
    std::memcpy(c->emittedSettings, TheGlobal->SetfmtValues, sizeof c->emittedSettings);
    std::memset(&c->stage, 0, sizeof c->stage);
    c->filterCode = 0;
    c->cardOrderDeclared = 0;
    for (int k = 0; k < 12; ++k)
        c->cardOrder[k] = c->cardOrderInverse[k] = static_cast<unsigned char>(k);
    c->largestManipulation = 0;
    c->stage.writeBack = 19999;
    c->temporaryWords = 0;
    c->temporaryWord = 1;
    c->temporaryBit = 0;
    c->recordWord = 1;
    c->recordBit = 0;
}

int MatchStageKind() {
    for (int kind = 1; kind <= 6; ++kind)
        if (MatchKeyword(StageNames[kind]))
            return kind;
    return 0;
}

// The last stage: the script is read up to at most a few characters after
// this FINISH, or the stage is a DECK stage.
// Comments and blanks after the last FINISH do not count: a script may
// end with a comment of any length.
bool IsLastStage() {
    return ScriptEndsHere(LastStageSlack);
}

void WriteCardLetters(COMRTI* c, unsigned char* header) {
    const StageLayout& s = c->stage;
    if (s.highestCard == 0)
        return;
    static const char Letters[] = "IFOTP";
    char letters[1001];
    for (int i = 0; i < s.highestCard; ++i)
        letters[i] = Letters[s.cardTypes[i]];
    int count = s.highestCard;
    if (count % 2 != 0)
        letters[count++] = ' ';
    PutI32(header + 40, c->icfPosition);
    PutI16(header + 110, s.highestCard);
    int next = 0;
    flputs(TheGlobal, UnitCode, c->icfPosition, letters, count, &next);
    c->icfPosition = next;
}

// The variable records of the stage; a DATA stage writes all of them and
// then those of the intermediate record.
void WriteVariableRecords(COMRTI* c, unsigned char* header) {
    const int count = VariableCount();
    auto write = [&](bool all, int offset) {
        int written = 0;
        const int start = c->icfPosition;
        for (int k = 1; k <= count; ++k) {
            VarEntry v = *VariableAt(k);
            if (!all) {
                if (v.storageClass != 0)
                    continue;
                v.wordPosition -= c->temporaryWords;
            }
            int next = 0;
            flputs(TheGlobal, UnitCode, c->icfPosition, &v, VarRecordBytes, &next);
            c->icfPosition = next;
            ++written;
        }
        if (written > 0)
            PutI32(header + offset, start);
        return written;
    };
    if (count == 0)
        return;
    if (c->stageKind == 1) {
        write(true, 20);
        PutI16(header + 112, write(false, 44));
    } else {
        write(false, 20);
    }
}

void BuildStageHeader(COMRTI* c, unsigned char* header) {
    const StageLayout& s = c->stage;
    const int kind = c->stageKind;
    std::memcpy(header, StageNames[kind], std::strlen(StageNames[kind]));
    char version[8];
    VersionField(TheGlobal->ShortVersion, '\0', version);
    std::memcpy(header + 8, version, 8);
    header[15] = 0;
    PutI32(header + 16, c->codeStart);
    PutI32(header + 28, c->icfPosition - 2);
    const bool tables = TableCount() > 0 && kind >= 1 && kind <= 4;
    if (tables) {
        if (c->tablesInStage > 0)
            PutI32(header + 32, s.tableSpaceAtStart);
        PutI32(header + 36, c->tableSpacePosition - 2);
        PutI16(header + 104, TableCount());
        PutI16(header + 108, c->tablesBefore);
    }
    PutI32(header + 48, c->codeWords + 1);
    PutI32(header + 52, c->recordWord);
    PutI32(header + 56, s.countWords);
    PutI32(header + 60, std::max(s.manipulationBytes, c->largestManipulation));
    PutI32(header + 88, c->longestStatement);
    PutI16(header + 100, c->stageSeverity);
    PutI16(header + 102, VariableCount());
    PutI16(header + 106, c->tltChanged != 0 ? 1 : 0);
    PutI16(header + 114, s.writeMark);
    PutI16(header + 116, s.writeBack);
    if (kind == 1) {
        PutI32(header + 64, c->recordWord - c->temporaryWords);
        PutI32(header + 68, s.recordLength);
        PutI32(header + 72, c->temporaryWords);
        PutI32(header + 76, s.arrayBytes);
        PutI16(header + 118, s.preserveTemporary);
        PutI16(header + 120, s.recordForm);
        PutI16(header + 122, s.serialCount);
        PutI16(header + 124, s.cardColumnCount);
        const int serials = s.serialCount > 0 ? s.serialCount : -s.serialCount;
        for (int i = 0; i < serials && i < 26; ++i)
            PutI16(header + 126 + 2 * i, s.serialColumns[i]);
        for (int i = 0; i < s.cardColumnCount && i < StoredCardColumns; ++i)
            PutI16(header + 178 + 2 * i, s.cardColumns[i]);
    } else if (kind == 2) {
        PutI32(header + 80, s.tableWindow);
        PutI32(header + 84, s.intermediateWords);
        // The variables the stage takes from the intermediate data record,
        // not those it defines itself.
        PutI16(header + 182, c->dataVariables);
    }
}

// The stage's figures as detail lines under INFO, logged with its header.
void LogStageDetails(COMRTI* c, const unsigned char* header) {
    vqvars* vq = TheEngine();
    const int kind = c->stageKind;
    if (c->run.fullInfo) {
        if (kind >= 1 && kind <= 4)
            RunLogNumber(vq, LogDetail, "Words per record", GetI32(header + 52));
        if (kind == 1 || kind == 2)
            RunLogNumber(vq, LogDetail, "Entries", c->dataVariables);
        if (kind == 1) {
            RunLogNumber(vq, LogDetail, "Words per record", GetI32(header + 64));
            RunLogNumber(vq, LogDetail, "Array temp bytes", c->stage.arrayBytes);
        }
        if (kind >= 1 && kind <= 4 && TableCount() > 0)
            RunLogNumber(vq, LogDetail, "Tables", TableCount());
        if (kind == 1 && c->temporaryWord > 1)
            RunLogNumber(vq, LogDetail, "Temporary words used", c->temporaryWord);
    }
}

// The stage's missing texts, warnings and errors, after its cross reference.
void LogStageFigures(COMRTI* c) {
    vqvars* vq = TheEngine();
    c->errorTotal += c->errorCount;
    if (c->stage.missingTexts > 0)
        RunLogNumber(vq, LogError, " Missing text sets", c->stage.missingTexts);
    if (c->warningCount > 0)
        RunLogNumber(vq, LogError, " Warnings", c->warningCount);
    if (c->errorTotal > 0)
        RunLogNumber(vq, LogError, " Errors so far", c->errorTotal);
    if (c->stageSeverity > c->compileSeverity)
        c->compileSeverity = c->stageSeverity;
}

// The settings changed in the stage, as a "%F" record.
void WriteStageSettings(COMRTI* c) {
    int words = 0;
    for (int row = 0; row < SetfmtCount; ++row)
        if (TheGlobal->RunSettings[row] != TheGlobal->SetfmtValues[row]) {
            c->changedOptions[words++] = static_cast<short>(row + 1);
            c->changedOptions[words++] = TheGlobal->RunSettings[row];
        }
    c->changedOptionWords = words;
    c->settingsRecord = 0;
    if (words > 0)
        WriteLabelRecord(1, nullptr, &c->settingsRecord);
}

// After the last stage: the file header, with the table directory's place
// patched into every stage header of the kinds that have tables.
void CompleteCodeFile(COMRTI* c) {
    unsigned char* h = c->icfHeader;
    PutI16(h + 256, c->compileSeverity);
    const vqvars* vq = TheEngine();
    PutI32(h + 264, vq != nullptr ? vq->minShow : 0);
    PutI32(h + 268, c->tableDirectory);
    PutI16(h + 272, TableCount());
    PutI16(h + 274, c->tablesTakenOver);
    PutI16(h + 276, 4);
    PutI16(h + 278, c->stageCount);
    for (int k = 0; k < c->stageCount && k < MaxStages; ++k) {
        unsigned char header[StageHeaderBytes];
        int next = 0;
        flgets(TheGlobal, UnitCode, c->stageHeaders[k], header, StageHeaderBytes, &next);
        bool tablesKind = false;
        for (int kind = 1; kind <= 4; ++kind)
            if (std::strncmp(reinterpret_cast<char*>(header), StageNames[kind], 8) == 0)
                tablesKind = true;
        if (!tablesKind)
            continue;
        PutI32(header + 24, c->tableDirectory);
        flputs(TheGlobal, UnitCode, c->stageHeaders[k], header, StageHeaderBytes, &next);
    }
    int next = 0;
    flputs(TheGlobal, UnitCode, 1, h, FileHeaderBytes, &next);
}
} // namespace

void CompileStageHeader() {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    ResetStage(c);
    c->stageKind = static_cast<short>(MatchStageKind());
    if (c->stageKind == 1 && MatchKeyword("(NOREAD)"))
        c->stage.noRead = 1;
    c->stageUncounted = 0;
    if (c->stageKind == 0)
        c->pendingError = 43;
    else if (c->currentChar != ',')
        c->pendingError = 44;
    else
        ReadStatementChar(ReadNonBlank);
    // A stage keyword without its comma is not counted: its statements are
    // still read, so that their faults are listed, but the stage has no
    // number and no header in the file, and the compile fails with the
    // error.
    c->stageUncounted = c->pendingError == 44 ? 1 : 0;
    if (!c->stageUncounted) {
        ++c->stageCount;
        char line[64];
        std::snprintf(line, sizeof line, "Stage %ld %s", static_cast<long>(c->stageCount),
                      StageWords[c->stageKind]);
        RunLogLine(vq, LogStamp, line);
    }

    ShowRunStatus(vq, 2, "Part 2a");
    if (c->stageCount > MaxStages) {
        ReportCompileMessage(TooManyStages);
        return;
    }
    if (!c->stageUncounted) {
        c->stageHeaders[c->stageCount - 1] = c->icfPosition;
        PutI32(c->icfHeader + 280 + 4 * (c->stageCount - 1), c->icfPosition);
    }
    int next = 0;
    flzero(TheGlobal, UnitCode, c->icfPosition, StageHeaderBytes / 2, &next); // words
    c->icfPosition = next;
    c->codeStart = next;
    c->longestStatement = 0;

    ShowRunStatus(vq, 2, "Part 2b");
    switch (c->stageKind) {
    case 1:
        for (int i = 0; i < 12; ++i)
            c->stage.rowCodes[i] = static_cast<short>(i + 1);
        break;
    case 2:
        c->stage.tableWindow = TableWindowBytes;
        ShowRunStatus(vq, 2, "Part 2b1");
        if (c->stageCount == 0)
            break; // no stage before an uncounted first one to take over
        TakeOverIntermediateRecord(c);
        if (c->compileSeverity >= SeverityProgram || CompileStopped())
            return;
        break;
    default:
        break;
    }

    if (c->stageCount == 1 && !c->stageUncounted) {
        ShowRunStatus(vq, 2, "Part 2c");
        TakeOverEarlierRuns(c);
        if (c->compileSeverity >= SeverityProgram || CompileStopped())
            return;
    }

    if (c->stageKind >= 1 && c->stageKind <= 3)
        c->stage.tableSpaceAtStart = c->tableSpacePosition;
    if (c->stageKind == 1) {
        EmitOp(OpNop, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        EmitChangedOptions();
    } else if (c->stageKind == 2) {
        EmitCodeBlock(1);
    } else if (c->stageKind == 3) {
        EmitChangedOptions();
    }

    ShowRunStatus(vq, 2, "Part 2d");
    if (c->stageKind != 1) {
        ReadStatementKeyword();
        return;
    }
    CompileDeclarations(c);
    if (!CompileStopped())
        CompleteDeclarations(c);
}

void CompileStageEnd() {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    ShowRunStatus(vq, 2, "Part 3a");
    {
        char name[8] = {'F', 'I', 'N', 'I', 'S', 'H', ' ', ' '};
        int n = 0, value = 0;
        RTPOSD(1, &n, &value, name);
        if (n == 0) {
            n = ++c->labelCount;
            value = c->codeWords;
            RTPOSD(2, &n, &value, name);
        } else if (value == 0) {
            value = c->codeWords;
            RTPOSD(2, &n, &value, name);
        }
    }
    if (c->namedSlot[6] != 0) {
        ReportCompileMessage(150);
        rtposi(0, 0, 6);
    }
    if (c->optionsChangedStage & 1)
        WriteStageSettings(c);

    const int kind = c->stageKind;
    if (kind == 0 || !MatchKeyword(StageNames[kind]))
        ReportCompileMessage(139);
    if (c->currentChar != ',')
        ReportCompileMessage(44);

    if (kind == 1 && !c->stage.writeUsed)
        EmitOp(OpWriteIdf);
    if (kind == 2)
        EmitCodeBlock(2);
    EmitOp(OpEndStage);
    if (c->recordBit == 0)
        --c->recordWord;
    if (c->temporaryBit == 0)
        --c->temporaryWord;

    unsigned char header[StageHeaderBytes];
    std::memset(header, 0, sizeof header);
    if (kind >= 1 && kind <= 3) {
        const StageLayout& s = c->stage;
        if (kind == 1 && !s.readUsed && !s.noRead) {
            int16_t read[7] = {OpReadCard, 1, 0, 0, 1, 0, 0};
            if (s.cardColumnCount == 0) {
                const int32_t length = s.recordForm >= 2 ? s.recordLength : c->run.cardColumns;
                read[0] = OpReadRecord;
                std::memcpy(read + 5, &length, 4);
            }
            int next = 0;
            flputwa(TheGlobal, UnitCode, c->codeStart, read, 7, &next);
        }
        ShowRunStatus(vq, 2, "Part 3b");
        FixUserLabelJumps();
        ShowRunStatus(vq, 2, "Part 3c1");
        FixBlockLabelJumps();
        ShowRunStatus(vq, 2, "Part 3c2");
        if (kind == 1)
            WriteCardLetters(c, header);
        ShowRunStatus(vq, 2, "Part 3d");
        c->stage.missingTexts = ListMissingTexts();
        ShowRunStatus(vq, 2, "Part 3e");
        WriteVariableRecords(c, header);
    }

    ShowRunStatus(vq, 2, "Part 3f");
    const bool deck = kind == 6;
    const bool last = IsLastStage() || deck || CompileStopped();
    if (deck && !IsLastStage())
        ReportCompileMessage(90); // the script goes on after a DECK stage: not read
    if (last && TableCount() > 0) {
        c->tableDirectory = c->icfPosition;
        for (int k = 1; k <= TableCount(); ++k) {
            int next = 0;
            flputs(TheGlobal, UnitCode, c->icfPosition, TableAt(k), TableEntryBytes, &next);
            c->icfPosition = next;
        }
    }
    if (last && c->pendingError != 0) {
        // Reported before the headers, so that they carry it.
        ShowRunStatus(vq, 2, "Part 3j");
        ReportCompileMessage(c->pendingError);
        c->pendingError = 0;
    }

    ShowRunStatus(vq, 2, "Part 3g");
    BuildStageHeader(c, header);
    if (!c->stageUncounted) {
        int next = 0;
        flputs(TheGlobal, UnitCode, c->stageHeaders[c->stageCount - 1], header,
               StageHeaderBytes, &next);
    }
    LogStageDetails(c, header);
    if (c->run.crossReference) {
        ShowRunStatus(vq, 2, "Part 3h");
        ListCrossReference();
    }
    ShowRunStatus(vq, 2, "Part 3i");
    LogStageFigures(c);
    c->tablesBefore = static_cast<short>(TableCount());
    c->tablesInStage = 0;

    if (last) {
        c->statementCode = 499;
        CompleteCodeFile(c);
        ShowRunStatus(vq, 2, "Part 3j");
        CloseLabelsFile();
        PPCloseDown();
        return;
    }
    c->stageKind = 0;
    if (c->currentChar == ',')
        ReadStatementChar(ReadNonBlank);
    if (!MatchKeyword("START"))
        ReportCompileMessage(90);
    c->statementCode = 0;
}
