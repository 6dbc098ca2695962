/*
 * Holds the storage of the two program-wide records and fills in their defaults.
 * ProjectDefaultsSet runs MasterLayoutDefaultsSet, which runs LineCodeTablesSet, and then adds the
 * values that depend on the edition. Zeroing wipes the letter tables too, so defaults are set
 * after it, not before.
 */
#include "core/GlobalRecord.h"

#include <cstring>

#include "core/Edition.h"

namespace {
GlobalRecord GlobalStorage;
ProjectStateBlock StateStorage;

struct LetterCode {
    char Letter;
    short Code;
};

constexpr LetterCode ControlLineTable[] = {
    {'A', 215}, {'C', 205}, {'D', 211}, {'F', 208}, {'G', 203}, {'I', 212},
    {'J', 202}, {'O', 207}, {'P', 210}, {'Q', 201}, {'R', 206}, {'S', 204},
    {'T', 209}, {'U', 213}, {'V', 214}, {'Y', 216}};

constexpr LetterCode KLineTable[] = {
    {'A', 313}, {'B', 301}, {'D', 308}, {'E', 312}, {'F', 310}, {'H', 306}, {'L', 304},
    {'M', 314}, {'N', 302}, {'O', 311}, {'T', 303}, {'V', 305}, {'W', 309}, {'Y', 307}};

// The -1 entries stay distinct from the 0 that unlisted letters such as H get.
constexpr LetterCode LineStartTable[] = {
    {'A', -1}, {'B', 102}, {'C', 1},   {'D', 101}, {'E', 106}, {'F', 5},  {'G', 6},
    {'I', -1}, {'K', 7},   {'L', 104}, {'O', 108}, {'P', 109}, {'Q', 4},  {'R', 105},
    {'S', 2},  {'T', 103}, {'V', 8},   {'X', 3},   {'Y', 107}, {'Z', 99}};

// Clears the table first, so unlisted letters read 0. Letters must be capitals: 'C' - 'A' gives
// index 2.
template <size_t N> void FillLetterTable(short (&table)[26], const LetterCode (&codes)[N]) {
    std::memset(table, 0, sizeof table);
    for (const LetterCode& entry : codes)
        table[entry.Letter - 'A'] = entry.Code;
}
} // namespace

GlobalRecord* const TheGlobal = &GlobalStorage;
ProjectStateBlock* const TheState = &StateStorage;
ProgramHandles TheHandles;

void GlobalRecordsZero() {
    std::memset(&GlobalStorage, 0, sizeof GlobalStorage);
    std::memset(&StateStorage, 0, sizeof StateStorage);
}

void LineCodeTablesSet(GlobalRecord* global) {
    FillLetterTable(global->ControlLineCodes, ControlLineTable);
    FillLetterTable(global->KLineCodes, KLineTable);
    FillLetterTable(global->LineStartCodes, LineStartTable);
}

void MasterLayoutDefaultsSet(GlobalRecord* global) {
    LineCodeTablesSet(global);

    std::strcpy(global->CodeOrder, "1234567890");

    global->Page = PageSettings{78, 62, 1, 120, 46, 5, 0};

    global->JobNumberLocation = 0;
    global->SerialStart = 0;
    global->SerialWidth = 0;
    global->CardStart = 0;
    global->CardWidth = 0;
    global->MasterTextLength = 0;
    std::memset(global->CardTypes, 0, sizeof global->CardTypes);
}

int ProjectDefaultsSet(GlobalRecord* global) {
    MasterLayoutDefaultsSet(global);
    global->RecordLength = 80;

    // Goes to the shared state block, whichever record was passed in.
    ControlSettings& control = TheState->Control;
    control.ProjectPath1[0] = '\0';
    control.ProjectPath2[0] = '\0';
    control.Title1[0] = '\0';
    control.Title2[0] = '\0';
    control.Title3[0] = '\0';
    control.JobNumber[0] = '\0';

    // Blanks mark unset switches, and the array has no terminator. Indexes are written as the
    // switch number less one.
    std::memset(global->ProjectSwitches, ' ', sizeof global->ProjectSwitches);
    global->ProjectSwitches[7 - 1] = 'A';
    global->ProjectSwitches[8 - 1] = 'Q';
    global->ProjectSwitches[10 - 1] = 'E';
    global->ProjectSwitches[12 - 1] = 'S';
    global->ProjectSwitches[14 - 1] = 'F';

    const int edition = GetEditionCode();
    if (edition == 21) {
        // DataNameKindOf tests switch 3 first, so 'M' outweighs the 'A' in switch 7. The card
        // width stays 0, meaning no cards.
        global->ProjectSwitches[3 - 1] = 'M';
    } else {
        // Serial number in columns 1 to 5, card number in 6 and 7, with only card 1 marked as
        // used.
        global->SerialStart = 1;
        global->SerialWidth = 5;
        global->CardStart = 6;
        global->CardWidth = 2;
        global->CardTypes[0] = 1;
    }

    TheState->MasterTextForm = 1;
    return edition;
}
