// The export's data pass on run files of N records of 100 variables (60
// single-coded, 20 integers, 10 reals, 10 multi-coded of 5 codes), against
// a plain loop that formats the same values, held in memory, into the same
// kind of bytes through a 64 KB buffer, and against the bare write of those
// bytes.  Timed: a CSV export with measured sizes (measuring and writing
// passes), a fixed ASCII export with maximum sizes (writing pass only) and
// a DTV export (the measuring pass alone).
//
//   export_bench [folder] [records]
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/BenchClock.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunFiles.h"

// Builds a synthetic run on disk, has the engine export it three ways and sets each time against a
// hand-written loop over the same values. Layout decides where every variable sits in a record,
// Make draws a record's values, Words packs them by that layout, and WriteRunFiles stores the
// result, while Baseline formats the drawn values directly. Both sides seed their generator alike,
// so they work on the same data. The calls depend on order: main starts the engine before Measure,
// and Measure writes the run files and sets the engine's paths before its first Export.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;

// Place of one variable in a record: `word` counts 16-bit words from 1, `first` counts bits from 0
// at the word's high end, and `bits` is the field's width. `count` is the number of codes, 0 for
// numbers.
struct Var {
    int type, count, word, first, bits;
};

// The order of the groups is a contract: Words finds multi-coded variables from index 60, integers
// from 70 and reals from 90. The result is 15 words of single codes, 4 of multi-codes, 40 of
// integers and 40 of reals, so recordWords comes out as 99.
std::vector<Var> Layout(int* recordWords) {
    std::vector<Var> vars;
    int word = 1, bit = 0;
    for (int i = 0; i < 60; ++i) { // codes 1-9 in 4 bits
        // A field that would cross a word's end moves to the next word. Four 4-bit fields fill a
        // word exactly, but only three 5-bit ones fit below, leaving its last bit unused.
        if (bit + 4 > 16) {
            ++word;
            bit = 0;
        }
        vars.push_back({1, 9, word, bit, 4});
        bit += 4;
    }
    for (int i = 0; i < 10; ++i) { // 5 codes
        if (bit + 5 > 16) {
            ++word;
            bit = 0;
        }
        vars.push_back({2, 5, word, bit, 5});
        bit += 5;
    }
    // Numbers start on a fresh word, because Words copies them in whole with memcpy.
    ++word;
    for (int i = 0; i < 20; ++i, word += 2)
        vars.push_back({4, 0, word, 0, 32});
    for (int i = 0; i < 10; ++i, word += 4)
        vars.push_back({3, 0, word, 0, 64});
    *recordWords = word - 1;
    return vars;
}

// One record's values before packing. A single code of 0 and a bit set of 0 both stand for no
// answer, which Baseline writes as empty fields.
struct Values {
    std::vector<int> codes;               // 60 single codes
    std::vector<int> multi;               // 10 bit sets
    std::vector<int32_t> ints;            // 20
    std::vector<double> reals;            // 10
};

// The draws must keep their number and order: WriteRunFiles and Baseline each seed with 7 and
// match record for record only because both take 100 numbers per record from here.
Values Make(std::mt19937& random) {
    Values v;
    for (int i = 0; i < 60; ++i)
        v.codes.push_back(static_cast<int>(random() % 10));
    for (int i = 0; i < 10; ++i)
        v.multi.push_back(static_cast<int>(random() % 32));
    // The remainder is unsigned, so it is cast before the subtraction; the range is -100000 to
    // 99999.
    for (int i = 0; i < 20; ++i)
        v.ints.push_back(static_cast<int32_t>(random() % 200000) - 100000);
    for (int i = 0; i < 10; ++i)
        v.reals.push_back(static_cast<double>(static_cast<int>(random() % 2000000) - 1000000) / 997.0);
    return v;
}

