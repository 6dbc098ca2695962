// The data window's whole-file work against plain baselines in the same
// program, on a data file of a million records (or the number given):
//   opening the job, from the start-up command to the first record shown,
//   against the serial scan of the same data file alone, and against the
//   same open of a job of one record: the windows and boxes of the start-up
//   without the data, a cost of the window system that does not grow with
//   the file; and beside them what one please-wait box costs to show and
//   take down, of which the start-up shows several;
//   writing a new (compressed) data file against copying the data file,
//   plainly and flushed to the disk as the new data file is.
// The scan is the telephone layer's when it has one, else a plain scan of
// this program (the same one in both timings).
// Usage: job_open_bench [records]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/ModelessWindows.h"
#include "core/Splash.h"
#include "dataentry/DataFileInsert.h"
#include "dataentry/DataWindow.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "support/BenchClock.h"
#include "telephone/TelephoneOperations.h"

int GetEditionCode() {
    return 31;
}

namespace {
using bench::Now;

constexpr int LineLength = 80;

std::string Folder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "tavir-datawindow-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void WriteText(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// A job of one long record per respondent: serial in 1-7, four fields.
void WriteJob(const std::string& folder, int records) {
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteText(folder + "\\Bench.kif",
              "QuestionnaireFile=Bench\r\nInputType=PAPER\r\nInputTitle=Bench\r\n"
              "InputDataFile=Bench.asc\r\nHasSample=NO\r\nHasQuotas=NO\r\n"
              "InputSerialMethod=REMEMBER\r\nSerialNumberFile=Bench.ksn\r\n"
              "InputLocation=LOCAL\r\nLogUsage=NO\r\n");
    WriteText(folder + "\\Bench.ksn", "LastSerialNumber=0\r\n");
    WriteText(folder + "\\Bench.kdf",
              "C Q [BENCH] Bench\r\nC S 1L7\r\nC L 80\r\nC U D     A    S         \r\n"
              "Q B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nQ E\r\n"
              "Q B\r\nQ [N1] Number\r\nT I\r\nL 11L6\r\nQ E\r\n"
              "Q B\r\nQ [T1] Text\r\nT C\r\nL 20L40\r\nQ E\r\nZ \r\n");
    std::string data;
    data.reserve(static_cast<size_t>(records) * (LineLength + 2));
    char line[LineLength + 3];
    for (int serial = 1; serial <= records; ++serial) {
        std::snprintf(line, sizeof line, "%07d  %d%06d   %-40s%-17s\r\n", serial, serial % 2 + 1,
                      serial % 1000000, "some text of the respondent", "");
        data += line;
    }
    WriteText(folder + "\\Bench.asc", data);
}

// A plain scan: one pass over the file in large pieces, a serial element per
// line, the index built in one go.
int PlainScan(HWND window, DataWindowRecord* record, int) {
    HANDLE file = record->hDataFile;
    int64_t size = 0;
    FileSize(file, &size);
    SerialIndexBuilder builder(static_cast<size_t>(size / (LineLength + 2)) + 1);
    std::string piece(1 << 22, '\0');
    int64_t at = 0;
    std::string carry;
    while (at < size) {
        DWORD got = 0;
        FileReadAt(file, at, piece.data(), static_cast<DWORD>(piece.size()), &got);
        if (got == 0)
            break;
        DWORD start = 0;
        for (DWORD i = 0; i < got; ++i) {
            if (piece[i] != '\n')
                continue;
            SerialElement element{};
            element.Serial = std::strtoll(piece.data() + start, nullptr, 10);
            element.Start = static_cast<int32_t>(at + start);
            element.End = static_cast<int32_t>(at + i);
            builder.Add(element);
            start = i + 1;
        }
        at += start;
    }
    return builder.Finish(window, record, nullptr);
}

void RegisterClasses() {
    WNDCLASSA windowClass{};
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpfnWndProc = DataWindowProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = DataWindowClassName;
    RegisterClassA(&windowClass);
    windowClass.cbWndExtra = 0;
    windowClass.lpfnWndProc = SplashWindowProc;
    windowClass.lpszClassName = SplashWindowClass;
    RegisterClassA(&windowClass);
}

// A plain copy through the program, reads and writes of 4 MB pieces, the
// copy flushed to the disk before it is closed when asked; its seconds.
double ProgramCopy(const std::string& from, const std::string& to, bool flush) {
    const double start = Now();
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string piece(4 << 20, '\0');
    DWORD got = 0, put = 0;
    while (ReadFile(in, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) && got > 0)
        WriteFile(out, piece.data(), got, &put, nullptr);
    if (flush)
        FlushFileBuffers(out);
    CloseHandle(in);
    CloseHandle(out);
    return Now() - start;
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Opens the job of `kif` as the program's start-up does, until its first
// record is shown; the seconds, best of `rounds`, and the window left open
// with its record.
double OpenJob(const std::string& kif, int rounds, HWND* window, DataWindowRecord** record) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        if (*window != nullptr) {
            DestroyWindow(*window);
            Pump();
        }
        GlobalRecordsZero();
        TheHandles.hStringInstance = GetModuleHandleA(nullptr);
        std::strcpy(TheState->CommandLineFile, kif.c_str());
        const double start = Now();
        *window = CreateDataWindow(nullptr, 0);
        *record = nullptr;
        MSG message;
        while (IsWindow(*window)) {
            if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            *record = reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(*window, 0));
            // The last record shown for viewing ends the start-up.
            if (*record != nullptr && (*record)->WindowState >= 3 && (*record)->RecordOpen &&
                (*record)->Mode == ModeView)
                break;
        }
        best = std::min(best, Now() - start);
        if (*record == nullptr || !IsWindow(*window))
            return -1;
    }
    return best;
}
} // namespace

