// Format settings in scripts: the lists of FORMAT=, of a table's "(F="
// options, of PRINTTABLE and of the T, F and K label controls, all read by
// one reader against the SETFMT table; the settings of a table rebuilt from
// its formats record; the record area operand.
#include <cstring>

#include "core/Encodings.h"
#include "project/Setfmt.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int FaultyOptionName = 71;
constexpr int FaultySetting = 72;
constexpr int LimitAUnderB = 75;
constexpr int OnlyInTableStatements = 85;
constexpr int NotInTableStatements = 121;
constexpr int ExpectedSlash = 187;
constexpr int DiskFileError = 228;
constexpr int FormatAlreadySet = 60;
// Stands in a numeric setting written as the lone letter U. It fits in 16 bits, so the narrowing
// casts into RunSettings and into the pairs keep it intact.
constexpr int UnsetValue = -12345;
constexpr int KindNumber = 1, KindCharacter = 2, KindLogical = 3;

// Numeric settings that read as switches: alone 1, with "N" 0.
constexpr const char* SwitchKeys[] = {"ANC", "ANR", "CHI", "RNK", "SIG", "TTT", "PRO"};
// Numeric settings that may be negative.
constexpr const char* SignedKeys[] = {"ANC", "ANR", "IFB", "IFF", "LBT", "LPP"};

// Compares three characters, so a key needs no terminator after them. The callers pass the length
// by hand: a key added to SwitchKeys or SignedKeys also needs the 7 or 6 at its call raised.
bool Among(const char* key, const char* const* keys, int n) {
    for (int i = 0; i < n; ++i)
        if (std::strncmp(key, keys[i], 3) == 0)
            return true;
    return false;
}

bool IsSwitch(const char* key) {
    return Among(key, SwitchKeys, 7);
}

bool IsLetter(unsigned char letter) {
    return letter >= 'A' && letter <= 'Z';
}

// A switch standing directly before one of these characters has no number and counts as 1. The end
// of the statement is not among them, so loops that wait for them must also test readerState.
bool EndsSetting(unsigned char ch) {
    return ch == '/' || ch == ')' || ch == ',' || ch == '>';
}

void Next() {
    ReadStatementChar(ReadNonBlank);
}

// The row of a key in the settings table, or -1.
int RowOf(const char* key) {
    // The lookup gets a terminated copy of the first three characters, so a caller may pass a
    // longer buffer.
    char k[4] = {key[0], key[1], key[2], '\0'};
    return SetfmtFind(k);
}

// Settles the case where three letters beginning with N are a key themselves and the letters after
// the N form another key: the N is split off if that other key is logical or a switch.
bool Negatable(int row) {
    return row >= 0 &&
           (TheGlobal->SetfmtKinds[row] == KindLogical || IsSwitch(TheGlobal->SetfmtKeys[row]));
}

bool Ignored(const char* key) {
    const COMRTI* c = Comrti();
    for (int i = 0; i < c->ignoreCount; ++i)
        if (std::strncmp(c->ignoreKeys[i], key, 3) == 0)
            return true;
    return false;
}

// SPN and STN are accepted in these statements alone. The test for TLT in ReadSettings names 4, 21
// and 25 itself and leaves out the range 300 to 399.
bool InTableStatement() {
    const int code = Comrti()->statementCode;
    return code == 4 || code == 21 || code == 25 || (code >= 300 && code <= 399);
}

// Skips the value of an ignored setting: a quoted character, or the text
// up to the end of the setting.
void SkipValue() {
    COMRTI* c = Comrti();
    if (c->currentChar == '\'') {
        // The first read reaches the quoted character and the second the place of the closing
        // quote. If no quote stands there, the character reached is left to the caller's test for
        // "/" or the end of the list.
        ReadStatementChar(ReadNext);
        ReadStatementChar(ReadNext);
        if (c->currentChar == '\'')
            Next();
        return;
    }
    // The end of the statement and a stopped compile bring no ending character, so without these
    // two tests the loop would not finish.
    while (!EndsSetting(c->currentChar) && c->readerState != 4 && !CompileStopped())
        Next();
}

