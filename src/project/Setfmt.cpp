#include "project/Setfmt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "core/Edition.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/EngineCatalogues.h"
#include "project/EngineHooks.h"
#include "core/WindowSystem.h"

namespace {

static_assert(SetfmtZZW == SetfmtCount - 1, "the SETFMT list has one row per setting");

// The compiler, the field reads and the print phase look settings up thousands of times a
// run: the row found for a key of three capitals is remembered here (as row + 1, 0 while
// unknown). A load of the table forgets every row, and a remembered row is checked against
// the table before it is used all the same.
int16_t RowOfKey[26 * 26 * 26];

// The place of a key of three capitals in RowOfKey, -1 for any other key.
int KeySlot(const char* key) {
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (!capital(key[0]) || !capital(key[1]) || !capital(key[2]))
        return -1;
    return ((key[0] - 'A') * 26 + (key[1] - 'A')) * 26 + (key[2] - 'A');
}

bool RowHasKey(const GlobalRecord* g, int row, const char* key) {
    const char* k = g->SetfmtKeys[row];
    return g->SetfmtKinds[row] != 0 && k[0] == key[0] && k[1] == key[1] && k[2] == key[2];
}
} // namespace

void SetfmtTableLoad(const SetfmtLoadRules& rules) {
    GlobalRecord* g = TheGlobal;
    std::memset(RowOfKey, 0, sizeof RowOfKey);
    std::memset(g->SetfmtKeys, ' ', sizeof g->SetfmtKeys);
    std::memset(g->SetfmtPhases, ' ', sizeof g->SetfmtPhases);
    std::memset(g->SetfmtKinds, 0, sizeof g->SetfmtKinds);
    HINSTANCE strings =
        TheHandles.hStringInstance ? TheHandles.hStringInstance : GetModuleHandleA(nullptr);
    for (int row = 0; row < SetfmtCount; ++row) {
        g->SetfmtValues[row] = 0;
        char text[257] = {};
        const int length = LoadResourceText(
            strings, SetfmtTextBase + 1 + static_cast<unsigned>(row), text, sizeof text);
        if (length <= 0) {
            rules.Fault();
            return;
        }
        // Columns beyond the text read as blanks.
        auto at = [&](int column) { return column < length ? text[column] : ' '; };
        if (at(17) == 'N')
            continue;
        const char kind = at(4);
        if (kind != 'N' && kind != 'C' && kind != 'L') {
            rules.Fault();
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            g->SetfmtKeys[row][i] = at(i);
            g->SetfmtPhases[row][i] = at(6 + i);
        }
        if (kind == 'N') {
            char number[7] = {};
            for (int i = 0; i < 6; ++i)
                number[i] = at(10 + i);
            g->SetfmtKinds[row] = 1;
            g->SetfmtValues[row] = static_cast<short>(std::atoi(number));
        } else if (kind == 'C') {
            const char character[2] = {at(15), '\0'};
            const int value = rules.Character(row + 1, character);
            g->SetfmtKinds[row] = 2;
            g->SetfmtValues[row] = static_cast<short>(value);
            if (value == 0 && rules.ZeroCharacterIsFault)
                rules.Fault();
        } else {
            g->SetfmtKinds[row] = 3;
            g->SetfmtValues[row] = at(15) == 'T' ? 1 : 0;
        }
    }
}

void SetfmtLoadDefaults() {
    SetfmtLoadRules rules;
    rules.Fault = [] {
        ShowEngineMessageDetail(nullptr, EmUnrecognisedFormatOption, "SETFMT", 6);
    };
    rules.Character = [](int, const char* text) {
        return static_cast<int>(static_cast<unsigned char>(text[0]));
    };
    rules.ZeroCharacterIsFault = false;
    SetfmtTableLoad(rules);
}

int SetfmtFind(const char* key) {
    // A key is three characters padded with blanks and holds no zero byte,
    // so comparing character by character stops at the end of a shorter
    // key just as strncmp would.
    const GlobalRecord* g = TheGlobal;
    const int slot = KeySlot(key);
    if (slot >= 0) {
        const int known = RowOfKey[slot] - 1;
        if (known >= 0 && RowHasKey(g, known, key))
            return known;
    }
    for (int row = 0; row < SetfmtCount; ++row) {
        if (RowHasKey(g, row, key)) {
            if (slot >= 0)
                RowOfKey[slot] = static_cast<int16_t>(row + 1);
            return row;
        }
    }
    return -1;
}

int ProjectReset(HWND window) {
    GlobalRecord* g = TheGlobal;
    ProjectStateBlock* state = TheState;
    state->ReferenceCheckState = 4;
    g->DataFileName[0] = '\0';
    g->ScriptPath[0] = '\0';
    state->ProjectFilePath[0] = '\0';
    state->QuestionnaireName[0] = '\0';
    const bool changed = state->ProjectChanged != 0;
    // The master file is released whenever it is held: it is also held while
    // the project is unchanged (around the questionnaire and report dialogs),
    // and a handle merely forgotten would keep every other copy out of it.
    if (state->hProjectLock && state->hProjectLock != INVALID_HANDLE_VALUE)
        FileClose(&state->hProjectLock);
    state->hProjectLock = INVALID_HANDLE_VALUE;
    if (GetEditionCode() == 21)
        g->ProjectSwitches[2] = 'M';
    if (TheProjectEngineHooks.InitWorkFiles != nullptr)
        TheProjectEngineHooks.InitWorkFiles(g);
    if (window)
        SetWindowTextA(window, "{unknown}");
    ProjectDefaultsSet(g);
    MFTFree();
    EntryDirectoryFree();
    SetfmtLoadDefaults();
    state->ReferenceCheckState = 4;
    if (changed) {
        state->ProjectChanged = 0;
        if (g->hwndMain)
            InvalidateRect(g->hwndMain, nullptr, TRUE);
    }
    return 0;
}
