// Record locks on real files: the retry schedules, what the operator is
// asked when they run out, the lock pane, and a second station in another
// process holding the record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
// The waits of the schedule, and what happens at the n-th one (the other
// station lets go, or appends).
std::vector<DWORD> Waits;
std::function<void(int)> AtWait;
void RecordWait(DWORD milliseconds) {
    Waits.push_back(milliseconds);
    if (AtWait)
        AtWait(static_cast<int>(Waits.size()));
}

const std::vector<DWORD> MainWaits{200, 400, 600, 800, 1000};

class LockTest : public testing::Test {
  protected:
    void SetUp() override {
        ProjectStart();
        Waits.clear();
        AtWait = nullptr;
        SetLockSleepHook(RecordWait);
        record = AllocateDataWindowRecord(nullptr);
        path = Folder.File("survey.asc");
        FileWriteBytes(path, std::string(1000, 'x'));
        lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
        record->hDataFile = Open();
        window = TestWindowCreate();
        record->hwndStatus[PaneLock] =
            CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 80, 20, window, nullptr, nullptr, nullptr);
        other = Open();
    }
    void TearDown() override {
        SetLockSleepHook(nullptr);
        FileClose(&other);
        FileClose(&record->hDataFile);
        FreeDataWindowRecord(nullptr, record);
        DestroyWindow(window);
    }
    HANDLE Open() const {
        return FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    }
    std::string Pane() const {
        char text[32];
        GetWindowTextA(record->hwndStatus[PaneLock], text, sizeof text);
        return text;
    }
    static SerialElement Element(int kind, int start, int end) {
        SerialElement element{};
        element.Serial = 7;
        element.FileKind = kind;
        element.Start = start;
        element.End = end;
        return element;
    }
    bool OtherCanLock(int64_t offset, int64_t length) const {
        return HandleCanLock(other, offset, length);
    }

    ScratchFolder Folder;
    std::string path;
    DataWindowRecord* record = nullptr;
    HWND window = nullptr;
    HANDLE other = INVALID_HANDLE_VALUE;
};

TEST_F(LockTest, RecordHeldUntilTheSixthAttemptIsLockedWithoutAMessage) {
    ASSERT_TRUE(FileLock(other, 100, 50).Ok());
    AtWait = [&](int n) {
        if (n == 5)
            FileUnlock(other, 100, 50);
    };
    SerialElement element = Element(FileKindMain, 100, 149);
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), 0);
    EXPECT_EQ(Waits, MainWaits);
    EXPECT_EQ(element.Locked, 1);
    EXPECT_EQ(Pane(), "Main locked");
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_FALSE(OtherCanLock(149, 1));
    EXPECT_TRUE(OtherCanLock(150, 1));
    // A second call leaves the locked element alone.
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), 0);
    EXPECT_EQ(Waits.size(), 5u);
    EXPECT_EQ(UnlockDataRecord(nullptr, record, &element), 0);
    EXPECT_EQ(element.Locked, 0);
    EXPECT_EQ(Pane(), "");
    EXPECT_TRUE(OtherCanLock(100, 50));
}

// What the operator is told when the six attempts run out, by mode.
TEST_F(LockTest, ExhaustedAttemptsByMode) {
    ASSERT_TRUE(FileLock(other, 0, 100).Ok());
    SerialElement element = Element(FileKindMain, 0, 99);
    // Update mode: a warning, and the record stays unlocked.
    record->Mode = ModeUpdate;
    record->UpdateMode = 1;
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), -1);
    EXPECT_EQ(Waits, MainWaits);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(MessagesShown()[0].Number, 146u);
    EXPECT_EQ(MessagesShown()[0].Inserted, path);
    EXPECT_EQ(element.Locked, 0);
    EXPECT_EQ(Pane(), "");
    // Input mode: Retry runs six more attempts, in which the other station
    // lets go.
    BoxesReset();
    Waits.clear();
    record->Mode = ModeInput;
    record->UpdateMode = 0;
    record->InputMode = 1;
    BoxReplyPush("4"); // Retry
    AtWait = [&](int n) {
        if (n == 7)
            FileUnlock(other, 0, 100);
    };
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), 0);
    EXPECT_EQ(Waits.size(), 7u);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
    EXPECT_EQ(element.Locked, 1);
    UnlockDataRecord(nullptr, record, &element);
    // Cancel gives up.
    ASSERT_TRUE(FileLock(other, 0, 100).Ok());
    BoxesReset();
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), -1);
    EXPECT_EQ(element.Locked, 0);
}

