// The metadata writers of the export (SPSS syntax of each kind, SAS syntax,
// Quantum specification) on run files of 5,000 single-coded variables of 50
// labelled codes each, against a plain loop that reads the labels file whole
// and writes the same output bytes through a 64 KB buffer.  The data pass
// has one record, so the export's time is the writer's.
//
//   syntax_bench [folder] [variables]
#include <windows.h>

#include <algorithm>
#include <cstdio>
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

// Generates a synthetic study below the chosen folder, starts the engine on it and runs every
// export case five times, timing the ExportPhase call alone. After each run main reads back the
// files the export left and hands their bytes to Baseline, so both sides write the same amount.
// The lowest time of each side is kept and their quotient printed. Order matters: the run files
// and the engine's folder, name and mode settings come before the first export, and an export has
// to return before its outputs are read.
int GetEditionCode() {
    return 10;
}

namespace {
using bench::Now;
constexpr int Codes = 50;

// Overwrites four bytes in the machine's own byte order at a zero-based offset. Nothing grows
// here, so the vector must already reach at + 4.
void Put32(std::vector<unsigned char>& b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

void Word(std::vector<unsigned char>& b, const char* two) {
    b.push_back(static_cast<unsigned char>(two[0]));
    b.push_back(static_cast<unsigned char>(two[1]));
}

// Appends v as one 16-bit word, low byte first: 300 becomes 0x2C 0x01. Higher bits are dropped,
// which limits a text length stored this way to 65,535.
void Number(std::vector<unsigned char>& b, int v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Appends the kind with an asterisk, the byte count and then the bytes. The count leaves out the
// blank that keeps the buffer at an even length: "Answer 10 of question 1" has 23 bytes, so 23 is
// stored while 24 are appended.
void Text(std::vector<unsigned char>& b, char kind, const std::string& text) {
    const char tag[3] = {kind, '*', 0};
    Word(b, tag);
    Number(b, static_cast<int>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    if (text.size() % 2 != 0)
        b.push_back(' ');
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds each file in memory and writes it in one go. Positions stored in the files count from 1,
// hence 2049 for offset 2048 and the + 1 on each ilf.size(). The icf vector gets its final size at
// the start, because r points into it while it is filled; ilf grows with the texts.
void WriteRunFiles(const std::string& folder, int variables) {
    CreateDirectoryA((folder + "\\kfile").c_str(), nullptr);
    std::vector<unsigned char> ilf(2048);
    std::vector<unsigned char> icf(2048 + 192 + 80 * static_cast<size_t>(variables));
    Put32(icf, 280, 2049);
    std::memcpy(icf.data() + 2048, "DATA", 4);
    Put32(icf, 2048 + 44, 2049 + 192);
    // The count goes into a signed 16-bit field, so the variables argument has to stay at 32,767
    // or below.
    const int16_t n = static_cast<int16_t>(variables);
    std::memcpy(icf.data() + 2048 + 112, &n, 2);
    // Six bits a variable hold codes up to 63, enough for the 50 used. The sum is rounded up to
    // whole 16-bit words: 5,000 variables take 30,000 bits or 1,875 words, and 3 variables take 18
    // bits or 2 words.
    const int recordWords = (variables * 6 + 15) / 16;
    for (int i = 0; i < variables; ++i) {
        unsigned char* r = icf.data() + 2048 + 192 + 80 * static_cast<size_t>(i);
        std::snprintf(reinterpret_cast<char*>(r), 32, "Q%04d", i + 1);
        // Taken before anything is appended, so that it points at the opening %H of the group; the
        // first title therefore lies at 2049.
        const int32_t title = static_cast<int32_t>(ilf.size()) + 1;
        Word(ilf, "%H");
        Text(ilf, '2', "Question " + std::to_string(i + 1) + " about a brand \"seen\" lately");
        Word(ilf, "%E");
        Number(ilf, 0);
        const int32_t responses = static_cast<int32_t>(ilf.size()) + 1;
        Word(ilf, "%H");
        for (int k = 1; k <= Codes; ++k) {
            if (k % 2 == 0) { // every other code scored
                Word(ilf, "<>");
                // The 5 agrees with what follows counted in 16-bit words: one for the <V tag and
                // four for the eight bytes of the double.
                Number(ilf, 5);
                Word(ilf, "<V");
                const double score = k * 0.5;
                ilf.insert(ilf.end(), reinterpret_cast<const unsigned char*>(&score),
                           reinterpret_cast<const unsigned char*>(&score) + 8);
            }
            Text(ilf, '2', "Answer " + std::to_string(k) + " of question " + std::to_string(i + 1));
        }
        Word(ilf, "%E");
        Number(ilf, 0);
        // The place of a variable is a word counted from 1 and a bit counted from 0. With i = 3
        // the field starts at bit 18, giving word 2 and bit 2; with i = 2 it starts at bit 12 of
        // word 1 and runs over into word 2.
        const int32_t bit = i * 6;
        const int32_t word = bit / 16 + 1;
        const int16_t fields[4] = {1, Codes, static_cast<int16_t>(bit % 16), 6};
        Put32(icf, static_cast<size_t>(r - icf.data()) + 32, responses);
        Put32(icf, static_cast<size_t>(r - icf.data()) + 40, title);
        std::memcpy(r + 60, &word, 4);
        std::memcpy(r + 64, fields, 8);
    }
    WriteBytes(folder + "\\kfile\\Bench.icf", icf);
    WriteBytes(folder + "\\kfile\\Bench.ilf", ilf);

    std::vector<unsigned char> header(200);
    std::memcpy(header.data(), "TTAAVV........IIDDFF..SSEERRIIEESS..AA..", 40);
    const int16_t status = 1, version = 4;
    std::memcpy(header.data() + 100, &status, 2);
    std::memcpy(header.data() + 106, &version, 2);
    Put32(header, 112, 1);
    Put32(header, 120, recordWords);
    std::vector<int16_t> words(static_cast<size_t>(recordWords), 0x1041), previous(words.size());
    std::vector<int16_t> encoded(static_cast<size_t>(IdfEncodedLimit(recordWords)) + 4);
    // The returned number of words is written as a four-byte count, followed by just that many
    // words; the unused tail of encoded stays out of the file.
    const int32_t stored =
        EncodeIdfWords(words.data(), previous.data(), recordWords, encoded.data());
    header.insert(header.end(), reinterpret_cast<const unsigned char*>(&stored),
                  reinterpret_cast<const unsigned char*>(&stored) + 4);
    header.insert(header.end(), reinterpret_cast<const unsigned char*>(encoded.data()),
                  reinterpret_cast<const unsigned char*>(encoded.data() + stored));
    WriteBytes(folder + "\\kfile\\Bench.idf", header);
}

// A file that cannot be opened gives an empty vector, and main relies on that to pass over part
// names that do not exist. The content is asked for in a single ReadFile call, whose length is a
// 32-bit DWORD.
std::vector<char> ReadWhole(const std::string& path) {
    std::vector<char> bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    return bytes;
}

// The plain loop: the labels file read whole, the outputs' bytes written
// through a 64 KB buffer.
double Baseline(const std::string& folder, const std::vector<std::vector<char>>& outputs) {
    const double start = Now();
    const std::vector<char> ilf = ReadWhole(folder + "\\kfile\\Bench.ilf");
    std::vector<char> buffer(65536);
    int index = 0;
    for (const std::vector<char>& out : outputs) {
        HANDLE h = CreateFileA((folder + "\\base" + std::to_string(index++) + ".txt").c_str(),
                               GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        size_t used = 0;
        DWORD wrote = 0;
        for (char c : out) {
            // Flushing before the store, not after it, leaves the last 1 to 65,536 bytes to the
            // call below the loop. An output of 65,537 bytes thus takes two writes.
            if (used == buffer.size()) {
                WriteFile(h, buffer.data(), static_cast<DWORD>(used), &wrote, nullptr);
                used = 0;
            }
            buffer[used++] = c;
        }
        WriteFile(h, buffer.data(), static_cast<DWORD>(used), &wrote, nullptr);
        CloseHandle(h);
    }
    // The clock stops before the deletions, so tidying up is not charged to the plain loop, while
    // reading the labels file is.
    const double seconds = Now() - start;
    for (int i = 0; i < index; ++i)
        DeleteFileA((folder + "\\base" + std::to_string(i) + ".txt").c_str());
    return ilf.empty() ? 0 : seconds;
}

struct Case {
    const char* what;
    int type, version;
    std::vector<std::string> outputs; // beside the labels file
};

// Returns the seconds spent in ExportPhase. The choice is a local handed over by address, so it is
// taken back with a null before the function returns. A nonzero result prints a line, and the time
// is returned either way.
double Export(int type, int version) {
    ExportChoice choice{};
    choice.type = type;
    choice.version = version;
    choice.maxSizes = 1;
    choice.sizeMode = 1;
    SetExportChoice(&choice);
    const double start = Now();
    const int result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
    const double seconds = Now() - start;
    SetExportChoice(nullptr);
    if (result != 0)
        std::printf("export type %d failed\n", type);
    return seconds;
}
} // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1] : std::string(temp) + "metadata_bench";
    const int variables = argc > 2 ? std::atoi(argv[2]) : 5000;
    // CreateDirectoryA makes one level only, so this folder must exist before WriteRunFiles adds
    // kfile below it.
    CreateDirectoryA(folder.c_str(), nullptr);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 1;
    HostInitTables("CXX");
    WriteRunFiles(folder, variables);
    vqvars* vq = TheEngine();
    // Bench.stp serves as a name only, since WriteRunFiles creates no such file; its stem is the
    // one the run files carry.
    std::snprintf(vq->scriptFolder, sizeof vq->scriptFolder, "%s", folder.c_str());
    std::snprintf(vq->scriptName, sizeof vq->scriptName, "Bench.stp");
    std::snprintf(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, "%s\\Bench.stp",
                  folder.c_str());
    std::snprintf(TheGlobal->Rcp.outputBase, sizeof TheGlobal->Rcp.outputBase, "%s\\Bench.stp",
                  folder.c_str());
    vq->runMode = RunModeBackground;
    vq->textForm = TextUtf8;

    // The number of parts is not known beforehand, so 2,000 candidate names are listed and those
    // that read back empty are dropped in the loop below.
    std::vector<std::string> parts = {"Bench SPSS.sps"};
    for (int p = 2; p <= 2000; ++p)
        parts.push_back("Bench SPSS part " + std::to_string(p) + ".sps");
    const Case cases[] = {
        {"SPSS 12-16 syntax", ExportSpss, 4, {"Bench SPSS.sps"}},
        {"SPSS 8-9 syntax in parts", ExportSpss, 2, parts},
        {"SAS syntax", ExportSas, 2, {"Bench SAS.sas"}},
        {"Quantum specification",
         ExportQuantum,
         1,
         {"Bench Quantum.run", "base.run", "mean.run", "acard.run"}},
    };
    std::printf("%d variables of %d labelled codes\n", variables, Codes);
    for (const Case& c : cases) {
        double best = 1e9, bestBase = 1e9;
        size_t bytes = 0;
        // Each side keeps its own minimum, possibly from different rounds. Reading the outputs
        // back falls outside both timed spans.
        for (int round = 0; round < 5; ++round) {
            best = std::min(best, Export(c.type, c.version));
            std::vector<std::vector<char>> outputs;
            for (const std::string& name : c.outputs) {
                std::vector<char> out = ReadWhole(folder + "\\" + name);
                if (!out.empty())
                    outputs.push_back(std::move(out));
            }
            bytes = 0;
            for (const auto& o : outputs)
                bytes += o.size();
            bestBase = std::min(bestBase, Baseline(folder, outputs));
        }
        // A ratio above 1 means the export was slower: 0.30 s against 0.20 s prints 1.50.
        std::printf("  %-26s %7.3f s   plain loop %7.3f s   ratio %.2f   (%zu bytes)\n", c.what,
                    best, bestBase, best / bestBase, bytes);
        std::fflush(stdout);
    }
    for (int type = RunFileIcf; type <= RunFileItf; ++type)
        CloseRunFile(vq, type);
    EngineExit("X");
    return 0;
}
