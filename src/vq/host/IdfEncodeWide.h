// The intermediate data file's encoder of records of many runs through the
// processor's wide registers, for EncodeIdfWordsPadded.
#pragma once

#include <cstdint>

// Whether the processor has the wide registers and the byte and word moves
// that EncodeIdfRunsWide takes.
bool IdfWideEncoderAvailable();

// The stored words of a record of 8 to 63 words, from its masks of zero
// words and of words equal to the previous record, as the mask encoder
// writes them; -1 for the records whose runs it does not work out (the
// caller then encodes them run by run).  The record's words are read only
// as far as its end; up to 32 words past the stored words of `out` are
// written over.  Only where IdfWideEncoderAvailable().
int32_t EncodeIdfRunsWide(const int16_t* r, int32_t count, uint64_t zero, uint64_t same,
                          int16_t* out);
