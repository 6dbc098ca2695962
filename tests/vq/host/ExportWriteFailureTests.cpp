// A write that fails partway through an export, or an output that another
// program holds: the export ends in failure (the run's status 5 comes from
// that), the user is told which file could not be written, and the bytes
// written before the failure stay.  Also: a batch run's export opens no box.
// The run files are byte-built: single-coded variables of codes 1-9 packed
// four to a word and one 32-bit integer, over a number of records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunFiles.h"

namespace {
void Put32(std::string& bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Another copy of this program, in a process of its own, that holds a file
// open with no sharing until it is told to let it go.
class FileHolder {
  public:
    static constexpr const char* Variable = "TAVIR_EXPORT_FILE_HOLDER";

    explicit FileHolder(const std::string& path) {
        static int round = 0;
        events_ = "TavirExportHolder" + std::to_string(GetCurrentProcessId()) + "_" +
                  std::to_string(++round);
        held_ = CreateEventA(nullptr, TRUE, FALSE, (events_ + "Held").c_str());
        letGo_ = CreateEventA(nullptr, TRUE, FALSE, (events_ + "LetGo").c_str());
        stations_ = StationsStart(
            "ExportWriteFailureTest.AnOutputHeldByAnotherProgramEndsTheExportAndKeepsItsBytes",
            Variable, path + "|" + events_, 1);
    }
    ~FileHolder() {
        SetEvent(letGo_);
        if (!stations_.empty())
            StationWait(stations_[0]);
        CloseHandle(held_);
        CloseHandle(letGo_);
    }
    // True once the other process holds the file.
    bool Holds() {
        if (stations_.empty())
            return false;
        HANDLE waits[] = {held_, stations_[0].hProcess};
        return WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }
    // The other process's side: holds the file named in the variable.
    static void Hold(const std::string& value) {
        const std::string path = value.substr(0, value.find('|'));
        const std::string events = value.substr(value.find('|') + 1);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "Held").c_str());
        HANDLE letGo = OpenEventA(SYNCHRONIZE, FALSE, (events + "LetGo").c_str());
        if (file == INVALID_HANDLE_VALUE || held == nullptr || letGo == nullptr)
            ExitProcess(2);
        SetEvent(held);
        WaitForSingleObject(letGo, 60000);
        CloseHandle(file);
        ExitProcess(0);
    }

  private:
    std::string events_;
    HANDLE held_ = nullptr;
    HANDLE letGo_ = nullptr;
    std::vector<PROCESS_INFORMATION> stations_;
};

// Notes every dialog this thread creates, and refuses it, so that a box
// that should not be shown shows up here instead of waiting for a person.
class DialogWatch {
  public:
    DialogWatch() {
        Captions().clear();
        hook_ = SetWindowsHookExA(WH_CBT, Note, nullptr, GetCurrentThreadId());
    }
    ~DialogWatch() { UnhookWindowsHookEx(hook_); }
    static std::vector<std::string>& Captions() {
        static std::vector<std::string> captions;
        return captions;
    }

  private:
    static LRESULT CALLBACK Note(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND) {
            char name[64] = "";
            GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
            if (std::strcmp(name, "#32770") == 0) {
                const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
                Captions().push_back(create->lpszName != nullptr ? create->lpszName : "");
                return 1;
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK hook_ = nullptr;
};

class ExportWriteFailureTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A fixed date and time, so that two exports a minute apart still
        // write the same bytes.
        SetExportDateTime("15 December", "01:02");
        const std::string& folder = scratch.Path();
        std::snprintf(vq->scriptFolder, sizeof vq->scriptFolder, "%s", folder.c_str());
        std::snprintf(vq->scriptName, sizeof vq->scriptName, "Shop.stp");
        std::snprintf(vq->scriptPathAtStart, sizeof vq->scriptPathAtStart, "%s\\Shop.stp",
                      folder.c_str());
        std::snprintf(TheGlobal->Rcp.outputBase, sizeof TheGlobal->Rcp.outputBase, "%s\\Shop.stp",
                      folder.c_str());
        vq->textForm = TextUtf8;
    }
    void TearDown() override {
        SetExportChoice(nullptr);
        SetExportDateTime(nullptr, nullptr);
        for (int type = RunFileIcf; type <= RunFileItf; ++type)
            CloseRunFile(vq, type);
        EngineTest::TearDown();
    }

