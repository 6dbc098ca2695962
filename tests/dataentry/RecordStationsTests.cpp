// Several stations write one data file at once: each writer process
// appends and rewrites records of its own serials while some writers are
// killed at random moments.  Afterwards every version a writer reported
// saved is in the file once and whole (or, for a writer killed in the
// middle of a save, the version it was saving is), and every record reads
// back.  TAVIR_SOAK_SECONDS runs a longer round by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "project/EntryStorage.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
const std::string Master = "C S 1L5\nC L 40\n"
                           "Q B\nQ [V] Version\nT I\nL 7L6\nQ E\n"
                           "Q B\nQ [T] Text\nT C\nL 14L20\nQ E\nZ \n";

DataWindowRecord* BuildStation(const std::string& path) {
    ProjectStart();
    BuildPunchCharTable(TheGlobal);
    MasterLoad(Crlf(Master));
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
        return nullptr;
    std::strcpy(record->DataPath, path.c_str());
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    return FileHandleOpen(record->hDataFile) ? record : nullptr;
}

EntryRecord& EntryNamed(DataWindowRecord* record, const char* name) {
    for (int i = 0; i < record->EntryTableCount; ++i)
        if (std::strcmp(record->pdsAll[i].Name, name) == 0)
            return record->pdsAll[i];
    return record->pdsAll[0];
}

// The text of a version: its length varies, so that saves both fit the
// old range and move.
std::string VersionText(int version) {
    return std::string(static_cast<size_t>(version * 7 % 21), static_cast<char>('a' + version % 26));
}

// The body of one writer: serials id*100+1 .. id*100+5, versions from 1.
// After each save that WriteRecord reports done, a line "serial version"
// goes to the writer's log.
void RunWriter(const std::string& path, int id, const std::string& logPath) {
    DataWindowRecord* record = BuildStation(path);
    if (record == nullptr)
        ExitProcess(3);
    FILE* log = std::fopen(logPath.c_str(), "ab");
    std::map<int64_t, SerialElement> stored;
    std::mt19937 random(static_cast<unsigned>(id * 7919 + GetTickCount()));
    for (int version = 1; version <= 400; ++version) {
        const int64_t serial = id * 100 + 1 + static_cast<int>(random() % 5);
        SerialElement element{};
        element.Serial = serial;
        element.FileKind = FileKindMain;
        if (stored.count(serial))
            element = stored[serial];
        record->CurrentRecord = element;
        std::memset(record->lpValues, 0, static_cast<size_t>(record->ValuesSize));
        EntryRecord& v = EntryNamed(record, "V");
        EntryRecord& t = EntryNamed(record, "T");
        const int64_t number = version;
        std::memcpy(record->lpValues + v.ValueOffset, &number, 8);
        std::strcpy(reinterpret_cast<char*>(record->lpValues + t.ValueOffset),
                    VersionText(version).c_str());
        v.State = StateAnswered;
        t.State = StateAnswered;
        EncodeRecord(nullptr, record);
        if (WriteRecord(nullptr, record, FileKindMain, 0) != 0)
            ExitProcess(4);
        stored[serial] = record->CurrentRecord;
        std::fprintf(log, "%lld %d\n", static_cast<long long>(serial), version);
        std::fflush(log);
    }
    std::fclose(log);
    ExitProcess(0);
}

struct Line {
    int64_t serial;
    int version;
    int start, end;
    std::string text;
};