// Packs one record into `w`, which must already hold recordWords words. Clearing comes first
// because the bits are only ever ORed in, and codes of the preceding record would otherwise show
// through.
void Words(const std::vector<Var>& vars, const Values& v, std::vector<int16_t>& w) {
    std::fill(w.begin(), w.end(), 0);
    // Writes the value's highest bit first. Code 5 (0101) in a field with `first` 4 sets bits 5
    // and 7 of the word, counted from the high end: 0x0400 | 0x0100 = 0x0500.
    auto bits = [&](const Var& x, uint32_t value, int count) {
        for (int k = 0; k < count; ++k)
            if (value >> (count - 1 - k) & 1u)
                w[x.word - 1 + (x.first + k) / 16] |=
                    static_cast<int16_t>(0x8000u >> ((x.first + k) % 16));
    };
    for (int i = 0; i < 60; ++i)
        bits(vars[i], static_cast<uint32_t>(v.codes[i]), 4);
    for (int i = 0; i < 10; ++i)
        bits(vars[60 + i], static_cast<uint32_t>(v.multi[i]), 5);
    for (int i = 0; i < 20; ++i)
        std::memcpy(&w[vars[70 + i].word - 1], &v.ints[i], 4);
    for (int i = 0; i < 10; ++i)
        std::memcpy(&w[vars[90 + i].word - 1], &v.reals[i], 8);
}

void Put32(std::vector<unsigned char>& b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// Writes the three run files into the kfile subfolder: variable descriptions (icf), labels (ilf)
// and data (idf). Positions stored inside the icf count bytes from 1, so the block at offset 2048
// is recorded as 2049.
void WriteRunFiles(const std::string& folder, const std::vector<Var>& vars, int recordWords,
                   int records) {
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);
    std::vector<unsigned char> icf(2048 + 192 + 80 * vars.size());
    Put32(icf, 280, 2049);
    std::memcpy(icf.data() + 2048, "DATA", 4);
    // Position of the first variable record, again from 1: the 192-byte block header is skipped,
    // and the 80-byte records follow without gaps.
    Put32(icf, 2048 + 44, 2049 + 192);
    const int16_t n = static_cast<int16_t>(vars.size());
    std::memcpy(icf.data() + 2048 + 112, &n, 2);
    for (size_t i = 0; i < vars.size(); ++i) {
        unsigned char* r = icf.data() + 2048 + 192 + 80 * i;
        std::snprintf(reinterpret_cast<char*>(r), 32, "V%03d", static_cast<int>(i + 1));
        const int32_t word = vars[i].word;
        // The four fields go out as one 8-byte copy straight after the word number, so their order
        // here is the file's order.
        const int16_t fields[4] = {static_cast<int16_t>(vars[i].type),
                                   static_cast<int16_t>(vars[i].count),
                                   static_cast<int16_t>(vars[i].first),
                                   static_cast<int16_t>(vars[i].bits)};
        std::memcpy(r + 60, &word, 4);
        std::memcpy(r + 64, fields, 8);
    }
    FILE* f = std::fopen((folder + "\\kfile\\Bench.icf").c_str(), "wb");
    std::fwrite(icf.data(), 1, icf.size(), f);
    std::fclose(f);
    // The labels file is 2048 zero bytes: no variable record above points to a text.
    std::vector<unsigned char> ilf(2048);
    f = std::fopen((folder + "\\kfile\\Bench.ilf").c_str(), "wb");
    std::fwrite(ilf.data(), 1, ilf.size(), f);
    std::fclose(f);

    std::vector<unsigned char> header(200);
    std::memcpy(header.data(), "TTAAVV........IIDDFF..SSEERRIIEESS..AA..", 40);
    const int16_t status = 1, version = 4;
    std::memcpy(header.data() + 100, &status, 2);
    std::memcpy(header.data() + 106, &version, 2);
    Put32(header, 112, records);
    Put32(header, 120, recordWords);
    f = std::fopen((folder + "\\kfile\\Bench.idf").c_str(), "wb");
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fwrite(header.data(), 1, header.size(), f);
    // Same seed as in Baseline; changing one alone would make the two sides format different data.
    std::mt19937 random(7);
    std::vector<int16_t> words(static_cast<size_t>(recordWords)), previous(words.size());
    // Sized by the codec's own limit, since an encoded record may need more room than recordWords.
    std::vector<int16_t> encoded(static_cast<size_t>(IdfEncodedLimit(recordWords)) + 4);
    for (int r = 0; r < records; ++r) {
        Words(vars, Make(random), words);
        // Each record is encoded with the one before it at hand, the first with an all-zero one.
        // The count of 16-bit words returned goes in front of the data, so `previous` must be
        // updated after every record.
        const int32_t stored = EncodeIdfWords(words.data(), previous.data(), recordWords,
                                              encoded.data());
        std::fwrite(&stored, 4, 1, f);
        std::fwrite(encoded.data(), 2, static_cast<size_t>(stored), f);
        previous = words;
    }
    std::fclose(f);
}