    // `singles` single-coded variables and one integer over `records` records.
    void WriteRunFiles(int singles, int records) {
        const std::string kfile = scratch.File("kfile");
        CreateDirectoryA(kfile.c_str(), nullptr);
        const int variables = singles + 1;
        const int intWord = (singles + 3) / 4 + 1;
        const int recordWords = intWord + 1;
        std::string icf(2048 + 192 + 80 * static_cast<size_t>(variables), '\0');
        Put32(icf, 280, 2049);
        std::memcpy(icf.data() + 2048, "DATA", 4);
        Put32(icf, 2048 + 44, 2049 + 192);
        const int16_t count = static_cast<int16_t>(variables);
        std::memcpy(icf.data() + 2048 + 112, &count, 2);
        for (int i = 0; i < variables; ++i) {
            const size_t at = 2048 + 192 + 80 * static_cast<size_t>(i);
            std::snprintf(icf.data() + at, 32, "V%04d", i + 1);
            const bool single = i < singles;
            Put32(icf, at + 60, single ? i / 4 + 1 : intWord);
            const int16_t layout[4] = {static_cast<int16_t>(single ? 1 : 4),
                                       static_cast<int16_t>(single ? 9 : 0),
                                       static_cast<int16_t>(single ? i % 4 * 4 : 0),
                                       static_cast<int16_t>(single ? 4 : 32)};
            std::memcpy(icf.data() + at + 64, layout, sizeof layout);
        }
        FileWriteBytes(kfile + "\\Shop.icf", icf);
        // The labels file holds the run's description record (no texts).
        std::string ilf(2048, '\0');
        Put32(ilf, 276, 2049);
        ilf += "%D";
        ilf += std::string("\x64\0", 2) + std::string(200, '\0');
        FileWriteBytes(kfile + "\\Shop.ilf", ilf);

        std::string idf(200, '\0');
        std::memcpy(idf.data(), "TTAAVV........IIDDFF..SSEERRIIEESS..AA..", 40);
        const int16_t status = 1, version = 4;
        std::memcpy(idf.data() + 100, &status, 2);
        std::memcpy(idf.data() + 106, &version, 2);
        Put32(idf, 112, records);
        Put32(idf, 120, recordWords);
        std::vector<int16_t> words(static_cast<size_t>(recordWords)), previous(words.size());
        std::vector<int16_t> encoded(static_cast<size_t>(IdfEncodedLimit(recordWords)) + 4);
        for (int r = 0; r < records; ++r) {
            std::fill(words.begin(), words.end(), 0);
            for (int i = 0; i < singles; ++i) {
                const unsigned code = static_cast<unsigned>((r + i) % 9 + 1);
                words[static_cast<size_t>(i / 4)] |= static_cast<int16_t>(code << (12 - i % 4 * 4));
            }
            const int32_t value = r * 7919 - 100000;
            std::memcpy(&words[static_cast<size_t>(intWord - 1)], &value, 4);
            const int32_t stored =
                EncodeIdfWords(words.data(), previous.data(), recordWords, encoded.data());
            idf.append(reinterpret_cast<const char*>(&stored), 4);
            idf.append(reinterpret_cast<const char*>(encoded.data()),
                       2 * static_cast<size_t>(stored));
            previous = words;
        }
        FileWriteBytes(kfile + "\\Shop.idf", idf);
    }

    int Export(int type, int version) {
        ExportChoice choice{};
        choice.type = type;
        choice.version = version;
        choice.maxSizes = 1;
        choice.sizeMode = 1;
        SetExportChoice(&choice);
        const int result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
        for (int run = RunFileIcf; run <= RunFileItf; ++run)
            CloseRunFile(vq, run);
        return result;
    }
};

