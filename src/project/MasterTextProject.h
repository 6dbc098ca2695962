// The in-memory halves of loading and saving a master file: building the
// project settings and the entry directory from the text in the MFT buffer,
// and composing the whole master text again from the directory's entries.
// Reading and writing the file itself, and its lock, wrap these.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Reads the control section and every entry of the MFT buffer (its text
// length is the buffer's size); the master text length becomes the
// position reached.  The project defaults must be set first.  Returns 0, or
// -1 when not one line of a text that is not blank could be read as part of
// a project: then no entry is taken and every line counts as left out.
int MasterTextRead(HWND owner);

// What the last read of the master text could not take into the entry
// directory: entries it could not read or admit, and stray lines between
// entries.  The master text is composed from the directory, so a save drops
// them from the file; the save asks first (MasterFileSave).
struct MasterTextGaps {
    int Entries = 0;                // entry begin lines left out
    int Lines = 0;                  // other lines left out
    std::vector<std::string> Shown; // the first lines left out, each cut short
};
const MasterTextGaps& MasterTextLoadGaps();
bool MasterTextHasGaps();
// Forgets the gaps: the next save writes without asking.
void MasterTextGapsClear();
// The lines the save question shows above its text: the counts, then the
// first lines left out.
std::string MasterTextGapsNotice();

// Composes the master text from the directory's entries, re-reading each
// from the MFT buffer: the control section, the entries and the end line,
// into a new memory block (the text is terminated; length without the
// terminator).  With exportForm, markers, syntax blocks and tables are left
// out and a serial-number question "IOBS" comes first.  Variables with an
// index up to variablesAsQuestions (when 0 or more) are written as
// questions.  On any failure nothing is returned (the block is freed) and
// the result is -1, so that a file is never rewritten without an entry.
int MasterTextCompose(HWND owner, int exportForm, int variablesAsQuestions, HGLOBAL* block,
                      int* length);