// The baseline: the same values from memory into CSV bytes through a 64 KB
// buffer; the bytes go to `sink` (a file) or are dropped.
double Baseline(int records, bool fixed, const std::string& path, double* bareWrite) {
    std::mt19937 random(7);
    std::vector<Values> held;
    // At most 100000 records are held in memory and reused in turn: with 1000000 records, record
    // 250000 takes the values of record 50000. Generating them stays outside the timed part.
    const int kept = records < 100000 ? records : 100000; // cycled
    for (int i = 0; i < kept; ++i)
        held.push_back(Make(random));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::printf("cannot write %s\n", path.c_str());
        return 0;
    }
    // The C library's buffering is off, so the 64 KB buffer below is the only one and no second
    // copy is timed.
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<char> buffer(65536);
    size_t used = 0;
    const double start = Now();
    for (int r = 0; r < records; ++r) {
        const Values& v = held[static_cast<size_t>(r % kept)];
        // Ample for one line: a fixed line is 60 + 50 + 20 * 10 + 10 * 20 = 510 characters plus
        // the line end, 512 in all, and a CSV line is shorter still.
        char line[4096];
        char* p = line;
        // Fixed form pads on the left to `width`, so an empty field becomes blanks; CSV ignores
        // the width and puts a comma after each field, the last one included.
        auto field = [&](const char* first, const char* last, int width) {
            if (fixed)
                for (int k = static_cast<int>(last - first); k < width; ++k)
                    *p++ = ' ';
            std::memcpy(p, first, static_cast<size_t>(last - first));
            p += last - first;
            if (!fixed)
                *p++ = ',';
        };
        char t[32];
        for (int c : v.codes) {
            t[0] = static_cast<char>('0' + c);
            field(t, t + (c == 0 ? 0 : 1), 1);
        }
        // A multi-coded variable takes five columns, highest bit first as Words packs it: 18
        // (10010) gives 1,0,0,1,0. An empty set leaves all five blank instead of writing zeros.
        for (int m : v.multi)
            for (int k = 0; k < 5; ++k) {
                t[0] = (m >> (4 - k) & 1) ? '1' : '0';
                field(t, t + (m == 0 ? 0 : 1), 1);
            }
        for (int32_t x : v.ints) {
            char* e = std::to_chars(t, t + sizeof t, x).ptr;
            field(t, e, 10);
        }
        for (double x : v.reals) {
            char* e = std::to_chars(t, t + sizeof t, x, std::chars_format::fixed, 4).ptr;
            field(t, e, 20);
        }
        *p++ = '\r';
        *p++ = '\n';
        const size_t n = static_cast<size_t>(p - line);
        // The buffer is emptied before a line that would not fit, so no line is split between two
        // writes. In fixed form 128 lines of 512 bytes fill it exactly.
        if (used + n > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, f);
            used = 0;
        }
        std::memcpy(buffer.data() + used, line, n);
        used += n;
    }
    // Writes what is left after the last line; closing the file still counts in the time.
    std::fwrite(buffer.data(), 1, used, f);
    std::fclose(f);
    const double seconds = Now() - start;
    if (bareWrite != nullptr) {
        // The bare write of bytes of the same size.
        std::vector<char> bytes(65536, 'x');
        FILE* g = std::fopen((path + ".bare").c_str(), "wb");
        std::setvbuf(g, nullptr, _IONBF, 0);
        // The size is read from the finished baseline file, so this has to come before that file
        // is deleted below.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        LARGE_INTEGER size;
        GetFileSizeEx(h, &size);
        CloseHandle(h);
        const double s = Now();
        // Whole blocks only, so the total is rounded up: 100000 bytes would be written as 131072.
        for (long long done = 0; done < size.QuadPart; done += 65536)
            std::fwrite(bytes.data(), 1, 65536, g);
        std::fclose(g);
        *bareWrite = Now() - s;
        DeleteFileA((path + ".bare").c_str());
    }
    DeleteFileA(path.c_str());
    return seconds;
}