TEST_F(ExportWriteFailureTest, AFailedWriteEndsTheExportAndKeepsWhatWasWritten) {
    struct Case {
        const char* what;
        int type, version;
        int singles, records;
        int passing;         // writes that pass first, the run log's among them
        const char* file;    // the file whose write fails
        const char* message; // the line the run log shows for it
    };
    // Each output is several times the 64 KB output buffer, so that the
    // failure falls on a later write, after whole blocks were written.
    const Case cases[] = {
        {"delimited data pass", ExportCsv, 2, 3, 40000, 6, "Shop CSV.csv",
         "Unable to write to the following file for the reason given.  Please retry when ready."},
        {"SPSS syntax", ExportSpss, 4, 15000, 1, 2, "Shop SPSS.sps",
         "Unable to write to the file shown above.  Please ensure it is not being used by "
         "another program and that your computer has sufficient free hard disk space."},
        {"Triple-S XML", ExportSss, 4, 15000, 1, 4, "Shop SSS.xml",
         "Unable to write to the file shown above.  Please ensure it is not being used by "
         "another program and that your computer has sufficient free hard disk space."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRunFiles(c.singles, c.records);
        const std::string path = scratch.File(c.file);

        // A whole export first: the bytes a complete file holds.
        OpenLog(RunModeBackground);
        ASSERT_EQ(Export(c.type, c.version), 0) << CloseLog();
        CloseLog();
        const std::string whole = FileBytes(path);
        ASSERT_GT(whole.size(), 3u * ExportOutputBufferBytes);
        DeleteFileA(path.c_str());

        // The failure falls on a write of the file once a block is in it.
        OpenLog(RunModeBackground);
        FileFailWriteAfter(c.passing, ERROR_DISK_FULL);
        const int result = Export(c.type, c.version);
        FileFailWriteAfter(-1, 0);
        const std::string log = CloseLog();
        EXPECT_EQ(result, -1);
        // Told once: the export stops at the first failed write.
        const size_t told = log.find(c.message);
        EXPECT_NE(told, std::string::npos) << log;
        EXPECT_EQ(log.find(c.message, told + 1), std::string::npos) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;

        const std::string kept = FileBytes(path);
        EXPECT_GT(kept.size(), static_cast<size_t>(ExportOutputBufferBytes / 2));
        EXPECT_LT(kept.size(), whole.size());
        EXPECT_EQ(kept, whole.substr(0, kept.size()));
    }
}

// Another program holds the output open with no sharing: the export tells
// which file and why, leaves that file as the other program has it, keeps
// the files written before it, and fails.
TEST_F(ExportWriteFailureTest, AnOutputHeldByAnotherProgramEndsTheExportAndKeepsItsBytes) {
    if (const char* value = std::getenv(FileHolder::Variable)) {
        FileHolder::Hold(value);
        return;
    }
    struct Case {
        const char* what;
        int type, version;
        const char* held;    // the output the other program holds
        const char* written; // a file of the export written before it, or null
    };
    const Case cases[] = {
        {"delimited data", ExportCsv, 2, "Shop CSV.csv", nullptr},
        {"SPSS data after its syntax", ExportSpss, 4, "Shop SPSS.txt", "Shop SPSS.sps"},
    };
    std::string reason = SystemErrorText(ERROR_SHARING_VIOLATION);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRunFiles(3, 200);
        const std::string held = scratch.File(c.held);
        const std::string written = c.written != nullptr ? scratch.File(c.written) : "";
        OpenLog(RunModeBackground);
        ASSERT_EQ(Export(c.type, c.version), 0) << CloseLog();
        CloseLog();
        const std::string heldBytes = FileBytes(held);
        const std::string writtenBytes = c.written != nullptr ? FileBytes(written) : "";
        ASSERT_FALSE(heldBytes.empty());
        if (c.written != nullptr)
            DeleteFileA(written.c_str());

        int result;
        std::string log;
        {
            FileHolder holder(held);
            ASSERT_TRUE(holder.Holds());
            OpenLog(RunModeBackground);
            result = Export(c.type, c.version);
            log = CloseLog();
        }
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find("Unable to write to the following file for the reason given."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        EXPECT_NE(log.find(held), std::string::npos) << log;
        EXPECT_EQ(FileBytes(held), heldBytes);
        if (c.written != nullptr) {
            EXPECT_EQ(FileBytes(written), writtenBytes);
        }
    }
}

// A request that leaves the type to the user: every batch mode exports the
// run's description without a box; only an interactive run asks.
TEST_F(ExportWriteFailureTest, BatchRunsExportTheDescriptionWithoutABox) {
    const std::string description = scratch.File("Shop Balwent.krfx");
    for (const int mode : {RunModeBatch, RunModeBatch2, RunModeBackground, RunModeBatchProgress,
                           RunModeInteractive}) {
        SCOPED_TRACE(mode);
        WriteRunFiles(3, 20);
        DeleteFileA(description.c_str());
        OpenLog(mode);
        int result;
        {
            DialogWatch watch;
            result = ExportPhase(nullptr, 10, ExportRequest{}, TextUtf8);
        }
        for (int run = RunFileIcf; run <= RunFileItf; ++run)
            CloseRunFile(vq, run);
        const std::string log = CloseLog();
        EXPECT_EQ(result, 0) << log;
        if (mode == RunModeInteractive) {
            EXPECT_EQ(DialogWatch::Captions(), std::vector<std::string>{"Export data"});
            EXPECT_FALSE(FileExists(description.c_str()));
        } else {
            EXPECT_TRUE(DialogWatch::Captions().empty());
            EXPECT_TRUE(FileExists(description.c_str())) << log;
        }
    }
}
} // namespace