// A character value: one character, or up to 4 characters in single quotes.
int ReadCharacterValue(int row) {
    COMRTI* c = Comrti();
    char text[8] = {};
    if (c->currentChar == '\'') {
        int n = 0;
        // Reads with ReadNext and not with Next, so that a blank between the quotes stays part of
        // the value.
        for (ReadStatementChar(ReadNext); c->currentChar != '\''; ReadStatementChar(ReadNext)) {
            // The count is tested before the character is stored: a fifth character gives error
            // 72, and the text keeps its terminating null.
            if (c->readerState == 4 || c->currentChar == 0 || n == 4) {
                SetPending(FaultySetting);
                return 0;
            }
            text[n++] = static_cast<char>(c->currentChar);
        }
        Next();
    } else {
        // An absent value returns 0 without a pending error; ReadSettings turns that 0 into error
        // 72.
        if (c->currentChar == 0 || EndsSetting(c->currentChar))
            return 0;
        text[0] = static_cast<char>(c->currentChar);
        Next();
    }
    const vqvars* vq = TheEngine();
    // The setting goes in as row + 1, the same 1-based number that the collected pairs carry.
    return FormatCharFromText(vq != nullptr && vq->unicodeText != 0, row + 1, text);
}

// The key at the current character, with its "N" prefix: the row, or -1
// after pending error 71.
int ReadKey(bool* negated, char key[4]) {
    // Besides a row and -1 the result can be -2, for a key of the ignore list whose value the
    // caller has to skip.
    COMRTI* c = Comrti();
    char letters[5] = {};
    int n = 0;
    *negated = false;
    for (; n < 3; ++n) {
        if (!IsLetter(c->currentLetter))
            return SetPending(FaultyOptionName);
        letters[n] = static_cast<char>(c->currentLetter);
        Next();
    }
    int row = RowOf(letters);
    // A fourth letter is needed before the N can be a prefix. With "NCHI", letters holds "NCH" and
    // the current letter is I, so rest becomes "CHI", a switch, and the result is the row of CHI
    // with negated set.
    if (letters[0] == 'N' && IsLetter(c->currentLetter)) {
        // "N" and a key that takes it, or a key of its own beginning with N.
        const char rest[4] = {letters[1], letters[2], static_cast<char>(c->currentLetter), 0};
        const int negatedRow = RowOf(rest);
        // If the three letters are no key, the N is split off even from a key that takes none;
        // ReadSettings then refuses it with error 71.
        if (negatedRow >= 0 && (row < 0 || Negatable(negatedRow))) {
            Next();
            *negated = true;
            std::memcpy(letters, rest, 4);
            row = negatedRow;
        }
    }
    std::memcpy(key, letters, 3);
    key[3] = '\0';
    if (row < 0 && letters[0] == 'N' && !Ignored(letters)) {
        // "N" before an ignored key.
        const char rest[4] = {letters[1], letters[2], static_cast<char>(c->currentLetter), 0};
        if (IsLetter(c->currentLetter) && Ignored(rest)) {
            Next();
            std::memcpy(key, rest, 4);
            *negated = true;
            return -2;
        }
    }
    // Comes before the test of the row, so an ignored key is passed over whether or not the
    // settings table holds it.
    if (Ignored(key))
        return -2;
    if (row < 0)
        return SetPending(FaultyOptionName);
    return row;
}

