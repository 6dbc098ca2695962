// Jump labels of a stage.  User labels (named with "@", the targets of GOTO,
// GOOUTTO and computed jumps) are kept by RTPOSD: names, destinations and
// origins in memory up to their limits, the rest in fixed 24-byte records of
// work unit 47; their jumps carry the destination's 32-bit code position.
// Block labels (block IF/UNLESS, single-statement IF, CHECK, FILTER) are
// made and placed by rtposi; their jumps carry a 16-bit forward distance
// counted from the jump's operand word, so that a label right after a
// two-word jump has the distance 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "vq/compiler/Compiler.h"
#include "vq/compiler/Directories.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int NamesInMemory = 20000;
// Holds for two separate series, the destinations by label number and the origins by origin
// number.
constexpr int NumbersInMemory = 1000;
// A record holds the name at offset 0, the destination at 8, and an origin's label, script line
// and code position at 12, 16 and 20. The series start at different numbers: record 1 has the name
// of label 20001, the destination of label 1001 and origin 1001.
constexpr int SpillRecordBytes = 24;
constexpr int MaxBlockLabels = 2000000;
// Counted in elements: a step is 1024 bytes of destinations or 2048 bytes of origins.
constexpr int CommitStep = 256;
constexpr int MaxJumpDistance = 32000;

bool Stopped() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->abortFlag != AbortNone;
}

// Position of a field of spill record k (1-based).
int SpillPosition(int k, int offset) {
    // File positions count from 1: the destination in record 2 is at 24 * 1 + 8 + 1 = 33.
    return SpillRecordBytes * (k - 1) + offset + 1;
}

// The file is opened by the first write. The reading functions do not open it and give zeros as
// long as it is closed.
bool OpenSpill(COMRTI* c) {
    if (c->labelSpillOpen)
        return true;
    RunLogLine(TheEngine(), LogStamp, "Disk file being used for labels");
    if (FLOPEN(TheGlobal, UnitLabelSpill, " ", 1, UnitTemporary) != 0)
        return false;
    c->labelSpillOpen = 1;
    return true;
}

void PutSpill(COMRTI* c, int k, int offset, int32_t value) {
    int next = 0;
    if (OpenSpill(c))
        flputi(TheGlobal, UnitLabelSpill, SpillPosition(k, offset), value, &next);
}

int32_t GetSpill(COMRTI* c, int k, int offset) {
    int32_t value = 0;
    int next = 0;
    if (c->labelSpillOpen)
        flgeti(TheGlobal, UnitLabelSpill, SpillPosition(k, offset), &value, &next);
    return value;
}

// Locks the moveable block, so a caller must unlock it after use and must not keep the pointer
// beyond that.
char* Names(COMRTI* c) {
    return static_cast<char*>(GlobalLock(c->labelNames));
}

void SetName(COMRTI* c, int n, const char* name) {
    if (n <= NamesInMemory) {
        std::memcpy(Names(c) + 8 * (n - 1), name, 8);
        GlobalUnlock(c->labelNames);
        return;
    }
    int next = 0;
    if (OpenSpill(c))
        flputs(TheGlobal, UnitLabelSpill, SpillPosition(n - NamesInMemory, 0), name, 8, &next);
}

void GetName(COMRTI* c, int n, char* name) {
    if (n <= NamesInMemory) {
        std::memcpy(name, Names(c) + 8 * (n - 1), 8);
        GlobalUnlock(c->labelNames);
        return;
    }
    // Cleared first, so that a closed spill file gives an empty name and not the caller's old
    // bytes.
    std::memset(name, 0, 8);
    int next = 0;
    if (c->labelSpillOpen)
        flgets(TheGlobal, UnitLabelSpill, SpillPosition(n - NamesInMemory, 0), name, 8, &next);
}

// 0 means that the label has been named but not yet placed.
int GetDestination(COMRTI* c, int n) {
    return n <= NumbersInMemory ? c->labelDestinations[n - 1]
                                : GetSpill(c, n - NumbersInMemory, 8);
}