TEST(RecordStations, WritersKilledAtRandomLoseAndDuplicateNothing) {
    char setting[MAX_PATH * 2];
    if (GetEnvironmentVariableA("TAVIR_RECORD_WRITER", setting, sizeof setting) > 0) {
        std::istringstream in(setting);
        std::string path, log;
        int id = 0;
        std::getline(in, path, '|');
        in >> id;
        in.ignore();
        std::getline(in, log);
        RunWriter(path, id, log);
    }
    ScratchFolder folder;
    const std::string path = folder.File("Shared.asc");
    FileWriteBytes(path, "");
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    char seconds[16] = "";
    const int rounds =
        GetEnvironmentVariableA("TAVIR_SOAK_SECONDS", seconds, sizeof seconds) > 0 ? std::atoi(seconds) : 1;
    std::mt19937 random(GetTickCount());
    std::vector<bool> killed;
    int writerCount = 0;
    const DWORD soakEnd = GetTickCount() + static_cast<DWORD>(rounds) * 1000;
    do {
        constexpr int Writers = 4;
        std::vector<PROCESS_INFORMATION> writers;
        for (int w = 0; w < Writers; ++w) {
            const int id = writerCount + w + 1;
            const std::string value = path + "|" + std::to_string(id) + "|" +
                                      folder.File("writer" + std::to_string(id) + ".log");
            SetEnvironmentVariableA("TAVIR_RECORD_WRITER", value.c_str());
            std::string command = std::string("\"") + self +
                                  "\" --gtest_filter=RecordStations.WritersKilledAtRandomLoseAndDuplicateNothing";
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            ASSERT_TRUE(CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                       nullptr, &startup, &process));
            writers.push_back(process);
        }
        SetEnvironmentVariableA("TAVIR_RECORD_WRITER", nullptr);
        // Two writers die at random moments while they write.
        for (int w = 0; w < 2; ++w) {
            Sleep(150 + random() % 400);
            TerminateProcess(writers[static_cast<size_t>(w)].hProcess, 9);
        }
        for (int w = 0; w < Writers; ++w) {
            ASSERT_EQ(WaitForSingleObject(writers[static_cast<size_t>(w)].hProcess, 120000), WAIT_OBJECT_0);
            DWORD code = 0;
            GetExitCodeProcess(writers[static_cast<size_t>(w)].hProcess, &code);
            killed.push_back(w < 2);
            if (w >= 2) {
                EXPECT_EQ(code, 0u) << "writer " << writerCount + w + 1;
            }
            CloseHandle(writers[static_cast<size_t>(w)].hProcess);
            CloseHandle(writers[static_cast<size_t>(w)].hThread);
        }
        writerCount += Writers;
    } while (GetTickCount() < soakEnd);

    // Every line of the file: blank, or one whole record.
    const std::string bytes = FileBytes(path);
    std::vector<Line> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "unfinished line at " << at;
        std::string text = bytes.substr(at, end - at);
        ASSERT_TRUE(!text.empty() && text.back() == '\r') << "line at " << at;
        text.pop_back();
        text.erase(text.find_last_not_of(' ') + 1); // padding of a rewrite in place
        if (text.find_first_not_of(' ') != std::string::npos) {
            ASSERT_GE(text.size(), 12u) << text;
            Line line{std::atoll(text.substr(0, 5).c_str()), std::atoi(text.substr(6, 6).c_str()),
                      static_cast<int>(at), static_cast<int>(end), text};
            const std::string expected = VersionText(line.version);
            EXPECT_EQ(text.size() > 13 ? text.substr(13) : "", expected) << "torn record: " << text;
            lines.push_back(line);
        }
        at = end + 1;
    }
    std::map<int64_t, std::vector<int>> versions;
    for (const Line& line : lines)
        versions[line.serial].push_back(line.version);

    // The last version each writer reported saved.
    for (int id = 1; id <= writerCount; ++id) {
        std::map<int64_t, int> last;
        std::istringstream log(FileBytes(folder.File("writer" + std::to_string(id) + ".log")));
        int64_t serial;
        int version;
        while (log >> serial >> version)
            last[serial] = version;
        const bool wasKilled = killed[static_cast<size_t>(id - 1)];
        for (const auto& [s, v] : last) {
            const std::vector<int>& found = versions[s];
            if (!wasKilled) {
                ASSERT_EQ(found.size(), 1u) << "serial " << s;
                EXPECT_EQ(found[0], v) << "serial " << s;
                continue;
            }
            // A killed writer may have been in the middle of saving a newer
            // version: then that one is there, and the old one at most once
            // more (killed between the append and the blanking).
            int reported = 0, newer = 0;
            for (int f : found) {
                reported += f == v;
                newer += f > v;
            }
            EXPECT_LE(reported, 1) << "serial " << s;
            EXPECT_LE(newer, 1) << "serial " << s;
            EXPECT_TRUE(reported == 1 || newer == 1) << "serial " << s << " lost version " << v;
            EXPECT_LE(found.size(), 2u) << "serial " << s;
        }
    }

    // Each record reads back through the program's reader.
    DataWindowRecord* record = BuildStation(path);
    ASSERT_NE(record, nullptr);
    for (const Line& line : lines) {
        record->CurrentRecord = SerialElement{line.serial, {}, line.start, line.end, 1, FileKindMain, 0, {}};
        ASSERT_EQ(ReadRecord(nullptr, record, FileKindMain), 0) << line.text;
        DecodeRecord(nullptr, record);
        int64_t number;
        std::memcpy(&number, record->lpValues + EntryNamed(record, "V").ValueOffset, 8);
        EXPECT_EQ(number, line.version);
    }
    FileClose(&record->hDataFile);
    FreeDataWindowRecord(nullptr, record);
}
} // namespace
