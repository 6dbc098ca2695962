// The sample index file (ksp) of a telephone job with a sample.  It is made
// by the design program and only ever updated here in place: one sample's
// four status bytes, or its eight position bytes when its record moved.
//
// Layout (little-endian):
//   header            152 bytes (version 2) or 160 bytes (version 3)
//   position records  n x 8 at the header length: first, last byte of the
//                     sample's record in the sample file
//   status records    n x 4 at header length + 8n: state, tries, last
//                     result, previous result
//   fixed records     n x 40 (version 3) or n x 24 (version 2) at header
//                     length + 12n: serial, sample-point codes and
//                     telephone-number keys
//
// Header, version 3: int32 header length, version, n, position length (8),
// status length (4), fixed length (40), sample-point count (0..4), TELNUM
// count, hide flag; then four 31-byte NUL-ended entry names at 36.  Version
// 2 has no TELNUM count or hide flag: its names begin at 28.
//
// Every station holds the 8-byte position record of the sample it calls
// (one attempt: a held lock means the sample is busy) and takes the 4-byte
// status record only for the moment of its update.  A sample's status is
// read again under the position lock, and again under the status lock, so
// a stale copy in memory is never written back over another station's call.
//
// SampleStatusAreaLoad, SampleIndexLockRead, SampleIndexUnlock,
// SampleStatusWrite and SamplePositionWrite are declared with the other
// telephone operations.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dataentry/DataWindowRecord.h"

constexpr int SampleHeaderV2 = 152;
constexpr int SampleHeaderV3 = 160;
constexpr int SamplePositionLength = 8;
constexpr int SampleStatusLength = 4;
constexpr int SampleFixedV2 = 24;
constexpr int SampleFixedV3 = 40;
constexpr int SampleNameLength = 31;
constexpr int SampleTriesMax = 100;

// Bytes of a sample status record.
enum SampleStatusByte : int {
    StatusState = 0,
    StatusTries = 1,
    StatusLast = 2,
    StatusPrevious = 3
};
// Sample states.
enum SampleState : int { SampleAvailable = 0, SampleDone = 1, SampleFailed = 2 };
// Call outcomes.
enum CallOutcome : int {
    OutcomeNotTried = 0,
    OutcomeInterview = 1,
    OutcomeAppointment = 2,
    OutcomeFailure = 3,
    OutcomeLeave = 4,
    OutcomeLeaveAsSample = OutcomeLeave,
};

// One fixed record as held in the fixed area (the version-3 layout).
#pragma pack(push, 1)
struct SampleFixedRecord {
    int64_t Serial;
    int16_t Codes[SamplePointMax];
    int64_t Keys[3];
};
#pragma pack(pop)
static_assert(sizeof(SampleFixedRecord) == SampleFixedV3, "fixed records are 40 bytes");

// Reads and checks the header when a sample job's start box opens: 0 when
// the file can be used, -1 after its box or message.
int SampleIndexCheck(HWND window, DataWindowRecord* record);
// Loads the fixed area, widening version-2 records: 0 or -1.
int SampleFixedAreaLoad(HWND window, DataWindowRecord* record);
// Position of the first sample with the serial, or -1.
int SampleFindBySerial(HWND window, DataWindowRecord* record, int64_t serial);
// Position of the first sample one of whose keys is positive and equals
// the key, or -1.
int SampleFindByPhone(HWND window, DataWindowRecord* record, int64_t key);
// Bytes first..last of the index file (last 0: up to 2,000,000,000).
// Without retry one attempt; with it rounds of eight attempts, then message
// 146 with Retry and Cancel.  0 locked, -1 not.
int SampleIndexLockRange(HWND window, DataWindowRecord* record, int retry, int first, int last);
int SampleIndexUnlockRange(HWND window, DataWindowRecord* record, int first, int last);
// One attempt on bytes first..last of the sample file: 0 locked, non-zero
// not.
int SampleFileLockRange(HWND window, DataWindowRecord* record, int first, int last);
int SampleFileUnlockRange(HWND window, DataWindowRecord* record, int first, int last);
// The key's digits without the leading 1; empty for a key of 0 or below.
// text holds at least 21 characters.
void NumberKeyToText(int64_t key, char* text);

// The sample's fixed record (the fixed area must be loaded), or null.
const SampleFixedRecord* SampleFixedOf(const DataWindowRecord* record, int sample);
// The state change a call outcome makes to four status bytes.
void SampleStatusApply(unsigned char status[SampleStatusLength], int outcome, int resultCode);
