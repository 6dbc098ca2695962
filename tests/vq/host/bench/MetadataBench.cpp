// The description and Triple-S writers on a run of 5,000 single-coded
// variables of 50 labelled codes each (a few data records, so that the
// export's time is the metadata's), against a plain loop that reads the
// labels file whole and writes the same output bytes through a 64 KB
// buffer.  Each form is exported five times; the best time counts.
//
//   metadata_bench [folder] [form rounds]
//
// With a form name ("XML 1.2", "kdf", ...) only that form is exported, the
// given number of times, with no baseline: a run to profile.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "support/BenchClock.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunFiles.h"

// Times the engine's metadata writers by exporting one generated run in eight forms and comparing
// each with a loop that merely reads the labels and copies out the same bytes. WriteRunFiles
// builds the run in memory and saves it; Export then times one form, and ReadAll fetches its
// output for Baseline to write again. A fixed-data export gives the share common to all forms,
// which main subtracts for its last ratio. Engine start, run files and script paths must be in
// place, in that order, before the first Export.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;
constexpr int Variables = 5000;
// Must stay at 63 or below while WriteRunFiles gives each code 6 bits.
constexpr int Codes = 50;
constexpr int Records = 10;

void Put32(std::string& b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// Appends one text entry: kind, '*', a 16-bit length and the text, padded with a blank to an even
// size. The length leaves the pad out: the label of code 1 has 35 characters, so the entry says 35
// but takes 4 + 35 + 1 = 40 bytes.
void AddText(std::string& ilf, char kind, const std::string& text) {
    ilf += kind;
    ilf += '*';
    const int16_t n = static_cast<int16_t>(text.size());
    ilf.append(reinterpret_cast<const char*>(&n), 2);
    ilf += text;
    if (text.size() % 2 != 0)
        ilf += ' ';
}

void SaveBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds the three run files as strings, which lets each position be taken from the labels'
// current size. Stored positions count bytes from 1, hence the + 1 wherever one is noted.
void WriteRunFiles(const std::string& folder) {
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);
    std::string ilf(2048, '\0');
    const int32_t description = static_cast<int32_t>(ilf.size() + 1);
    ilf += "%D";
    // The explicit length is needed because the literal holds a zero byte, at which a plain append
    // would stop; the end marks below need theirs for the same reason.
    ilf.append("\x64\0", 2);
    ilf.append(200, '\0');
    Put32(ilf, 276, description);
    std::string icf(2048 + 192 + 80 * Variables, '\0');
    Put32(icf, 280, 2049);
    std::memcpy(icf.data() + 2048, "DATA", 4);
    Put32(icf, 2048 + 44, 2049 + 192);
    const int16_t n = Variables;
    std::memcpy(icf.data() + 2048 + 112, &n, 2);
    const int bits = 6;
    for (int i = 0; i < Variables; ++i) {
        const size_t r = 2048 + 192 + 80 * static_cast<size_t>(i);
        std::snprintf(icf.data() + r, 32, "Q%04d", i + 1);
        // The position has to be noted before the block is appended. Offset 40 of the variable
        // record leads to the question text and offset 32 to the code labels.
        Put32(icf, r + 40, static_cast<int32_t>(ilf.size() + 1));
        ilf += "%H";
        // The & here and the angle brackets in the code labels cannot stand bare in XML text, so
        // the XML forms have escaping to do in every label.
        AddText(ilf, '2', "Question number " + std::to_string(i + 1) + " about the brand & shop");
        ilf.append("%E\0\0", 4);
        Put32(icf, r + 32, static_cast<int32_t>(ilf.size() + 1));
        ilf += "%H";
        for (int c = 1; c <= Codes; ++c)
            AddText(ilf, '2', "Response text of code " + std::to_string(c) + " with <care>");
        ilf.append("%E\0\0", 4);
        // Fields are packed without gaps and may cross a word's end: variable index 2 starts at
        // bit 12 of word 1 and ends at bit 1 of word 2.
        const int bit = i * bits;
        Put32(icf, r + 60, bit / 16 + 1);
        const int16_t fields[4] = {1, Codes, static_cast<int16_t>(bit % 16), bits};
        std::memcpy(icf.data() + r + 64, fields, 8);
    }
    SaveBytes(folder + "\\kfile\\Bench.icf", icf);
    SaveBytes(folder + "\\kfile\\Bench.ilf", ilf);

    // 5000 * 6 = 30000 bits fill 1875 words; the added one stays zero, giving 1876.
    const int recordWords = (Variables * bits + 15) / 16 + 1;
    std::string idf(200, '\0');
    std::memcpy(idf.data(), "TTAAVV........IIDDFF..SSEERRIIEESS..AA..", 40);
    const int16_t status = 1, version = 4;
    std::memcpy(idf.data() + 100, &status, 2);
    std::memcpy(idf.data() + 106, &version, 2);
    Put32(idf, 112, Records);
    Put32(idf, 120, recordWords);
    std::vector<int16_t> words(static_cast<size_t>(recordWords)), previous(words.size());
    std::vector<int16_t> encoded(static_cast<size_t>(IdfEncodedLimit(recordWords)) + 4);
    for (int r = 0; r < Records; ++r) {
        for (int i = 0; i < Variables; ++i) {
            // Codes run from 1 to 50 and move on by one with each record, so no variable is empty
            // and successive records differ.
            const int code = (i + r) % Codes + 1;
            for (int k = 0; k < bits; ++k) {
                const int b = i * bits + k;
                // Highest bit first: code 1 in the first variable sets only bit 5 from the high
                // end, 0x0400.
                if (code >> (bits - 1 - k) & 1)
                    words[static_cast<size_t>(b / 16)] |= static_cast<int16_t>(0x8000 >> (b % 16));
            }
        }
        const int32_t stored =
            EncodeIdfWords(words.data(), previous.data(), recordWords, encoded.data());
        idf.append(reinterpret_cast<const char*>(&stored), 4);
        idf.append(reinterpret_cast<const char*>(encoded.data()), 2 * static_cast<size_t>(stored));
        // The copy must be taken before the words are cleared. The clearing is needed in turn
        // because the loop above only sets bits.
        previous = words;
        std::fill(words.begin(), words.end(), 0);
    }
    SaveBytes(folder + "\\kfile\\Bench.idf", idf);
}

