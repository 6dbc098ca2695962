// The label positions of the variables an export writes: the variable
// records that the field list names, read from the compiled code file in
// one go, the labels-file positions each of them gives, and a cursor that
// reads the label items there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct ExportJob;

// Labels-file positions of one variable (1-based; 0 = none).
struct ExportVarTexts {
    int32_t response; // the first non-zero of the two response positions
    int32_t title;    // the first non-zero of the title, second title and footnote title
    int32_t base;
    int32_t footnote;
    int16_t count;
    int16_t levelMask;
};

struct ExportVarRecords {
    std::vector<unsigned char> bytes;
    int32_t first = 0; // compiled-file position of bytes[0]
    // The texts of the record at the position; false when the record was
    // not read whole.
    bool Texts(int32_t position, ExportVarTexts* texts) const;
};

// Reads the records of every field of the job; a short read keeps what
// was read (Texts fails for the rest, and the writer reports the first
// record it misses).  0, or -1 when not every record was read.
int ReadExportVarRecords(HWND owner, ExportJob* job, ExportVarRecords* records);
// Message 141 naming the compiled code file, for a record that was not read.
void ExportVarRecordMissing(HWND owner);

// Reads one label item after another: the first read after a seek expects
// the item's header, and an item that has ended gives nothing more.
struct ExportLabelCursor {
    bool pendingHeader = false;
    bool itemEnded = true;
    void Seek(ExportJob* job, int32_t position);
    // The next text of the item, with its format codes in the job (cleared
    // first); 0 at the item's end.
    int Next(HWND owner, ExportJob* job, const char* entry, char* text, int size);
};