TEST_F(LockTest, ReaimedLockFollowsTheEndOfTheFile) {
    ASSERT_TRUE(FileLock(other, 900, 100).Ok());
    // At the first wait another station has appended 200 bytes.
    AtWait = [&](int n) {
        if (n == 1) {
            ASSERT_TRUE(FileWriteAt(other, 1000, std::string(200, 'y').data(), 200).Ok());
        }
    };
    SerialElement element = Element(FileKindMain, 900, 999);
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 1), 0);
    EXPECT_EQ(element.Start, 1200);
    EXPECT_EQ(element.End, 1299);
    EXPECT_EQ(Waits.size(), 1u);
    UnlockDataRecord(nullptr, record, &element);
    // Re-aimed, an exhausted lock fails without a message.
    FileUnlock(other, 900, 100);
    ASSERT_TRUE(FileLock(other, 0, 5000).Ok());
    AtWait = nullptr;
    element = Element(FileKindMain, 0, 99);
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 1), -1);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(LockTest, OpenEndedRangeCovers200000Bytes) {
    EXPECT_EQ(MainLockRange(nullptr, record, 5000, 0, 0), 0);
    EXPECT_FALSE(OtherCanLock(5000, 1));
    EXPECT_FALSE(OtherCanLock(204999, 1));
    EXPECT_TRUE(OtherCanLock(205000, 1));
    EXPECT_TRUE(OtherCanLock(4999, 1));
    EXPECT_EQ(MainUnlockRange(nullptr, record, 5000, 0), 0);
    EXPECT_TRUE(OtherCanLock(5000, 200000));
    // Re-aimed, the current record takes the range's place.
    ASSERT_TRUE(FileLock(other, 0, 10).Ok());
    EXPECT_EQ(MainLockRange(nullptr, record, 0, 0, 1), 0);
    EXPECT_EQ(record->CurrentRecord.Start, 1000);
    EXPECT_EQ(record->CurrentRecord.End, 200999);
}

TEST_F(LockTest, AppendLockIsAimedAtTheEndBeforeEveryAttempt) {
    // Another station has reserved the end and appends 50 bytes while we
    // wait.
    ASSERT_TRUE(FileLock(other, 1000, 300).Ok());
    AtWait = [&](int n) {
        if (n == 1) {
            ASSERT_TRUE(FileWriteAt(other, 1000, std::string(50, 'z').data(), 50).Ok());
            FileUnlock(other, 1000, 300);
        }
    };
    int start = 0;
    EXPECT_EQ(MainLockAppend(nullptr, record, 300, &start), 0);
    EXPECT_EQ(start, 1050);
    EXPECT_FALSE(OtherCanLock(1349, 1));
    EXPECT_TRUE(OtherCanLock(1350, 1));
}

TEST_F(LockTest, ElementsOfOtherKinds) {
    SerialElement sample = Element(FileKindSample, 0, 99);
    EXPECT_EQ(LockDataRecord(nullptr, record, &sample, 0), 0);
    EXPECT_EQ(sample.Locked, 1);
    EXPECT_TRUE(OtherCanLock(0, 100));
    EXPECT_EQ(Pane(), "");
    SerialElement none = Element(FileKindNone, 0, 99);
    EXPECT_EQ(LockDataRecord(nullptr, record, &none, 0), 0);
    EXPECT_EQ(none.Locked, 0);
    SerialElement empty = Element(FileKindMain, 0, 0);
    EXPECT_EQ(LockDataRecord(nullptr, record, &empty, 0), 0);
    EXPECT_EQ(empty.Locked, 0);
    SerialElement strange = Element(9, 0, 99);
    EXPECT_EQ(LockDataRecord(nullptr, record, &strange, 0), -1);
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 99u);
    EXPECT_EQ(MessagesShown()[0].Inserted, "LockDataRecord");
    // Unlocking an element that is not locked leaves the pane as it is.
    SetWindowTextA(record->hwndStatus[PaneLock], "Main locked");
    EXPECT_EQ(UnlockDataRecord(nullptr, record, &none), 0);
    EXPECT_EQ(Pane(), "Main locked");
    EXPECT_TRUE(Waits.empty());
}