// Reads a list of settings.  Applying puts each in force; collecting
// appends its (setting, value) pair to the list.
int ReadSettings(bool apply, int16_t* pairs, int room, int* words) {
    // When applying, pairs and words are not touched and may be null. When collecting, words is
    // both the starting index and the running count, so new pairs go behind those already there.
    COMRTI* c = Comrti();
    short* inForce = TheGlobal->RunSettings;
    for (;;) {
        bool negated = false;
        char key[4];
        const int row = ReadKey(&negated, key);
        // -2 has to be picked out before the general test for a negative row, which ends the list
        // as a fault.
        if (row == -2) {
            SkipValue();
        } else {
            if (row < 0)
                return -1;
            const int kind = TheGlobal->SetfmtKinds[row];
            if (negated && kind != KindLogical && !IsSwitch(key))
                return SetPending(FaultyOptionName);
            if ((std::strcmp(key, "SPN") == 0 || std::strcmp(key, "STN") == 0) &&
                !InTableStatement())
                return SetPending(OnlyInTableStatements);
            const int code = c->statementCode;
            if (std::strcmp(key, "TLT") == 0 && (code == 4 || code == 21 || code == 25))
                return SetPending(NotInTableStatements);
            int value = 0;
            if (kind == KindLogical) {
                value = negated ? 0 : 1;
            } else if (kind == KindCharacter) {
                value = ReadCharacterValue(row);
                if (c->pendingError != 0)
                    return -1;
                if (value == 0)
                    return SetPending(FaultySetting);
            } else if (IsSwitch(key) && (negated || EndsSetting(c->currentChar))) {
                // So "CHI/" gives 1 and "NCHI/" gives 0, while "CHI2/" goes on to the number
                // reader and gives 2.
                value = negated ? 0 : 1;
            } else if (c->currentLetter == 'U' && !IsLetter(c->nextLetter)) {
                Next();
                value = UnsetValue;
            } else {
                value = ReadNumber16();
                if (c->pendingError != 0)
                    return -1;
                // Comes before the sign test, which would refuse a negative SHG because SHG is not
                // among the signed keys.
                if (std::strcmp(key, "SHG") == 0 && value < 0)
                    value = 3;
                if (value < 0 && !Among(key, SignedKeys, 6))
                    return SetPending(FaultySetting);
                if (std::strcmp(key, "ILE") == 0 && value > 100)
                    return SetPending(FaultySetting);
            }
            // The limit being set is compared with the other one as SettingValue gives it. LMA 5
            // against an LMB of 8 is error 75; equal limits pass.
            if (kind == KindNumber &&
                (std::strcmp(key, "LMA") == 0 || std::strcmp(key, "LMB") == 0)) {
                const int a = std::strcmp(key, "LMA") == 0 ? value : SettingValue("LMA");
                const int b = std::strcmp(key, "LMB") == 0 ? value : SettingValue("LMB");
                if (a < b)
                    return SetPending(LimitAUnderB);
            }
            if (apply) {
                // A setting that already has this value draws a message, but it is stored all the
                // same and the list goes on.
                if (inForce[row] == value)
                    ReportCompileMessage(FormatAlreadySet);
                inForce[row] = static_cast<short>(value);
            } else {
                // Room is counted in words, two to a pair. A key given twice takes two pairs, so a
                // long list can fill the room even though its keys are valid; that is error 72.
                if (*words + 2 > room)
                    return SetPending(FaultySetting);
                pairs[(*words)++] = static_cast<int16_t>(row + 1);
                pairs[(*words)++] = static_cast<int16_t>(value);
            }
        }
        // The ending character is left unread for the caller, which checks it against its own
        // statement's form.
        const unsigned char ch = c->currentChar;
        if (ch == ')' || ch == ',' || ch == '>')
            return 0;
        if (ch != '/')
            return SetPending(ExpectedSlash);
        Next();
    }
}
} // namespace

int ReadFormatSettings(int mode) {
    COMRTI* c = Comrti();
    if (mode == 1)
        return ReadSettings(true, nullptr, 0, nullptr);
    // Starts from the words already collected, so several lists add up in changedOptions. The new
    // count is stored after a fault too, which keeps the pairs read before it.
    int words = c->changedOptionWords;
    const int result = ReadSettings(false, c->changedOptions, 2 * SetfmtCount, &words);
    c->changedOptionWords = words;
    return result;
}

int ReadFormatSettingList(int16_t* pairs, int room) {
    COMRTI* c = Comrti();
    // Inside a text the faults are reported at once; the text goes on.
    const short outer = c->pendingError;
    // ReadSettings gives up after a value if an error is pending, so an older error has to be set
    // aside or it would be taken for a fault of this list. It is put back afterwards.
    c->pendingError = 0;
    int words = 0;
    const int result = ReadSettings(false, pairs, room, &words);
    const short fault = c->pendingError;
    c->pendingError = outer;
    if (result < 0 || fault != 0) {
        ReportCompileMessage(fault != 0 ? fault : FaultyOptionName);
        return -1;
    }
    // The result counts words, so it is twice the number of settings; a list of ignored keys gives
    // 0.
    return words;
}

