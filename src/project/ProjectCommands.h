// The commands of the project window: one table (resources/ProjectCommands.def)
// gives each command's menu items, guards and action; the menus of the
// project editions are built from it and the window's command messages are
// dispatched through it.
#pragma once

#include <windows.h>

struct GlobalRecord;

// Where an item sits: a popup of the menu bar, a popup inside one, the bar
// itself, or nowhere.
enum class MenuPlace {
    None,
    Bar,
    File,
    Import,
    Entries,
    New,
    Select,
    View,
    Project,
    Data,
    InputFiles,
    Cati,
    Quota,
    Sample,
    Serial,
    Tables,
    Options,
    Help,
};

// Guards, run in this order; each refusal ends the command with 0.
enum ProjectGuard : unsigned {
    GuardTables = 1u << 0,       // no quick table dialog or tables window open
    GuardNot21 = 1u << 1,        // the command does nothing in the Balwent edition
    GuardG1 = 1u << 2,           // a named project is needed
    GuardG2 = 1u << 3,           // not in the input editions
    GuardNothing21 = 1u << 4,    // nothing in the Balwent edition (after G1 and G2)
    GuardG3 = 1u << 5,           // no definition or dependent window open
    GuardG4 = 1u << 6,           // no data list or data window open
    GuardG5 = 1u << 7,           // nor any table dialog or tables window
    GuardDefinitions = 1u << 8,  // definition dialogs closed at the user's word
    GuardAskFolder = 1u << 9,    // the projects folder warning answered Yes
    GuardDiscard = 1u << 10,     // a changed project: the discard question answered Yes
    GuardExportsAllowed = 1u << 11, // the project allows exports ("C M" not above 0)
    GuardSave = 1u << 12,        // a changed project is saved first, at the user's word
    GuardR2 = 1u << 13,          // no known reference errors
    GuardLock = 1u << 14,        // the master file held around the command's dialog
};

// The named command ids (PC_ and the command's name).
enum ProjectCommandId : int {
#define PROJECT_POPUP(place, parentMain, parentBalwent, text)
#define PROJECT_SEPARATOR(placeMain, placeBalwent)
#define PROJECT_COMMAND(id, name, text, balwentText, placeMain, placeBalwent, guards, saveWords,    \
                        advice, action, argument)                                                  \
    PC_##name = id,
#include "resources/ProjectCommands.def"
#undef PROJECT_COMMAND
#undef PROJECT_SEPARATOR
#undef PROJECT_POPUP
};

// The menu of the edition (21: the Balwent menu, else the main menu), built
// from the command table.  The caller owns it.
HMENU ProjectMenuCreate(int edition);

// Runs the command: toolbar ids are turned into their menu commands first.
// Returns the command's result; `handled` is false for ids the table does
// not hold and for the two menu-bar titles (default processing).
LRESULT ProjectCommand(HWND window, int id, bool* handled);

// Whether the row exists, and its menu text in the edition (null when the
// command has no item in that edition's menu).
bool ProjectCommandKnown(int id);
const char* ProjectCommandMenuText(int id, int edition);

// The one-time advice boxes: eight flags (seven for the commands, one for
// the questionnaire dialog's topline count), cleared at start-up.
constexpr int AdviceFlagCount = 8;
constexpr int AdviceToplineFlag = 7;
extern int AdviceShown[AdviceFlagCount];
// Shows the advice once per run: the flag is set and the box shown only
// when the flag was clear.
void AdviceOnce(HWND window, int flag, const char* text);

// The windows and programs the commands open live above this folder: the
// program installs them here at start-up; an unset hook does nothing (a
// test installs its own to see the calls).
struct ProjectWindowHooks {
    void (*PrintFile)(HWND owner, const char* helpFile, const char* styleFolder,
                      const char* projectFolder);
    // 0 when a file was chosen (its path in `path`, 261 characters).
    int (*ViewFileChoose)(HWND owner, const char* initialFolder, char* path);
    void (*ProjectSettingsView)(GlobalRecord* global);
    void (*EntriesSummary)(HWND owner, int mode);
    // index -2: the `count` entries of `indexes`.
    void (*EntriesDetail)(int index, int count, const int* indexes);
    void (*DataLocationsView)(HWND owner);
    HWND (*DataWindowCreate)(HWND owner, int launchKind);
    int (*RawDataConvert)(HWND window, const char* helpFile, const char* folder);
    int (*RunScript)(GlobalRecord* global, int runMode, HWND owner, int runKind,
                     const char* extraControl);
};
void SetProjectWindowHooks(const ProjectWindowHooks& hooks);
const ProjectWindowHooks& TheProjectWindowHooks();

// Saves the project as the save command does when it has a name: the
// entries are written to the master file and loaded again.  An unnamed
// project asks for a name first.  0 when saved, -1 when not.
int ProjectSaveNow(HWND window);
