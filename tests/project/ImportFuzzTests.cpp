// Seeded fuzzing of the importers: inputs derived from the fixtures (cut
// anywhere, flipped and zero bytes, doubled or dropped lines, over-long
// lines, huge numbers, includes of themselves and deep chains, open quotes
// and tags).  Every run must end in an orderly way: either a master file
// that loads without the messages of a faulty master file, or a refusal that
// a box names.  A watchdog ends the program, naming the case, when one run
// takes too long.
//
// The ctest run is short; set TAVIR_IMPORT_FUZZ to the number of inputs per
// importer (and TAVIR_IMPORT_FUZZ_SEED to another seed) for a long run.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "project/ImportFixture.h"
#include "project/ImportFrame.h"

namespace {
std::atomic<long long> CaseStarted{0};
std::atomic<bool> WatchdogStop{false};
std::string CurrentCase;

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size() - 1;
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// One mutation of the text, chosen by the generator.
std::string Mutate(std::mt19937& random, std::string text, const std::string& selfName) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < rounds; ++round) {
        switch (random() % 11) {
        case 0: // cut anywhere
            text.resize(pick(text.size() + 1));
            break;
        case 1: // flipped byte
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 2: // zero byte
            if (!text.empty())
                text[pick(text.size())] = '\0';
            break;
        case 3: { // doubled line
            std::vector<std::string> lines = Lines(text);
            if (!lines.empty()) {
                const size_t at = pick(lines.size());
                lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
            }
            text = Join(lines);
            break;
        }
        case 4: { // dropped line
            std::vector<std::string> lines = Lines(text);
            if (!lines.empty())
                lines.erase(lines.begin() + static_cast<long>(pick(lines.size())));
            text = Join(lines);
            break;
        }
        case 5: // over-long line
            text.insert(pick(text.size() + 1), std::string(2500 + pick(5000), static_cast<char>('A' + random() % 26)));
            break;
        case 6: { // huge number in place of a digit run
            const size_t at = text.find_first_of("0123456789", pick(text.size() + 1));
            if (at != std::string::npos) {
                const size_t end = text.find_first_not_of("0123456789", at);
                static const char* huge[] = {"99999999999", "2147483648", "350001", "30001", "0", "-1"};
                text.replace(at, (end == std::string::npos ? text.size() : end) - at, huge[random() % 6]);
            }
            break;
        }
        case 7: { // include of itself, or a chain through a second name
            std::vector<std::string> lines = Lines(text);
            const std::string line = random() % 2 ? "*include " + selfName + ";col(a)=10\r\n"
                                                  : "#include " + selfName + "\r\n";
            lines.insert(lines.begin() + static_cast<long>(pick(lines.size() + 1)), line);
            text = Join(lines);
            break;
        }
        case 8: { // open quote or tag
            static const char* opens[] = {"\"", "'", "<", "<variable", "c=c12'", "(", "{", "&"};
            text.insert(pick(text.size() + 1), opens[random() % 8]);
            break;
        }
        case 9: { // a fixture line moved elsewhere
            std::vector<std::string> lines = Lines(text);
            if (lines.size() > 1) {
                const size_t from = pick(lines.size());
                const std::string moved = lines[from];
                lines.erase(lines.begin() + static_cast<long>(from));
                lines.insert(lines.begin() + static_cast<long>(pick(lines.size() + 1)), moved);
            }
            text = Join(lines);
            break;
        }
        default: { // a run of random bytes
            std::string junk(1 + pick(40), ' ');
            for (char& c : junk)
                c = static_cast<char>(random() % 256);
            text.insert(pick(text.size() + 1), junk);
            break;
        }
        }
    }
    return text;
}

class ImportFuzzTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        WatchdogStop = false;
        watchdog_ = std::thread([] {
            const int limit = EnvNumber("TAVIR_IMPORT_FUZZ_SECONDS", 60);
            while (!WatchdogStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const long long started = CaseStarted;
                if (started != 0 && GetTickCount64() - static_cast<unsigned long long>(started) >
                                        static_cast<unsigned long long>(limit) * 1000) {
                    std::printf("[  FAILED  ] fuzz case hangs: %s\n", CurrentCase.c_str());
                    std::fflush(stdout);
                    ExitProcess(3);
                }
            }
        });
    }
    static void TearDownTestSuite() {
        WatchdogStop = true;
        watchdog_.join();
    }

    // Runs `count` mutations of the fixture through the importer.
    void Fuzz(const char* label, const std::function<int(HWND, const char*)>& importer,
              const std::vector<std::string>& fixtures, const std::string& chosen, int count) {
        const unsigned seed = static_cast<unsigned>(EnvNumber("TAVIR_IMPORT_FUZZ_SEED", 1));
        std::mt19937 random(seed);
        ScratchFolder folder;
        std::vector<std::string> texts;
        for (const std::string& f : fixtures)
            texts.push_back(ImportFixture(f));
        for (int n = 0; n < count; ++n) {
            const size_t victim = random() % fixtures.size();
            const std::string victimName = victim == 0 ? chosen : fixtures[victim];
            const std::string mutated = Mutate(random, texts[victim], victimName);
            for (size_t i = 0; i < fixtures.size(); ++i)
                FileWriteBytes(folder.File(i == 0 ? chosen : fixtures[i]), i == victim ? mutated : texts[i]);
            DeleteFileA(folder.File("Fuzz.asc").c_str());
            CurrentCase = std::string(label) + " seed " + std::to_string(seed) + " case " + std::to_string(n);
            CaseStarted = static_cast<long long>(GetTickCount64());
            const ImportOutcome o = RunImport(importer, folder.File(chosen), folder.File("Fuzz.kdf"));
            CaseStarted = 0;
            EXPECT_FALSE(LoadFaulty(o)) << CurrentCase << "\n" << o.LoadTexts << o.Master.substr(0, 3000);
            if (o.Result != 0) {
                EXPECT_FALSE(o.Messages.empty()) << CurrentCase << " ended without saying why";
            }
            if (HasFailure()) {
                // The input that failed, for a look by hand.
                FileWriteBytes("Z:\\tmp\\fuzz-failed-" + victimName, mutated);
                return;
            }
        }
    }
    int Count() const { return EnvNumber("TAVIR_IMPORT_FUZZ", 40); }

    static std::thread watchdog_;
};
std::thread ImportFuzzTest::watchdog_;

TEST_F(ImportFuzzTest, TripleSXml) {
    Fuzz("Triple-S XML", ImportTripleS, {"survey.xml"}, "survey.xml", Count());
}
TEST_F(ImportFuzzTest, TripleSKeywords) {
    Fuzz("Triple-S keywords", ImportTripleS, {"survey.sss"}, "survey.sss", Count());
}
TEST_F(ImportFuzzTest, Ci3) {
    Fuzz("Ci3", ImportCi3, {"visits.alp", "visits.tab", "visits.asc"}, "visits.alp", Count());
}
TEST_F(ImportFuzzTest, Quantum) {
    Fuzz("Quantum", [](HWND w, const char* p) { return ImportQuantum(w, p, 1); },
         {"tables.qsp", "cols.qin"}, "tables.qsp", Count());
}
TEST_F(ImportFuzzTest, QuantumCards) {
    Fuzz("Quantum cards", [](HWND w, const char* p) { return ImportQuantum(w, p, 2); }, {"cards.qsp"},
         "cards.qsp", Count() / 2);
}
} // namespace
