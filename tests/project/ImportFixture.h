// Shared set-up of the importer tests: the source file chosen through a
// scripted file dialog, the import run into a scratch project, and the
// written master file loaded back the way the project window reloads it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

// What the last open-file dialog was asked to show.
struct ImportDialogSeen {
    std::string Title, Filter, InitialFolder;
    DWORD Flags = 0;
    int Count = 0;
};
const ImportDialogSeen& ImportDialogLast();

struct ImportOutcome {
    int Result = 0;
    std::vector<ShownMessage> Messages; // boxes of the import itself
    std::vector<RecordedBox> Boxes;     // the same boxes as shown
    std::string Master;                 // bytes written ("" when no file)
    bool MasterWritten = false;
    std::vector<unsigned> LoadMessages; // catalogue numbers shown by the reload
    std::string LoadTexts;              // and what they named
};

// Runs one import (ImportCi3, ImportTripleS or a Quantum variant) with the
// source chosen as `source` ("" cancels the dialog, "!hex" makes it fail
// with that extended error), into the project `project` (a .kdf path), then
// reloads the master file when one was written.
ImportOutcome RunImport(const std::function<int(HWND, const char*)>& importer,
                        const std::string& source, const std::string& project);

// The fixture's bytes as the importers see them on disk (CR LF lines).
std::string ImportFixture(const std::string& name);
// Copies a fixture into the folder under a new name; returns the path.
std::string ImportFixtureCopy(const ScratchFolder& folder, const std::string& fixture,
                              const std::string& name);
// A golden master file: the fixture's text with CR LF lines.
std::string Golden(const std::string& name);
// True when the load showed any of the messages that say the master file is
// faulty (not the expected beginning, incomplete, cannot be loaded).
bool LoadFaulty(const ImportOutcome& outcome);