bool FirstUse(COMRTI* c) {
    if (c->labelNames != nullptr)
        return true;
    c->labelNames = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 * NamesInMemory);
    if (c->labelNames == nullptr) {
        HostMessageBox(EngineOwner(TheEngine()), "Out of memory", "VQ RTPOSD", MB_OK | MB_ICONSTOP);
        // With the abort flag set, Stopped() turns true and later calls of RTPOSD return -1
        // without trying the allocation again.
        TheEngine()->abortFlag = AbortByError;
        return false;
    }
    if (c->run.fullInfo)
        RunLogNumber(TheEngine(), LogDetail, "Labels in RAM", NamesInMemory);
    return true;
}

int32_t* Destinations(COMRTI* c) {
    return reinterpret_cast<int32_t*>(c->destinationRegion);
}
int32_t* Origins(COMRTI* c) {
    return reinterpret_cast<int32_t*>(c->originRegion);
}

// One step is added per call, which is enough because the callers ask for one element more than
// they have. VirtualAlloc works in whole pages, so several steps can commit the same page; that
// leaves its contents as they are.
bool Commit(unsigned char* region, int* committed, int needed, int bytes) {
    if (needed <= *committed)
        return true;
    if (VirtualAlloc(region + static_cast<size_t>(*committed) * bytes,
                     static_cast<size_t>(CommitStep) * bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr)
        return false;
    *committed += CommitStep;
    return true;
}

// A slot holds the number of the destination now open for that label, or 0. The two block labels
// have a slot for each block level, so blockLevel must already be right when rtposi is called.
int* SlotOf(COMRTI* c, int label) {
    const int level = c->blockLevel < 0 ? 0 : (c->blockLevel > 100 ? 100 : c->blockLevel);
    if (label == -1)
        return &c->nextBranchSlot[level];
    if (label == -2)
        return &c->endOfBlockSlot[level];
    if (label >= 0 && label <= 6)
        return &c->namedSlot[label];
    return nullptr;
}

void ListLine(const char* text) {
    WriteListing(ListingWrite, text, static_cast<int>(std::strlen(text)));
}

// h counts code words from 1, and a word takes two bytes. If the read fails, the 0 set here is
// returned.
int ReadCodeWord(const COMRTI* c, int h) {
    int16_t word = 0;
    int next = 0;
    flgetw(TheGlobal, UnitCode, c->codeStart + 2 * (h - 1), &word, &next);
    return word;
}
} // namespace

