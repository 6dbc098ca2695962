// The intermediate data file: the records that DATA stages accept, carried
// to the TABLES stages of the same run or of a later one.  A 200-byte
// header is followed by the records, each encoded against the record
// before it in runs of zero words, of words copied from the previous
// record and of literal words.  The export phase reads the same bytes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "vq/host/IdfCodec.h"

struct COMTXI;

// The execution phase's operations on the file (installed in the
// operations table).
int OpenIdfForStage(COMTXI* x);
int WriteIdfRecord(COMTXI* x);
int CopyWritebackToIdf(COMTXI* x, int mark);
// WRITE BACK with a list: the records buffered since write mark `mark`
// (instruction word 1) take the current values of the bit ranges that
// follow (word 2: 4 words a range, start bit and bit count, 32 bits each).
int RewriteWriteback(COMTXI* x, const int16_t* instruction);
int ReadIdfRecord(COMTXI* x);
// The next chunk of a streamed pass into the record slots, or with `rewind`
// its first chunk again.
int ReadPassChunk(COMTXI* x, int rewind);
// The final header of a DATA stage (the WRITEBACK buffer flushed first);
// 0, or -1 after a failure (abort flag 2).
int FinishIdfForStage(COMTXI* x);
// Closes the file of an IDF= list that a TABLES stage still has open.
void CloseIdfListFile(COMTXI* x);
// Frees the record buffers and the WRITEBACK file (phase close-down).
void FreeIdfBuffers(COMTXI* x);
// The engine's handle of run file `type` (RunFileIcf to RunFileItf), or
// INVALID_HANDLE_VALUE without a run; its path for messages, or the file's
// short name ("IDF", "ITF" ...) without a run.
HANDLE RunFileHandle(int type);
const char* RunFileName(int type);