// Every box is answered at once with its first button.
const char* AnswerBox(char*, UINT) {
    return "";
}

int main(int argc, char** argv) {
    SetHostCallbacks(nullptr, AnswerBox);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string folder = Folder();
    WriteJob(folder, records);
    GlobalRecordsZero();
    TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    RegisterClasses();
    InstallTelephoneServices();
    // The program's main window stands when the open command comes: the
    // system's window and font start-up is not part of opening a job.
    HWND mainWindow = CreateWindowA("STATIC", "TAVIR 64", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Pump();

    // Which scan: the telephone layer's when it scans, else the plain one.
    bool ownScan = false;
    {
        DataWindowRecord* probe = AllocateDataWindowRecord(nullptr);
        probe->hDataFile = FileOpen((folder + "\\Bench.asc").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        ownScan = Telephone().SerialScanMain(nullptr, probe, 1) != 0;
        FileClose(&probe->hDataFile);
        FreeDataWindowRecord(nullptr, probe);
        GlobalRecordsZero();
        TheHandles.hStringInstance = GetModuleHandleA(nullptr);
    }
    if (ownScan)
        Telephone().SerialScanMain = PlainScan;

    // The scan alone, on the record the job builds; best of three.
    double scanTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
        record->hglbSerialMain = nullptr;
        record->hDataFile = FileOpen((folder + "\\Bench.asc").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
        const double start = Now();
        Telephone().SerialScanMain(nullptr, record, 1);
        scanTime = std::min(scanTime, Now() - start);
        if (round == 0)
            std::printf("scan alone: %d records indexed\n", record->SerialCount);
        FileClose(&record->hDataFile);
        FreeDataWindowRecord(nullptr, record);
    }

    // The whole start-up to the first record shown: of a job of one
    // record, then of the large job.
    HWND window = nullptr;
    DataWindowRecord* record = nullptr;
    const std::string small = folder + "\\One";
    WriteJob(small, 1);
    const double fixedTime = OpenJob(small + "\\Bench.kif", 3, &window, &record);
    const double openTime = OpenJob(folder + "\\Bench.kif", 3, &window, &record);
    if (fixedTime < 0 || openTime < 0) {
        std::printf("the job did not open\n");
        return 1;
    }
    std::printf("open to first record: %.3f s, scan alone %.3f s, ratio %.2f (%s scan)\n", openTime,
                scanTime, openTime / scanTime, ownScan ? "plain" : "telephone");
    std::printf("open of a one-record job: %.3f s; the open less it, against the scan: %.2f\n",
                fixedTime, (openTime - fixedTime) / scanTime);
    // One please-wait box over the data window, shown and taken down as the
    // start-up's progress boxes are; best of five.
    double boxTime = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        HWND box =
            CreateDialogParamA(GetModuleHandleA(nullptr), "REBUILDBOX", window, RebuildBoxProc, 0);
        DestroyWindow(box);
        boxTime = std::min(boxTime, Now() - start);
    }
    std::printf("one please-wait box shown and taken down: %.4f s\n", boxTime);
    std::printf("first record shown: serial %lld of %d\n",
                static_cast<long long>(record->CurrentRecord.Serial), record->SerialCount);

    // A new data file against a copy of the data file.
    const std::string data = folder + "\\Bench.asc";
    const std::string copy = folder + "\\Copy.asc";
    DeleteFileA(copy.c_str());
    double start = Now();
    CopyFileA(data.c_str(), copy.c_str(), FALSE);
    const double copyTime = Now() - start;
    const std::string plain = folder + "\\Plain.asc";
    const double plainTime = ProgramCopy(data, plain, false);
    // The new data file is flushed to the disk before it replaces the data
    // file: the same two copies, each flushed before it is closed.
    const std::string durable = folder + "\\Durable.asc";
    DeleteFileA(durable.c_str());
    start = Now();
    CopyFileA(data.c_str(), durable.c_str(), FALSE);
    {
        HANDLE out =
            CreateFileA(durable.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        FlushFileBuffers(out);
        CloseHandle(out);
    }
    const double copyFlushTime = Now() - start;
    const double plainFlushTime = ProgramCopy(data, plain, true);
    start = Now();
    const int written = WriteNewDataFile(nullptr, record, NewDataCompress);
    const double newTime = Now() - start;
    std::printf("new data file: %.3f s (result %d); CopyFile %.3f s, ratio %.2f; read and write "
                "copy %.3f s, ratio %.2f\n",
                newTime, written, copyTime, newTime / copyTime, plainTime, newTime / plainTime);
    std::printf("  flushed as the new data file is: CopyFile and flush %.3f s, ratio %.2f; read "
                "and write copy and flush %.3f s, ratio %.2f\n",
                copyFlushTime, newTime / copyFlushTime, plainFlushTime, newTime / plainFlushTime);
    DestroyWindow(window);
    DestroyWindow(mainWindow);
    Pump();
    return 0;
}