void CompileFormatSettings() {
    COMRTI* c = Comrti();
    if (ReadFormatSettings(1) != 0)
        return;
    c->optionsChangedStage |= 3;
    c->formatPending = 1;
    c->formatsChanged = 1;
    if (c->currentChar != ',')
        SetPending(44);
}

void CopyFormats(const TableEntry* table) {
    COMRTI* c = Comrti();
    // The settings in force are the base, and the pairs of the table's record are laid over them.
    // A table without a record (formats is 0) keeps the plain copy.
    std::memcpy(c->tableSettings, TheGlobal->RunSettings, sizeof c->tableSettings);
    if (table->formats == 0)
        return;
    int next = 0;
    int16_t header[2] = {};
    const int position = table->formats + table->labelBase;
    int16_t pairs[2 * SetfmtCount];
    // The record is the mark "%F", a word count and then the pairs. The count is checked before
    // the second read because it decides how much goes into the fixed array pairs.
    bool sound = flgetwa(TheGlobal, c->ilfUnit, position, header, 2, &next) == 0 &&
                 header[1] >= 0 && header[1] <= 2 * SetfmtCount &&
                 std::memcmp(header, "%F", 2) == 0;
    if (sound)
        sound = flgetwa(TheGlobal, c->ilfUnit, next, pairs, header[1], &next) == 0;
    if (!sound) {
        LogEngineMessageText(TheGlobal, DiskFileError, "Formats", 7);
        FailCompile();
        return;
    }
    // Stepping by two with i + 1 tested leaves out an odd last word. Setting numbers outside the
    // table are passed over, so nothing is written beyond tableSettings.
    for (int i = 0; i + 1 < header[1]; i += 2)
        if (pairs[i] >= 1 && pairs[i] <= SetfmtCount)
            c->tableSettings[pairs[i] - 1] = pairs[i + 1];
}

// Reads what CopyFormats left behind, so that must have run for the table first. An unknown key
// gives 0, which the caller cannot tell from a setting of 0.
short TableSetting(const char* key) {
    const int row = RowOf(key);
    return row >= 0 ? Comrti()->tableSettings[row] : 0;
}

// Returns 0 with the area set, or -1 with an error pending. Outside card form the area starts at 1
// and takes the record length, or 350000 if that length is not between 1 and 349999.
int ReadRecordArea(int32_t* start, int32_t* length) {
    COMRTI* c = Comrti();
    const int cardWidth = c->run.cardColumns > 0 ? c->run.cardColumns : 80;
    if (c->currentChar == '$') {
        // A field: a variable or a data location such as $10-12.
        CompileVariableReference(0);
        if (c->pendingError != 0)
            return -1;
        const VarEntry v = c->currentOperand;
        // The operand is taken out of the compile record, so that a later expression does not
        // begin with it.
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (v.type != VarField || v.locationKind == 2)
            return SetPending(3);
        *start = v.startColumn;
        *length = v.columnCount;
        return 0;
    }
    if (c->stage.recordForm == 1) {
        *start = 1;
        *length = cardWidth;
        if (c->currentChar < '0' || c->currentChar > '9')
            return 0;
        // Card 3 gives start 3 * 100 + 1 = 301 with the card width as length. Card 0 draws message
        // 39 and gives start 1.
        const int32_t card = ReadNumber32();
        if (c->pendingError != 0)
            return -1;
        if (card < 0 || card > c->stage.highestCard)
            return SetPending(8);
        if (card == 0)
            ReportCompileMessage(39);
        else if (card < 1000 && c->stage.cardTypes[card - 1] == 0)
            ReportCompileMessage(114);
        *start = card * 100 + 1;
        return 0;
    }
    *start = 1;
    *length = c->stage.recordLength > 0 && c->stage.recordLength < 350000 ? c->stage.recordLength
                                                                          : 350000;
    return 0;
}
