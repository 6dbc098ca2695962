// Converts a 100 MB file between character and column-binary types with
// CopyData and copies the same file block by block through the file layer;
// prints each conversion's time against the copy's, against the system's
// CopyFile of the same file, and against a copy that writes as many bytes
// as the conversion does.
// Usage: rawconvert_bench [folder] [megabytes] [only runs whose name holds this]
// TAVIR_RAW_CHARACTER_PATH=wide, shuffle or table in the environment
// writes characters by that path rather than the best the processor has.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataConvert.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RawData.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 31;
}

namespace {
constexpr int Columns = 80;
constexpr int Rounds = 5; // the median of these counts, for copy and conversion alike

using bench::Now;

// The copy's boxes are answered with OK.
const char* AnswerOk(char*, UINT) {
    return "1";
}

double FileMegabytes(const std::string& path) {
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    int64_t size = 0;
    FileSize(file, &size);
    FileClose(&file);
    return static_cast<double>(size) / (1024.0 * 1024.0);
}

// The baseline: the same file copied in blocks of the layer's size into a
// new file, as a conversion writes its output.
double PlainCopy(const std::string& from, const std::string& to) {
    DeleteFileA(to.c_str());
    const double start = Now();
    HANDLE in = FileOpenFlags(from.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE out = FileOpen(to.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    std::vector<char> block(RawBlockSize);
    DWORD got = 0;
    while (FileRead(in, block.data(), RawBlockSize, &got).Ok() && got > 0)
        FileWriteAll(out, block.data(), got);
    FileClose(&in);
    FileClose(&out);
    return Now() - start;
}

// The system's own copy of the same file, beside the plain copy above.
double SystemCopy(const std::string& from, const std::string& to) {
    DeleteFileA(to.c_str());
    const double start = Now();
    CopyFileA(from.c_str(), to.c_str(), FALSE);
    return Now() - start;
}

// The floor the system's file cache sets: the input read in the same
// blocks and as many bytes written as the conversion wrote, with no
// conversion between.
double SizedCopy(const std::string& from, const std::string& to, double outputMegabytes) {
    DeleteFileA(to.c_str());
    const double ratio = outputMegabytes / FileMegabytes(from);
    const double start = Now();
    HANDLE in = FileOpenFlags(from.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE out = FileOpen(to.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    std::vector<char> block(RawBlockSize);
    std::vector<char> written(static_cast<size_t>(RawBlockSize * ratio) + 1);
    DWORD got = 0;
    double owed = 0;
    while (FileRead(in, block.data(), RawBlockSize, &got).Ok() && got > 0) {
        owed += got * ratio;
        const DWORD now = static_cast<DWORD>(owed);
        for (DWORD i = 0; i < now; i += got)
            std::memcpy(written.data() + i, block.data(), std::min<DWORD>(got, now - i));
        FileWriteAll(out, written.data(), now);
        owed -= now;
    }
    FileClose(&in);
    FileClose(&out);
    return Now() - start;
}

double Convert(const std::string& from, int fromType, const std::string& to, int toType) {
    DataConvertSettings settings;
    lstrcpynA(settings.InputPath, from.c_str(), PathBufferSize);
    lstrcpynA(settings.OutputPath, to.c_str(), PathBufferSize);
    settings.InputType = fromType;
    settings.OutputType = toType;
    const double start = Now();
    if (CopyData(nullptr, 1, &settings) != 0)
        std::printf("copy failed\n");
    return Now() - start;
}

// Records of survey-like characters: digits, letters and blanks.
void CharacterFile(const std::string& path, double megabytes) {
    RawDataUnit unit;
    RawUnitCreate(nullptr, &unit, path.c_str(), 3);
    std::vector<uint16_t> codes(Columns);
    const char* alphabet = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ 12345 abcdefghij";
    const int64_t records = static_cast<int64_t>(megabytes * 1024 * 1024 / (Columns + 2));
    unsigned seed = 7;
    for (int64_t r = 0; r < records; ++r) {
        for (int c = 0; c < Columns; ++c) {
            seed = seed * 1103515245u + 12345u;
            codes[c] = CharToPunch(alphabet[(seed >> 16) % 52]);
        }
        codes[Columns - 1] = CharToPunch('9'); // every record is full width
        udwrite(nullptr, TheGlobal, &unit, codes.data(), Columns);
    }
    RawUnitClose(nullptr, &unit);
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Report(const char* what, const std::string& input, double seconds, double copySeconds,
            double systemSeconds, double movedSeconds) {
    const double megabytes = FileMegabytes(input);
    std::printf("%-24s %6.1f MB in %5.3f s  copy %5.3f s  speed %.2f of copy;  CopyFile %5.3f s, "
                "speed %.2f of that;  the same bytes moved %5.3f s, speed %.2f of that\n",
                what, megabytes, seconds, copySeconds, copySeconds / seconds, systemSeconds,
                systemSeconds / seconds, movedSeconds, movedSeconds / seconds);
}
} // namespace

int main(int argc, char** argv) {
    GlobalRecordsZero();
    BuildPunchCharTable(TheGlobal);
    SetHostCallbacks(nullptr, AnswerOk);
    struct Named {
        const char* Name;
        RawCharacterPath Path;
    } paths[] = {{"best", RawCharacterPath::Best},
                 {"wide", RawCharacterPath::Wide},
                 {"shuffle", RawCharacterPath::Shuffle},
                 {"table", RawCharacterPath::Table}};
    const char* asked = std::getenv("TAVIR_RAW_CHARACTER_PATH");
    const Named* path = &paths[0];
    for (const Named& named : paths)
        if (asked != nullptr && std::strcmp(asked, named.Name) == 0)
            path = &named;
    RawCharacterPathSet(path->Path);
    std::printf("characters written by the %s path (where the processor has it)\n", path->Name);
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = argc > 1 ? argv[1] : temp;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 100.0;
    const std::string base = folder + "\\rawbench";
    const std::string asc = base + ".asc", copy = base + "-copy.tmp";

    CharacterFile(asc, megabytes);
    // Binary inputs of the same size: 80 columns take 162 bytes as type 7.
    const std::string cbaSource = base + "-src.asc";
    CharacterFile(cbaSource, megabytes * 82.0 / 162.0);
    const std::string cba = base + ".cba";
    Convert(cbaSource, 3, cba, 7);
    const std::string cbu = base + ".cbu";
    CharacterFile(cbaSource, megabytes * 82.0 / 160.0);
    Convert(cbaSource, 3, cbu, 2);

    struct Run {
        const char* What;
        const std::string* From;
        int FromType;
        const char* ToExtension;
        int ToType;
    } runs[] = {
        {"asc (3) to cba (7)", &asc, 3, ".out.cba", 7},
        {"asc (3) to cbu (2)", &asc, 3, ".out.cbu", 2},
        {"asc (3) to cbr (16)", &asc, 3, ".out.cbr", 16},
        {"cba (7) to asc (3)", &cba, 7, ".out.asc", 3},
        {"cbu (2) to asc (3)", &cbu, 2, ".out.asc", 3},
        {"cba (7) to cbd (15)", &cba, 7, ".out.cbd", 15},
    };
    const char* only = argc > 3 ? argv[3] : "";
    for (const Run& run : runs) {
        if (std::strstr(run.What, only) == nullptr)
            continue;
        std::vector<double> copies, systemCopies, conversions, moves;
        for (int round = 0; round < Rounds; ++round) {
            copies.push_back(PlainCopy(*run.From, copy));
            systemCopies.push_back(SystemCopy(*run.From, copy));
            conversions.push_back(
                Convert(*run.From, run.FromType, base + run.ToExtension, run.ToType));
            const double written = FileMegabytes(base + run.ToExtension);
            DeleteFileA((base + run.ToExtension).c_str());
            moves.push_back(SizedCopy(*run.From, copy, written));
        }
        Report(run.What, *run.From, Median(conversions), Median(copies), Median(systemCopies),
               Median(moves));
    }
    for (const std::string& path : {asc, copy, cbaSource, cba, cbu})
        DeleteFileA(path.c_str());
    return 0;
}
