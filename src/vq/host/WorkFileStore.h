// The paged work-file store: the engine's work units 4 to 64, each a file,
// reached through one cache of 64 pages of 4,096 bytes shared by all units,
// with least-recently-used replacement over the chain of page slots (the
// ladder) and write-back of changed pages.
//
// Positions are 1-based byte positions in a unit's file.  A 16-bit word
// lives at an odd position (an even position is first moved up by one), a
// 32-bit integer at a position 4k + 1 (moved up to the next one); both are
// stored low byte first and never straddle a page.  Every transfer returns
// 0 or -1 and gives the position after the data in `next`.  Reads beyond
// the end of a file give zeros.
#pragma once

#include <windows.h>
#include <cstdint>

struct GlobalRecord;

// Unit modes.
enum WorkUnitMode : int {
    UnitClosed = 0,
    UnitRead = 1,
    UnitCreate = 2,
    UnitOpenAlways = 3,
    UnitTemporary = 13,
    UnitAttachedRead = 21,
    UnitAttachedWrite = 22,
};

int flinit(GlobalRecord* global);
int flfree(GlobalRecord* global);
// Opens a unit on the file named by the field's first characters (up to
// 260, trailing blanks cut); mode 13 makes a temporary file and ignores it.
int FLOPEN(GlobalRecord* global, int unit, const char* name, int nameLength, int mode);
// Makes an open file a unit (21 reading, 22 writing); the store never
// closes an attached handle.
int flattach(GlobalRecord* global, int unit, const char* name, HANDLE file, int mode);
int flclose(GlobalRecord* global, int unit);

int flgetc(GlobalRecord* global, int unit, int position, unsigned char* byte, int* next);
int flputc(GlobalRecord* global, int unit, int position, unsigned char byte, int* next);
int flgetw(GlobalRecord* global, int unit, int position, int16_t* word, int* next);
int flputw(GlobalRecord* global, int unit, int position, int16_t word, int* next);
int flgeti(GlobalRecord* global, int unit, int position, int32_t* value, int* next);
int flputi(GlobalRecord* global, int unit, int position, int32_t value, int* next);
int flgets(GlobalRecord* global, int unit, int position, void* buffer, int count, int* next);
int flputs(GlobalRecord* global, int unit, int position, const void* bytes, int count, int* next);
int flgetwa(GlobalRecord* global, int unit, int position, int16_t* words, int count, int* next);
int flputwa(GlobalRecord* global, int unit, int position, const int16_t* words, int count,
            int* next);
int flzero(GlobalRecord* global, int unit, int position, int count, int* next);
int flgetia(GlobalRecord* global, int unit, int position, int32_t* values, int count, int* next);
int flputia(GlobalRecord* global, int unit, int position, const int32_t* values, int count,
            int* next);
int flgetline(GlobalRecord* global, int unit, int position, char* buffer, int width, int* next);
int flputline(GlobalRecord* global, int unit, int position, const char* text, int length,
              int* next);
int flputeol(GlobalRecord* global, int unit, int position, int* next);
int flgetnum(GlobalRecord* global, int unit, int position, int width, uint32_t* value, int* next);
int flputnum(GlobalRecord* global, int unit, int position, int width, int32_t value, int* next);

// The fatal reports of the store wait for one key, for the console of a
// hosting program.  A process whose standard input is not interactive
// reads none; tests install their own key source (null restores).
using WorkFileKeySource = int (*)();
void SetWorkFileKeySource(WorkFileKeySource source);