// Returns the whole file, or an empty string if it cannot be opened; Baseline relies on that to
// notice missing labels.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return bytes;
}

// Reads the labels file whole and writes the bytes through a 64 KB buffer.
double Baseline(const std::string& ilfPath, const std::string& bytes, const std::string& path) {
    const double start = Now();
    const std::string ilf = ReadAll(ilfPath);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::vector<char> buffer(65536);
    size_t used = 0;
    for (size_t at = 0; at < bytes.size();) {
        // Copies as much as both the buffer's free room and the remaining bytes allow. 100000
        // bytes go as 65536 in the loop and 34464 in the write after it.
        const size_t n = std::min(buffer.size() - used, bytes.size() - at);
        std::memcpy(buffer.data() + used, bytes.data() + at, n);
        used += n;
        at += n;
        // Emptying a full buffer at once keeps the loop moving; with no room left, the next `n`
        // would be 0 and `at` would stand still.
        if (used == buffer.size()) {
            DWORD wrote = 0;
            WriteFile(file, buffer.data(), static_cast<DWORD>(used), &wrote, nullptr);
            used = 0;
        }
    }
    DWORD wrote = 0;
    WriteFile(file, buffer.data(), static_cast<DWORD>(used), &wrote, nullptr);
    CloseHandle(file);
    const double seconds = Now() - start;
    // Using the labels' size here also marks failure: -1 instead of a time when nothing was read.
    return ilf.empty() ? -1 : seconds;
}

// Processor time of this thread (user and system), in seconds.
double ThreadSeconds() {
    FILETIME created, exited, system, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &system, &user);
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts units of 100 ns in two 32-bit halves, so 25000000 units make 2.5 s.
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(system) + seconds(user);
}

