// The headers of the compiled code file and the labels file, and the two
// writers of the labels file: text records and coded records.
#include <cstdio>
#include <cstring>

#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

// Fills exactly 8 bytes with no terminating zero. A version that already starts with "20" is kept,
// another gets "20" in front, and whatever passes 8 characters is cut. With the filler '.', "9.1"
// becomes "209.1...".
void VersionField(const char* version, char filler, char out[8]) {
    std::memset(out, filler, 8);
    char text[16];
    if (std::strncmp(version, "20", 2) == 0)
        std::snprintf(text, sizeof text, "%s", version);
    else
        std::snprintf(text, sizeof text, "20%s", version);
    std::memcpy(out, text, strnlen(text, 8));
}

namespace {
// Space-padded to 80 bytes and not terminated; a longer title is cut.
void TitleField(unsigned char* at, const char* title) {
    std::memset(at, ' ', 80);
    std::memcpy(at, title, strnlen(title, 80));
}
} // namespace

// The two words at offsets 256 and 276 lie past the first 256 bytes, so icfHeader must hold at
// least 278.
void BuildCodeFileHeader(COMRTI* c, const char* version, const char* title) {
    unsigned char* h = c->icfHeader;
    std::memset(h, 0, FileHeaderBytes);
    std::memcpy(h, "TAV.....", 8);
    std::memcpy(h + 8, "CODE....", 8);
    VersionField(version, '.', reinterpret_cast<char*>(h + 16));
    std::memcpy(h + 24, "0256....", 8);
    TitleField(h + 144, title);
    PutI16(h + 256, 3);
    PutI16(h + 276, 4);
}

void BuildLabelsFileHeader(unsigned char header[256], const char* version, const char* title) {
    std::memset(header, 0, 256);
    std::memcpy(header, "TAV.....", 8);
    std::memcpy(header + 8, "LABELS..", 8);
    VersionField(version, '.', reinterpret_cast<char*>(header + 16));
    std::memcpy(header + 24, "0256....", 8);
    std::memset(header + 32, ' ', 96);
    TitleField(header + 144, title);
}

// Must run before the record writers, which append at ilfPosition; that is set only when all three
// writes succeed. The word 3 at position 257 stays until CloseLabelsFile puts the compile severity
// over it, and the zeroed stretch after it takes the positions stored at closing.
int WriteLabelsFileStart() {
    COMRTI* c = Comrti();
    unsigned char header[256];
    BuildLabelsFileHeader(header, TheGlobal->ShortVersion, TheGlobal->ScriptTitle);
    int next = 0;
    if (flputs(TheGlobal, c->ilfUnit, 1, header, 256, &next) != 0 ||
        flputw(TheGlobal, c->ilfUnit, next, 3, &next) != 0 ||
        flzero(TheGlobal, c->ilfUnit, next, 895, &next) != 0)
        return -1;
    c->ilfPosition = next;
    return 0;
}

// A record is the kind digit and '*', a length word, then the text. The kind must be 0 to 9 to
// give one digit, and a negative length writes an empty record.
void WriteLabelText(const char* text, int length, int kind) {
    COMRTI* c = Comrti();
    if (length < 0)
        length = 0;
    const char kindWord[2] = {static_cast<char>('0' + kind), '*'};
    int next = 0;
    flputs(TheGlobal, c->ilfUnit, c->ilfPosition, kindWord, 2, &next);
    flputw(TheGlobal, c->ilfUnit, next, static_cast<int16_t>(length), &next);
    if (length > 0) {
        flputs(TheGlobal, c->ilfUnit, next, text, length, &next);
        // The pad keeps records on word boundaries but is not in the length word: 5 characters
        // store length 5 and take 2 + 2 + 5 + 1 = 10 bytes.
        if (length % 2 != 0)
            flputc(TheGlobal, c->ilfUnit, next, ' ', &next);
    }
    c->ilfPosition = next;
}

// Only kinds 3 and 6 read words, 12 and 100 of them; kind 1 takes the changed options from COMRTI.
// A kind outside 1 to 7 is reported and leaves both the file and *position untouched.
void WriteLabelRecord(int kind, const int16_t* words, int* position) {
    static const char* const kindWords[] = {"%F", "%E", "%O", "%C", "%R", "%D", "%H"};
    COMRTI* c = Comrti();
    if (kind < 1 || kind > 7) {
        ReportCompileMessage(63);
        return;
    }
    if (position != nullptr)
        *position = c->ilfPosition;
    int next = 0;
    flputs(TheGlobal, c->ilfUnit, c->ilfPosition, kindWords[kind - 1], 2, &next);
    switch (kind) {
    case 1:
        flputw(TheGlobal, c->ilfUnit, next, static_cast<int16_t>(c->changedOptionWords), &next);
        flputwa(TheGlobal, c->ilfUnit, next, c->changedOptions, c->changedOptionWords, &next);
        break;
    case 3:
        flputwa(TheGlobal, c->ilfUnit, next, words, 12, &next);
        break;
    case 5:
        flzero(TheGlobal, c->ilfUnit, next, 3, &next);
        break;
    case 6:
        flputw(TheGlobal, c->ilfUnit, next, 100, &next);
        flputwa(TheGlobal, c->ilfUnit, next, words, 100, &next);
        break;
    default:
        break;
    }
    c->ilfPosition = next;
}

// Call after the last record, since the end record goes at ilfPosition and the positions of
// earlier records are then filled in near the file's start.
void CloseLabelsFile() {
    COMRTI* c = Comrti();
    unsigned char header[256];
    int next = 0;
    flgets(TheGlobal, c->ilfUnit, 1, header, 256, &next);
    flputw(TheGlobal, c->ilfUnit, 257, c->compileSeverity, &next);
    // The end record: -5 and a copy of the header's bytes 2 to 9.
    int16_t end[5] = {-5, 0, 0, 0, 0};
    std::memcpy(end + 1, header + 2, 8);
    flputwa(TheGlobal, c->ilfUnit, c->ilfPosition, end, 5, &next);
    // Taken before the writes below change next: an end record starting at 2049 is 10 bytes long,
    // so next is 2059 and its last word is at 2057.
    const int lastWord = next - 2;
    c->ilfPosition = next;
    flputi(TheGlobal, c->ilfUnit, 261, lastWord, &next);
    flputi(TheGlobal, c->ilfUnit, 265, c->settingsRecord, &next);
    flputi(TheGlobal, c->ilfUnit, 273, c->orderRecord, &next);
    flputi(TheGlobal, c->ilfUnit, 277, c->specialsRecord, &next);
}
