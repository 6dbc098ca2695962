// Deep copies and comparisons of loaded entries.  A copy never shares a
// block with its source, so either may be freed first.  Copies return 0, or
// -1 after a message (the target keeps the blocks made so far; its holder
// frees them with EntryStorageFree).  Comparisons return 0 when equal, 1
// when different, -1 when a block cannot be locked.
#pragma once

#include <windows.h>

#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

int CopyWholeEntry(HWND owner, EntryHeader* target, const EntryHeader* source);
int CopyAllQuestions(HWND owner, EntryHeader* target, const EntryHeader* source);
int CopyQuestionDetails(HWND owner, QuestionBlock* target, const QuestionBlock* source);
int CopyAllResponses(HWND owner, EntryHeader* target, const EntryHeader* source);
int CopyResponseDetails(HWND owner, ResponseBlock* target, const ResponseBlock* source);

int CompareWholeEntry(HWND owner, const EntryHeader* first, const EntryHeader* second);
int CompareAllQuestions(HWND owner, const EntryHeader* first, const EntryHeader* second);
int CompareQuestionDetails(HWND owner, const QuestionBlock* first, const QuestionBlock* second);
int CompareAllResponses(HWND owner, const EntryHeader* first, const EntryHeader* second);