// Runs one export and returns its elapsed time. The clock covers ExportPhase alone, and the choice
// is withdrawn afterwards. A failed export is reported but still returns its time.
double Export(int type, int version, bool maxSizes) {
    ExportChoice choice{};
    choice.type = type;
    choice.version = version;
    choice.maxSizes = maxSizes ? 1 : 0;
    choice.sizeMode = 1;
    SetExportChoice(&choice);
    const double start = Now();
    const int result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
    const double seconds = Now() - start;
    SetExportChoice(nullptr);
    if (result != 0)
        std::printf("export type %d failed\n", type);
    std::printf("export type %d: %.2f s\n", type, seconds);
    std::fflush(stdout);
    return seconds;
}

// Seconds for each timed run; `measure` is the DTV export, and `bare` is filled by the CSV
// baseline only.
struct Figures {
    double csv, fixed, measure, baseCsv, baseFixed, bare;
};

// Takes one record count from building the run to removing it, so that main can call it again with
// another count in the same folder.
Figures Measure(const std::string& folder, int records) {
    int recordWords = 0;
    const std::vector<Var> vars = Layout(&recordWords);
    WriteRunFiles(folder, vars, recordWords, records);
    vqvars* vq = TheEngine();
    // The exports find the run and name their output by these paths, which therefore have to be
    // set before the first Export.
    std::snprintf(vq->scriptFolder, sizeof vq->scriptFolder, "%s", folder.c_str());
    std::snprintf(vq->scriptName, sizeof vq->scriptName, "Bench.stp");
    std::snprintf(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, "%s\\Bench.stp",
                  folder.c_str());
    std::snprintf(TheGlobal->Rcp.outputBase, sizeof TheGlobal->Rcp.outputBase, "%s\\Bench.stp",
                  folder.c_str());
    vq->runMode = RunModeBackground;
    vq->textForm = TextUtf8;
    Figures f{};
    f.csv = Export(ExportCsv, 1, false);
    f.fixed = Export(ExportFixed, 1, true);
    f.measure = Export(ExportDtv, 1, false);
    f.baseCsv = Baseline(records, false, folder + "\\base.csv", &f.bare);
    f.baseFixed = Baseline(records, true, folder + "\\base.asc", nullptr);
    for (const char* name : {"Bench CSV.csv", "Bench CSV Map.txt", "Bench Fixed.asc",
                             "Bench Fixed Map.txt", "Bench.dtv", "Bench Map.txt",
                             "Bench Balwent.krfx"})
        DeleteFileA((folder + "\\" + name).c_str());
    // The run files are closed first, since Windows would refuse to delete files still held open
    // without delete sharing, and the next round has to write them anew.
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    for (const char* name : {"Bench.icf", "Bench.ilf", "Bench.idf"})
        DeleteFileA((folder + "\\kfile\\" + name).c_str());
    return f;
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1] : std::string(temp) + "export_bench";
    const int records = argc > 2 ? std::atoi(argv[2]) : 1000000;
    CreateDirectoryA(folder.c_str(), nullptr);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 1;
    HostInitTables("CXX");
    // Twice the records should take about twice the time if the cost grows evenly with the data.
    for (const int n : {records, 2 * records}) {
        const Figures f = Measure(folder, n);
        // The writing pass is not timed by itself; it is the CSV total less the DTV export's
        // measuring pass. With 3.0 s in all and 1.2 s measuring, writing counts as 1.8 s.
        const double csvWrite = f.csv - f.measure;
        std::printf("%d records of 100 variables\n", n);
        std::printf("  CSV export, measured sizes  %7.2f s (measuring %.2f s + writing %.2f s)\n",
                    f.csv, f.measure, csvWrite);
        std::printf("  fixed export, maximum sizes %7.2f s\n", f.fixed);
        std::printf("  baseline CSV loop           %7.2f s   fixed loop %.2f s   bare write %.2f s\n",
                    f.baseCsv, f.baseFixed, f.bare);
        std::printf("  ratios: CSV writing %.2f, fixed writing %.2f, measuring %.2f (of the CSV loop)\n",
                    csvWrite / f.baseCsv, f.fixed / f.baseFixed, f.measure / f.baseCsv);
        std::fflush(stdout);
    }
    EngineExit("X");
    return 0;
}
