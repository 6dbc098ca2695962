// Files of earlier runs are checked whole before they are taken over: a
// damaged one is refused with engine message 228, never read past its end;
// one of a format version this program does not read says so.
#include <cstring>
#include <fstream>

#include "vq/compiler/CompilerFixture.h"
#include "vq/host/EngineState.h"

namespace {
// A compiled code file of one DATA stage of 10 code words and one table.
std::string GoodCodeFile() {
    // Positions in the header count from 1: 2049 is byte offset 2048, and 2049 + 212 = 2261 is
    // offset 2260. The directory thus takes the last 80 of the 2340 bytes and ends exactly with
    // the file, so cutting off a single byte is enough to damage it.
    std::string f(2048 + 192 + 20 + 80, '\0');
    std::memcpy(&f[0], "TAV.....CODE....2025.1..0256....", 32);
    auto i16 = [&f](size_t at, int16_t v) { std::memcpy(&f[at], &v, 2); };
    auto i32 = [&f](size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    i16(256, 0);          // status
    i32(268, 2049 + 212); // table directory
    i16(272, 1);          // tables
    i16(276, 4);          // format version
    i16(278, 1);          // stages
    i32(280, 2049);       // stage 1
    return f;
}

std::string LabelsFile() {
    // The file has 2068 bytes. Its last position, 2067, also counts from 1, so it is offset 2066
    // with two bytes left from there. The positions at 264 and 272 stay zero, which the sound case
    // shows to be accepted.
    std::string f(2048 + 20, '\0');
    std::memcpy(&f[0], "TAV.....LABELS..", 16);
    const int32_t last = 2049 + 18, specials = 2049;
    std::memcpy(&f[260], &last, 4);
    std::memcpy(&f[276], &specials, 4);
    return f;
}
} // namespace

TEST_F(CompilerTest, DamagedEarlierCodeFilesAreRefused) {
    // The lambdas must capture nothing, or they would not convert to plain function pointers; the
    // values they copy in are therefore made inside them. A case that gives no message expects
    // 228.
    struct Case {
        const char* what;
        void (*damage)(std::string&);
        int result;
        const char* message = "228 Disk file error";
    } cases[] = {
        {"sound", [](std::string&) {}, 0},
        {"short header", [](std::string& f) { f.resize(1000); }, -1},
        {"not compiled code", [](std::string& f) { std::memcpy(&f[8], "LABELS..", 8); }, -1},
        {"failed compile", [](std::string& f) { f[256] = 2; }, -1},
        {"newer format", [](std::string& f) { f[276] = 5; }, -1, "A 549 You need a newer version"},
        {"negative format", [](std::string& f) { f[277] = '\xff'; }, -1, "A 443 Intermediate file created"},
        {"no stages", [](std::string& f) { f[278] = 0; }, -1},
        {"443 stages", [](std::string& f) { const int16_t n = 443; std::memcpy(&f[278], &n, 2); }, -1},
        {"stage past the end", [](std::string& f) { const int32_t p = 2200; std::memcpy(&f[280], &p, 4); }, -1},
        {"directory cut off", [](std::string& f) { f.resize(f.size() - 1); }, -1},
        {"tables without directory", [](std::string& f) { std::memset(&f[268], 0, 4); }, -1},
    };
    // The stage position 2200 lies inside the file but leaves just 141 of its 2340 bytes. Setting
    // byte 277 to 0xFF makes the format word 0xFF04, which is -252.
    for (const Case& k : cases) {
        std::string bytes = GoodCodeFile();
        k.damage(bytes);
        const std::string path = scratch.File("earlier.icf");
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before it is checked. Opening the same name again truncates it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Without a fresh severity and an empty message list, one refusal could satisfy the
        // expectations of the next case.
        c->compileSeverity = 0;
        TheEngine()->abortFlag = AbortNone; // an A message stops the run
        PrintedLines().clear();
        unsigned char header[FileHeaderBytes];
        EXPECT_EQ(CheckEarlierCodeFile(path.c_str(), header), k.result) << k.what;
        EXPECT_EQ(PrintedWith(k.message) > 0, k.result != 0) << k.what;
        EXPECT_EQ(c->compileSeverity, k.result == 0 ? 0 : SeverityProgram) << k.what;
    }
}

TEST_F(CompilerTest, DamagedEarlierLabelsFilesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(std::string&);
        int result;
    } cases[] = {
        {"sound", [](std::string&) {}, 0},
        {"not a labels file", [](std::string& f) { f[8] = 'X'; }, -1},
        {"end past the file", [](std::string& f) { f.resize(2060); }, -1},
        {"record past the end", [](std::string& f) { const int32_t p = 4000; std::memcpy(&f[264], &p, 4); }, -1},
        {"record in the header", [](std::string& f) { const int32_t p = 100; std::memcpy(&f[272], &p, 4); }, -1},
    };
    // Cut to 2060 bytes, the file no longer reaches its last position 2067. Position 4000 lies
    // past the 2068 bytes, and position 100 lies before 2049.
    for (const Case& k : cases) {
        std::string bytes = LabelsFile();
        k.damage(bytes);
        const std::string path = scratch.File("earlier.ilf");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        unsigned char header[FileHeaderBytes];
        EXPECT_EQ(CheckEarlierLabelsFile(path.c_str(), header), k.result) << k.what;
    }
}