// Type -1 releases the storage, 0 reads label n, 1 looks a name up, 2 stores label n, 3 reads
// origin n and 4 stores the newest origin. For type 3, n goes in as the origin's number and comes
// back as its code position, with the label number in value.
int RTPOSD(int type, int* n, int* value, char name[8]) {
    COMRTI* c = Comrti();
    if (type == -1) {
        // Released after a stopped or failed compile too.
        if (c->labelNames != nullptr)
            GlobalFree(c->labelNames);
        c->labelNames = nullptr;
        if (c->labelSpillOpen)
            flclose(TheGlobal, UnitLabelSpill);
        c->labelSpillOpen = 0;
        return 0;
    }
    if (Stopped() || !FirstUse(c))
        return -1;
    switch (type) {
    case 0:
        GetName(c, *n, name);
        *value = GetDestination(c, *n);
        break;
    case 1: {
        // A number above labelCount belongs to no label counted so far, so it is treated like a
        // name not found.
        const int found = c->indexes->labels.Find(name, 8);
        if (found == 0 || found > c->labelCount) {
            *n = 0;
            *value = 0;
        } else {
            *n = found;
            *value = GetDestination(c, *n);
        }
        break;
    }
    case 2: {
        char old[8];
        GetName(c, *n, old);
        NameIndex& index = c->indexes->labels;
        // The old name is dropped only if the index leads to this label; another label may hold
        // the same name.
        if (std::memcmp(old, name, 8) != 0 && index.Find(old, 8) == *n)
            index.Erase(old, 8); // a label renamed; its old name is no label now
        SetName(c, *n, name);
        const int found = index.Find(name, 8);
        // When two labels share a name, the index keeps the lower number.
        if (found == 0 || found > *n)
            index.Set(name, 8, *n);
        if (*n <= NumbersInMemory)
            c->labelDestinations[*n - 1] = *value;
        else
            PutSpill(c, *n - NumbersInMemory, 8, *value);
        break;
    }
    case 3: {
        const int k = *n;
        if (k <= NumbersInMemory) {
            *value = c->originLabels[k - 1];
            *n = c->originPositions[k - 1];
            c->originLine = c->originLines[k - 1];
        } else {
            *value = GetSpill(c, k - NumbersInMemory, 12);
            *n = GetSpill(c, k - NumbersInMemory, 20);
            c->originLine = GetSpill(c, k - NumbersInMemory, 16);
        }
        break;
    }
    case 4: {
        // The caller has to raise userOriginCount first: the count is taken as the number of the
        // new origin, and 0 would index before the arrays.
        const int k = c->userOriginCount;
        if (k <= NumbersInMemory) {
            c->originLabels[k - 1] = *value;
            c->originPositions[k - 1] = *n;
            c->originLines[k - 1] = c->scriptLineCount - 1;
        } else {
            PutSpill(c, k - NumbersInMemory, 12, *value);
            PutSpill(c, k - NumbersInMemory, 16, c->scriptLineCount - 1);
            PutSpill(c, k - NumbersInMemory, 20, *n);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// Mode 1 emits a jump to the label, and other modes place the label at the current code position.
// Faults come back as a pending error: 21 for no room, 23 for a bad label or slot, 24 for a label
// placed twice.
void rtposi(int opcode, int mode, int label) {
    COMRTI* c = Comrti();
    ForgetConditionCarry();
    int* slot = SlotOf(c, label);
    if (slot == nullptr) {
        c->pendingError = 23;
        return;
    }
    if (mode == 1) {
        // Block labels reuse an open slot, so the jumps at the ends of several branches share one
        // end of block. A named label gets a new destination with each jump.
        if (*slot == 0 || label >= 0) {
            if (c->destinationCount >= MaxBlockLabels) {
                c->pendingError = 21;
                return;
            }
            if (!Commit(c->destinationRegion, &c->destinationsCommitted, c->destinationCount + 1, 4)) {
                ShowMessageText(EngineOwner(TheEngine()), MsgOutOfMemory, "rtposi (dest)",
                                MB_OK | MB_ICONSTOP);
                c->pendingError = 21;
                return;
            }
            // The 0 marks the destination as not placed. The slot takes the count after the
            // increment, so numbers start at 1.
            Destinations(c)[c->destinationCount++] = 0;
            *slot = c->destinationCount;
        }
        if (*slot < 1 || *slot > c->destinationCount) {
            c->pendingError = 23;
            return;
        }
        if (c->originCount >= MaxBlockLabels ||
            !Commit(c->originRegion, &c->originsCommitted, c->originCount + 1, 8)) {
            if (c->originCount < MaxBlockLabels)
                ShowMessageText(EngineOwner(TheEngine()), MsgOutOfMemory, "rtposi (orig)",
                                MB_OK | MB_ICONSTOP);
            c->pendingError = 21;
            return;
        }
        int32_t* origin = Origins(c) + 2 * c->originCount++;
        origin[1] = *slot;
        // Opcode -1 leaves a bare operand word, otherwise the operand follows the opcode. With the
        // opcode at 10 the origin is 11; a label placed at 12 then gives the distance 1.
        if (opcode == -1) {
            origin[0] = c->codeWords;
            const int16_t zero = 0;
            EmitRawWords(&zero, 1);
        } else {
            origin[0] = c->codeWords + 1;
            EmitOp(opcode, 0);
        }
        return;
    }
    // The slot is emptied on placing, so the next jump to this label opens a new destination.
    const int number = *slot;
    *slot = 0;
    if (number < 1 || number > c->destinationCount) {
        c->pendingError = 23;
        return;
    }
    int32_t& destination = Destinations(c)[number - 1];
    if (destination != 0) {
        c->pendingError = 24;
        return;
    }
    // Taken before EmitChangedOptions, so that the words it emits lie behind the label and are run
    // by code that jumps here as well.
    destination = c->codeWords;
    if (label != 1)
        EmitChangedOptions();
    if (SettingValue("OBJ") != 0 && !c->run.noListing) {
        char line[64];
        std::snprintf(line, sizeof line, "         Internal label%9ld", static_cast<long>(number));
        ListLine(line);
    }
}

// Memory already committed stays and is used again; rtposi writes a 0 into a destination as it
// hands it out, so old values do no harm.
void ResetJumpLabels() {
    COMRTI* c = Comrti();
    c->originCount = 0;
    c->destinationCount = 0;
    c->labelCount = 0;
    c->userOriginCount = 0;
    c->blockLevel = 0;
    ForgetConditionCarry();
    std::memset(c->nextBranchSlot, 0, sizeof c->nextBranchSlot);
    std::memset(c->endOfBlockSlot, 0, sizeof c->endOfBlockSlot);
    std::memset(c->namedSlot, 0, sizeof c->namedSlot);
    if (c->indexes != nullptr)
        c->indexes->labels.Clear();
}

void FixUserLabelJumps() {
    COMRTI* c = Comrti();
    for (int k = 1; k <= c->userOriginCount && !Stopped(); ++k) {
        // h goes in as the origin number and comes back as the code position of the jump's
        // operand.
        int h = k, label = 0;
        RTPOSD(3, &h, &label, nullptr);
        int n = label, destination = 0;
        char name[8] = {};
        RTPOSD(0, &n, &destination, name);
        if (destination != 0) {
            // The low half goes to word h and the high half to the word after it.
            const int16_t halves[2] = {static_cast<int16_t>(Low16(destination)),
                                       static_cast<int16_t>(High16(destination))};
            int next = 0;
            flputwa(TheGlobal, UnitCode, c->codeStart + 2 * (h - 1), halves, 2, &next);
            continue;
        }
        ReportCompileMessage(25);
        char line[64];
        std::snprintf(line, sizeof line, "%8ld: Jump to %.8s", static_cast<long>(h), name);
        ListLine(line);
    }
}

void FixBlockLabelJumps() {
    COMRTI* c = Comrti();
    for (int k = 0; k < c->originCount && !Stopped(); ++k) {
        const int32_t h = Origins(c)[2 * k];
        const int32_t number = Origins(c)[2 * k + 1];
        char line[64];
        // rtposi left a 0 in the operand. Anything else means that the origin points at a wrong
        // word or has been filled in already, so this pass can run once per stage.
        if (ReadCodeWord(c, h) != 0) {
            ReportCompileMessage(25);
            std::snprintf(line, sizeof line, "%8ld: Jump origin faulty", static_cast<long>(h));
            ListLine(line);
            continue;
        }
        const int32_t d = Destinations(c)[number - 1];
        if (d == 0) {
            // After a fault worse than a warning, a label left unplaced is not reported as well.
            if (c->stageSeverity <= SeverityWarning) {
                ReportCompileMessage(25);
                std::snprintf(line, sizeof line, "%8ld: Jump origin unset destination",
                              static_cast<long>(h));
                ListLine(line);
            }
            continue;
        }
        // Distances from 0 to 32000 are accepted, which fits the signed 16-bit operand. A block
        // whose code is longer draws message 96.
        const long long distance = static_cast<long long>(d) - h;
        if (distance < 0 || distance > MaxJumpDistance) {
            ReportCompileMessage(96);
            std::snprintf(line, sizeof line, "%8ld: Jump origin jump too far", static_cast<long>(h));
            ListLine(line);
            continue;
        }
        int next = 0;
        flputw(TheGlobal, UnitCode, c->codeStart + 2 * (h - 1), static_cast<int16_t>(distance), &next);
    }
}
