// Run messages (user catalogue, 30000 + n), engine messages (34000 + n) and
// VQ errors and questions (50000 + n) as a table run reports them: every
// message is written into the run log, and a box is shown only when the run
// is interactive; batch and background runs take a fixed answer instead.
#pragma once

#include <windows.h>

struct GlobalRecord;
struct vqvars;

int RunMessage(HWND owner, unsigned n, UINT flags);
int RunMessageSystemError(HWND owner, unsigned n, const char* name, UINT flags);
int RunMessageText(HWND owner, unsigned n, const char* inserted, UINT flags);

// The 80-character engine message line of n (no terminator); 0, or -1 for
// a number that is not in the catalogue.  Needs no engine state.
int LoadEngineMessage(GlobalRecord* global, unsigned n, char* buffer, int width);
int LogEngineMessage(GlobalRecord* global, unsigned n);
int LogEngineMessageText(GlobalRecord* global, unsigned n, const char* inserted, int length);
int NoteEngineMessage(HWND owner, unsigned n);
int NoteEngineMessageText(HWND owner, unsigned n, const char* inserted, int length);

int EngineErrorBox(vqvars* vq, unsigned n, const char* text);
int EngineQuestionBox(vqvars* vq, unsigned n, const char* text);
int EngineSystemErrorBox(vqvars* vq, unsigned n, const char* text);

int EngineLogCaption(vqvars* vq, unsigned n, const char* text, char* buffer);
int SystemErrorText(char* buffer, int size);
int LoadVQErrorText(HINSTANCE module, unsigned n, char* buffer, int size);
int AppendTitleBrand(vqvars* vq, HWND window, const char* tag);

// The caption of the engine's boxes: brand, version, the word and, when n is
// above 0, n in four digits.
void EngineCaption(const vqvars* vq, const char* word, unsigned n, char* caption, int size);

// Logs both texts as error lines; with ask set and an interactive run asks
// OK/Cancel, and Cancel sets the abort flag to 1.
int RunErrorBox(HWND owner, int ask, const char* first, const char* second);