// Times ExportPhase alone for one form and version, with measured sizes because maxSizes stays 0.
// A failure is printed, yet its time is returned like any other.
double Export(int type, int version) {
    ExportChoice choice{};
    choice.type = type;
    choice.version = version;
    choice.sizeMode = 1;
    SetExportChoice(&choice);
    const double start = Now();
    const int result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
    const double seconds = Now() - start;
    SetExportChoice(nullptr);
    if (result != 0)
        std::printf("export type %d,%d failed\n", type, version);
    return seconds;
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1] : std::string(temp) + "metadata_bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 1;
    HostInitTables("CXX");
    WriteRunFiles(folder);
    vqvars* vq = TheEngine();
    std::snprintf(vq->scriptFolder, sizeof vq->scriptFolder, "%s", folder.c_str());
    std::snprintf(vq->scriptName, sizeof vq->scriptName, "Bench.stp");
    std::snprintf(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, "%s\\Bench.stp",
                  folder.c_str());
    std::snprintf(TheGlobal->Rcp.outputBase, sizeof TheGlobal->Rcp.outputBase, "%s\\Bench.stp",
                  folder.c_str());
    vq->runMode = RunModeBackground;
    vq->textForm = TextUtf8;
    // A set date and time, so that nothing the exports take from them changes between runs.
    SetExportDateTime("15 December 2026", "01:02");

    // `name` is what the command line is matched with, and `file` is the output that is read back
    // for the baseline.
    struct Form {
        int type, version;
        const char* name;
        const char* file;
    };
    const Form forms[] = {
        {ExportSss, 1, "SSS 1.0", "Bench SSS.sss"},   {ExportSss, 2, "SSS 1.1", "Bench SSS.sss"},
        {ExportSss, 3, "XML 1.1", "Bench SSS.xml"},   {ExportSss, 4, "XML 1.2", "Bench SSS.xml"},
        {ExportSss, 5, "XML 2.0", "Bench SSS.xml"},   {ExportTsxe, 1, "TSXE", "Bench TSXE.xml"},
        {ExportTavir, 1, "kdf", "Bench TAVIR.kdf"}, {ExportBalwent, 1, "krfx", "Bench Balwent.krfx"},
    };
    const std::string ilfPath = folder + "\\kfile\\Bench.ilf";
    // Profiling needs both the form and the number of rounds; with the form alone the full
    // comparison runs.
    if (argc > 3) {
        const Form common = {ExportFixed, 1, "fixed", "Bench Fixed.asc"};
        for (const Form& form : forms) {
            // "fixed" is not in the table, so it is let through on the first entry and the export
            // below uses `common` instead. A name that matches nothing leaves the loop without any
            // export.
            if (std::strcmp(form.name, argv[2]) != 0 && std::strcmp(common.name, argv[2]) != 0)
                continue;
            std::vector<double> times;
            // Text that is no number gives 0 from atoi and is raised to 1, which keeps the
            // division and the median lookup valid.
            const int rounds = std::max(1, std::atoi(argv[3]));
            const double cpuStart = ThreadSeconds();
            for (int i = 0; i < rounds; ++i)
                times.push_back(std::strcmp(common.name, argv[2]) == 0
                                    ? Export(common.type, common.version)
                                    : Export(form.type, form.version));
            const double cpu = (ThreadSeconds() - cpuStart) / rounds;
            std::sort(times.begin(), times.end());
            // Needs the sorted times: the first is the best, and for an even count the median is
            // the upper of the two middle ones, the third of four.
            std::printf("  %-8s %d rounds, best %.3f s, median %.3f s, processor %.3f s each\n",
                        argv[2], rounds, times.front(), times[times.size() / 2], cpu);
            break;
        }
        EngineExit("X");
        return 0;
    }
    // What every export costs besides its metadata: run files, field list,
    // columns, map file and the few data records.
    double overhead = 1e9;
    for (int i = 0; i < 5; ++i)
        overhead = std::min(overhead, Export(ExportFixed, 1));
    std::printf("%d variables of %d labelled codes; best of 5; a fixed-data export "
                "(no metadata) takes %.3f s\n",
                Variables, Codes, overhead);
    for (const Form& form : forms) {
        double best = 1e9, base = 1e9;
        for (int i = 0; i < 5; ++i)
            best = std::min(best, Export(form.type, form.version));
        // Read back before the next form is exported, because several forms share an output name
        // and would overwrite it.
        const std::string bytes = ReadAll(folder + "\\" + form.file);
        for (int i = 0; i < 5; ++i)
            base = std::min(base, Baseline(ilfPath, bytes, folder + "\\base.out"));
        // The last ratio takes the common cost off the export only: best 0.50 s, overhead 0.10 s
        // and baseline 0.20 s give 2.50 and then 2.00.
        std::printf("  %-8s %8.3f s  baseline %7.3f s  ratio %.2f, without the common part %.2f"
                    "  (%zu bytes)\n",
                    form.name, best, base, best / base, (best - overhead) / base, bytes.size());
        std::fflush(stdout);
    }
    EngineExit("X");
    return 0;
}