// The partial file's lock is the telephone services' own.
struct PartialCall {
    int start, end, reaim;
};
std::vector<PartialCall> PartialCalls;

TEST_F(LockTest, PartialFileElementsGoThroughTheTelephoneServices) {
    const TelephoneServices kept = Telephone();
    Telephone().PartialLockRange = [](HWND, DataWindowRecord*, int start, int end, int reaim) {
        PartialCalls.push_back({start, end, reaim});
        return 0;
    };
    Telephone().PartialUnlockRange = [](HWND, DataWindowRecord*, int start, int end) {
        PartialCalls.push_back({start, end, -1});
        return 0;
    };
    PartialCalls.clear();
    SerialElement element = Element(FileKindPartial, 10, 20);
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 1), 0);
    EXPECT_EQ(Pane(), "Partial locked");
    EXPECT_EQ(UnlockDataRecord(nullptr, record, &element), 0);
    ASSERT_EQ(PartialCalls.size(), 2u);
    EXPECT_EQ(PartialCalls[0].reaim, 1);
    EXPECT_EQ(PartialCalls[1].start, 10);
    EXPECT_EQ(PartialCalls[1].end, 20);
    Telephone() = kept;
}

TEST_F(LockTest, HistoryEndLock) {
    const std::string history = Folder.File("survey History.csv");
    FileWriteBytes(history, "line\r\n");
    lstrcpynA(record->HistoryPath, history.c_str(), PathBufferSize);
    record->hHistoryFile = FileOpen(history.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    EXPECT_EQ(HistoryLockEnd(nullptr, record), 0);
    EXPECT_EQ(record->HistoryLockPosition, 6);
    EXPECT_EQ(HistoryUnlockEnd(nullptr, record), 0);
    // Another station appending: five attempts, then Retry or Cancel.
    HANDLE station = FileOpen(history.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    ASSERT_TRUE(FileLock(station, 6, 5000).Ok());
    BoxReplyPush("2"); // Cancel
    EXPECT_EQ(HistoryLockEnd(nullptr, record), -1);
    EXPECT_EQ(Waits, (std::vector<DWORD>{50, 100, 150, 200}));
    EXPECT_EQ(record->HistoryLockPosition, -1);
    ASSERT_EQ(MessagesShown().size(), 1u);
    EXPECT_EQ(MessagesShown()[0].Number, 146u);
    EXPECT_EQ(MessagesShown()[0].Inserted, history);
    FileClose(&station);
    FileClose(&record->hHistoryFile);
}

TEST_F(LockTest, VerbatimLocks) {
    const std::string verbatim = Folder.File("survey Verbatim.csv");
    FileWriteBytes(verbatim, std::string(20, 'v'));
    lstrcpynA(record->VerbatimPath, verbatim.c_str(), PathBufferSize);
    record->hVerbatimFile = FileOpen(verbatim.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    HANDLE station = FileOpen(verbatim.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    // The header lock takes one attempt and says nothing.
    ASSERT_TRUE(FileLock(station, 9999, 1).Ok());
    EXPECT_EQ(VerbatimLockHeader(nullptr, record), -1);
    EXPECT_TRUE(Waits.empty());
    EXPECT_TRUE(BoxesShown().empty());
    FileUnlock(station, 9999, 1);
    EXPECT_EQ(VerbatimLockHeader(nullptr, record), 0);
    EXPECT_EQ(VerbatimUnlockEnd(nullptr, record, 0), 0);
    // The end lock covers at least 10,000 bytes, more for a longer text.
    int position = 0;
    EXPECT_EQ(VerbatimLockEnd(nullptr, record, 12000, &position), 0);
    EXPECT_EQ(position, 20);
    ASSERT_FALSE(FileLock(station, 12019, 1).Ok());
    EXPECT_EQ(VerbatimUnlockEnd(nullptr, record, position, 12000), 0);
    EXPECT_TRUE(FileLock(station, 20, 12000).Ok());
    FileClose(&station);
    FileClose(&record->hVerbatimFile);
}

TEST_F(LockTest, FailedUnlockAsksRetryOrCancel) {
    BoxReplyPush("4");                                      // Retry
    BoxReplyPush("2");                                      // Cancel
    EXPECT_EQ(MainUnlockRange(nullptr, record, 0, 99), -1); // nothing was locked
    ASSERT_EQ(MessagesShown().size(), 2u);
    EXPECT_EQ(MessagesShown()[0].Number, 147u);
    EXPECT_EQ(MessagesShown()[1].Number, 147u);
}

// ---- Two stations in one Wine prefix ------------------------------------------
// The other station is a copy of this program, started with a filter that
// runs only its body: it locks the record's bytes, says so, and ends when
// told to, without unlocking, so that its closing handle drops the lock.
TEST(LockStations, RecordHeldByAnotherProcess) {
    char shared[MAX_PATH];
    if (GetEnvironmentVariableA("TAVIR_LOCK_STATION", shared, sizeof shared) > 0) {
        HANDLE file = FileOpen(shared, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(FileLock(file, 100, 50).Ok());
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "TavirLockStationReady");
        HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, "TavirLockStationRelease");
        SetEvent(ready);
        WaitForSingleObject(release, 60000);
        ExitProcess(0); // the lock goes with the handle
    }
    ProjectStart();
    ScratchFolder folder;
    const std::string path = folder.File("shared.asc");
    FileWriteBytes(path, std::string(1000, 'x'));
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "TavirLockStationReady");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "TavirLockStationRelease");
    SetEnvironmentVariableA("TAVIR_LOCK_STATION", path.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command =
        std::string("\"") + self + "\" --gtest_filter=LockStations.RecordHeldByAnotherProcess";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION station{};
    ASSERT_TRUE(CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &station));
    SetEnvironmentVariableA("TAVIR_LOCK_STATION", nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);

    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    SerialElement element{};
    element.FileKind = FileKindMain;
    element.Start = 100;
    element.End = 149;

    // In update mode the held record gives the warning (the waits are
    // skipped here: the other station holds on all the same).
    Waits.clear();
    AtWait = nullptr;
    SetLockSleepHook(RecordWait);
    record->Mode = ModeUpdate;
    record->UpdateMode = 1;
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), -1);
    EXPECT_EQ(Waits, MainWaits);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{146});

    // In input mode, with the real waits: the station ends before the last
    // wait is over, and the sixth attempt gets the record.
    BoxesReset();
    Waits.clear();
    record->Mode = ModeInput;
    record->UpdateMode = 0;
    AtWait = [&](int n) {
        if (n == 5) {
            SetEvent(release);
            WaitForSingleObject(station.hProcess, 60000);
        }
    };
    SetLockSleepHook([](DWORD milliseconds) {
        RecordWait(milliseconds);
        Sleep(milliseconds);
    });
    EXPECT_EQ(LockDataRecord(nullptr, record, &element, 0), 0);
    EXPECT_EQ(Waits, MainWaits);
    EXPECT_EQ(element.Locked, 1);
    EXPECT_TRUE(BoxesShown().empty());
    UnlockDataRecord(nullptr, record, &element);

    SetLockSleepHook(nullptr);
    AtWait = nullptr;
    SetEvent(release);
    CloseHandle(station.hProcess);
    CloseHandle(station.hThread);
    CloseHandle(ready);
    CloseHandle(release);
    FileClose(&record->hDataFile);
    FreeDataWindowRecord(nullptr, record);
}
} // namespace
