// The four internal run files that carry a table run's work from phase to
// phase: compiled code (ICF), labels (ILF), internal data (IDF) and internal
// tables (ITF), kept in the kfile folder beside the script or, with TIDY,
// as temporary files that vanish when closed.
#pragma once

struct vqvars;

// Open kinds of OpenRunFile.
enum RunFileOpenKind : int {
    RunFileRead = 0, // any value other than 1 and 2
    RunFileCreate = 1,
    RunFileUpdate = 2, // types 3 and 4 only; 1 and 2 read
};

int OpenRunFile(vqvars* vq, int type, int kind);
// Opens a run file to be written again from its start, as RunFileCreate
// does, except that a file already in the kfile folder keeps its bytes
// until they are written over: its writer cuts it at the end of what it
// wrote.  Emptying a large file first costs more than the writes that
// replace it.
int RewriteRunFile(vqvars* vq, int type);
int CloseRunFile(vqvars* vq, int type);
void SetPhaseTitle(void* ignored, const char* text);
// A program without windows takes the phase titles through a hook instead
// of a phase window: creating even a message-only window starts the
// window system's desktop, which costs a short run more than its work.
using PhaseTitleHook = void (*)(const char* text);
void SetPhaseTitleHook(PhaseTitleHook hook);
