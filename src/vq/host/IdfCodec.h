// The record encoding of the intermediate data file: a 200-byte header is
// followed by the records, each encoded against the record before it in
// runs of zero words, of words copied from the previous record and of
// literal words.  The execution phase writes and reads it; the export reads
// the same bytes.
#pragma once

#include <cstdint>

constexpr int IdfHeaderBytes = 200;
constexpr int IdfRunLimit = 8191;   // words of one run
constexpr int IdfFormatVersion = 4; // the version this system writes
constexpr uint16_t IdfZeroRun = 0x4000;
constexpr uint16_t IdfCopyRun = 0x6000;
constexpr uint16_t IdfTail = 0x8000; // the rest of the record follows literally

// Words the encoded form of a record of `count` words may take at most
// (without the two length words).
inline int32_t IdfEncodedLimit(int32_t count) {
    return count + count / IdfRunLimit + 1;
}

// Words a stored record of `count` words can take at most from any writer:
// a control word before each word (runs of one word) and the length word of
// versions 0 and 1.  Readers size their buffers by it, since a file written
// elsewhere need not use the longest runs this encoder makes.
inline int32_t IdfStoredLimit(int32_t count) {
    return 2 * count + 1;
}

// Encodes the record `words` (count words) against `previous` into `out`,
// which holds at least IdfEncodedLimit(count) words; returns the number of
// words written.  The previous record is left as it is.
int32_t EncodeIdfWords(const int16_t* words, const int16_t* previous, int32_t count,
                       int16_t* out);
// The same encoding word by word, for records of any length (EncodeIdfWords
// hands it the shortest and the long ones).
int32_t EncodeIdfWordsGeneral(const int16_t* words, const int16_t* previous, int32_t count,
                              int16_t* out);
// The runs of records of 8 to 64 words as the encoder worked them out for
// the layouts it has met.  Where a record's zero words and words equal to
// its previous record lie decides its runs alone, and in survey data a few
// layouts make up most records (a serial number changes the same words each
// time); a record of a kept layout is written from its runs without working
// them out again.  A layout is kept when it comes a second time, so records
// whose layouts never repeat cost no more than a look at the table.
struct IdfEncodePlans {
    // A control word and the literal words that follow it: `literal` words
    // of the record from word `from` (a literal run, the tail or both).
    struct Run {
        uint16_t control;
        uint8_t from;
        uint8_t literal;
    };
    struct Layout {
        int32_t count = 0; // record words; 0 while nothing is kept here
        int32_t runs = 0;  // entries of `run`
        uint64_t zero = 0, same = 0;
        // A layout met once that would go here; kept when it comes again.
        int32_t seenCount = 0;
        uint64_t seenZero = 0, seenSame = 0;
        Run run[64];
    };
    // A layout's place: the top bits of a hash of its masks.
    static constexpr int SlotBits = 4;
    static constexpr int Slots = 1 << SlotBits;
    Layout slot[Slots];
    // The slot of the last record's layout, tried first: its place does not
    // wait for the masks, which wait for the record's words just stored.
    int32_t last = 0;
    // Records whose layouts seldom repeat (CSV records with many fields
    // whose words are zero or as before at random) would only pay for the
    // table: when more than a quarter of a window's records miss it, the
    // next records are encoded without it for a while, then it is tried
    // again.
    static constexpr int32_t Window = 1024;
    static constexpr int32_t Rest = 64 * 1024;
    int32_t looked = 0; // records of this window
    int32_t missed = 0; // of them, records of a layout not kept
    int32_t resting = 0; // records still to encode without the table
};

// EncodeIdfWords with the layouts kept from record to record (one table per
// file written): the same words, fewer steps when layouts repeat.
int32_t EncodeIdfWords(const int16_t* words, const int16_t* previous, int32_t count,
                       int16_t* out, IdfEncodePlans& plans);

// Words past the end of the record and past the IdfEncodedLimit(count)
// words of `out` that a caller of EncodeIdfWordsPadded keeps readable (the
// record's) and writable (out's).
constexpr int32_t IdfEncodeSlack = 32;

// EncodeIdfWords with `plans` for writers that keep IdfEncodeSlack words of
// room after the record and after `out`'s words: the literal words are
// moved a fixed block at a time straight from the record into `out`.  The
// same words are written as by EncodeIdfWords; what the room after the
// record holds does not matter, and the room after `out`'s words may be
// written over.
int32_t EncodeIdfWordsPadded(const int16_t* words, const int16_t* previous, int32_t count,
                             int16_t* out, IdfEncodePlans& plans);
// Whether EncodeIdfWordsPadded may write records of many runs through the
// processor's wide registers, where it has them (on by default); tests
// turn it off to run the narrow way on such a processor too.
void SetIdfWideEncoding(bool on);

// Decodes `n` stored words into a record of `count` words.  Format versions
// 0 and 1 lead with the stored length word (bit 15: plain words follow);
// from version 2 the control words start at once.  -1 when the stored
// words do not make exactly one record of `count` words (a damaged file).
// `out` may be `previous` itself: the record is then decoded in place and
// copy runs cost nothing (after a -1 it holds a partly decoded record).
int DecodeIdfWords(const int16_t* in, int32_t n, const int16_t* previous, int32_t count,
                   int16_t* out, int version);

// Words past the end of the stored words, of `previous` and of `out` that a
// caller of DecodeIdfWordsPadded keeps readable (and, in `out`, writable).
constexpr int32_t IdfDecodeSlack = 16;

// DecodeIdfWords for format versions from 2 on, into a record other than
// `previous`, for readers that keep IdfDecodeSlack words of room after the
// stored words, after `previous` and after the record in `out`.  Every run
// moves 16 words at a time from the place its kind names (the stored
// words, a block of zeros or the previous record), so that a record's runs
// cost no guess of their kinds and lengths: the words a run moves past its
// own end are written over by the runs after it, and those past the record
// land in the room after it.  The same words and the same refusals as
// DecodeIdfWords; after a -1, `out` holds nothing of use.  `runs` is
// raised by the number of runs the record was stored in.
int DecodeIdfWordsPadded(const int16_t* in, int32_t n, const int16_t* previous, int32_t count,
                         int16_t* out, int32_t& runs);

// The most record words DecodeIdfWordsWide takes, and the words of room a
// record decoded by it keeps from its first word on.
constexpr int32_t IdfWideWords = 64;

// Whether the processor has the wide registers (and the bit operations)
// that DecodeIdfWordsWide needs.
bool IdfWideDecodeAvailable();

// DecodeIdfWords for format versions from 2 on, for records of at most
// IdfWideWords words, over the previous record in `record`, which keeps
// IdfWideWords words of room: the words past `count` are written back as
// they were.  The record stays in the wide registers while its runs are
// decoded, each by a mask of its words, and is then stored whole, so that
// the next record's loads of it take each word from one store rather than
// waiting for the stores of several runs.  Only the stored words are read,
// with the word after them (a control word read there is refused).  The
// same words and the same refusals as DecodeIdfWords; after a -1 `record`
// still holds the previous record.  Only where IdfWideDecodeAvailable().
int DecodeIdfWordsWide(const int16_t* in, int32_t n, int16_t* record, int32_t count);

// The 10-byte version field of the header for a version text ("25.1"
// gives "2025.1" followed by dots and two zero bytes).
void IdfVersionField(const char* version, unsigned char field[10]);

