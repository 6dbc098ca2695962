// A mutation campaign over the readers that take files from users and
// other programs: each case is a seed file changed a few times (flipped
// bits, inserted and deleted bytes, cuts, zero bytes, huge numbers, deep
// nesting, lines repeated thousands of times, over-long lines, random
// junk), read by the reader as the program reads it.  Cases run in batches
// in child processes of this program; the parent watches each case's
// progress, so a crash or a hang costs one case, which is named and whose
// input is saved under the findings folder for a fixture.  Cases slower
// than a second are listed as well (a reader gone quadratic shows there).
//
//   mutation_campaign [reader|all] [cases] [seed] [seconds per case]
//
// The inputs are a pure function of reader, seed and case number, so any
// case is made again by running that one case:  --case reader seed n.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextFiles.h"
#include "dataentry/DataConvert.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "project/EngineHooks.h"
#include "project/InputFile.h"
#include "project/MasterFile.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "project/QuotaLine.h"
#include "telephone/TelephoneOperations.h"
#include "view/ViewCopy.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/host/WorkFileStore.h"
#include "support/BenchProcess.h"
#include "vq/run/RunDriver.h"

// Tries file readers on damaged copies of seed files; the first argument makes main the parent, a
// child or a rerun of one input. Campaign starts this same executable with --batch, and RunBatch
// there builds each input with Mutate and hands it to the reader's Read function. The two
// processes share only the progress file, the slow list and the exit code, so Campaign builds a
// failed input again from reader, seed and number. The seed files must therefore stay unchanged
// during a run. What a reader returns is not judged: a case fails by ending its process or by
// standing still past the time limit.
int GetEditionCode() {
    return 31;
}

namespace {
#ifndef TAVIR_SOURCE_ROOT
// Must be a string literal, since it is pasted to path literals such as "/demo/Demo.kdf". With
// this fallback the seed paths are relative to the current directory.
#define TAVIR_SOURCE_ROOT "."
#endif

// A file that cannot be opened ends the whole process with code 2. In a batch child the parent
// sees that as a failed case, because the code is not 0.
std::string Slurp(const std::string& path) {
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("seed missing: %s\n", path.c_str());
        std::exit(2);
    }
    int64_t size = 0;
    FileSize(file, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    DWORD got = 0;
    FileReadAt(file, 0, bytes.data(), static_cast<DWORD>(size), &got);
    FileClose(&file);
    // Keeps only the bytes really read, so a short read leaves no zero bytes at the end that the
    // file does not have.
    bytes.resize(got);
    return bytes;
}

// CREATE_ALWAYS empties an existing file, so a short case written over a longer one keeps nothing
// of the earlier tail. The handle is closed before returning, and the reader can then open the
// path itself.
void Spill(const std::string& path, const std::string& bytes) {
    HANDLE file = FileOpen(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr);
    FileWriteAll(file, bytes.data(), static_cast<DWORD>(bytes.size()));
    FileClose(&file);
}

// The process id in the name keeps a child's case files apart from those of another process
// running at the same time. GetTempPathA ends its result with a backslash, so the folder name is
// simply appended.
std::string Work() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder =
        std::string(temp) + "tavir-mutations-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Any box is answered as a user who wants to get on would: OK, No, Cancel
// or Abort, never Retry.
long long Boxes = 0;
// The answer is the Windows button number as text: 1 OK, 2 Cancel, 3 Abort, 7 No. Boxes counts
// over the whole process, so it describes a single case only in the --case and --file modes.
const char* Answer(char*, UINT type) {
    ++Boxes;
    // The mask drops the icon and default-button bits. MB_YESNO with a question icon is 0x24,
    // which leaves 4, MB_YESNO, and is answered "7".
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return "1";
    case MB_YESNO:
        return "7";
    case MB_ABORTRETRYIGNORE:
        return "3";
    // Reached by the box kinds with a Cancel button, such as OK/Cancel, Yes/No/Cancel and
    // Retry/Cancel.
    default:
        return "2";
    }
}
// Takes the host's message texts and drops them, so that thousands of cases do not fill the
// console.
void Quiet(const char*) {}

// Called at the start of a case so that little carries over from the one before in the same child.
// A case number found in a batch can only be repeated alone if its result does not hang on its
// predecessors.
void FreshGlobals() {
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 31;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    SetHostCallbacks(Quiet, Answer);
}

// ---- The readers ---------------------------------------------------------------
struct Reader {
    // Also the command-line name and part of the progress and findings file names. It goes to the
    // child without quotes, so it must hold no space, and it must be unique because Find returns
    // the first match.
    const char* Name;
    std::vector<std::string> Seeds; // paths under the source tree
    const char* Openers;            // what nests in this reader's input, '|' between
    // Gets the process's work folder and the whole input. It returns nothing, so a reader that
    // refuses the input counts as well as one that accepts it.
    std::function<void(const std::string& folder, const std::string& bytes)> Read;
};

void ReadMaster(const std::string& folder, const std::string& bytes) {
    FreshGlobals();
    const std::string path = folder + "\\case.kdf";
    Spill(path, bytes);
    // MasterFileLoad is given no path, so the case's path is put in the project state first.
    lstrcpynA(TheState->ProjectFilePath, path.c_str(), sizeof TheState->ProjectFilePath);
    MasterFileLoad(nullptr, 0);
}

void ReadInputSettings(const std::string& folder, const std::string& bytes) {
    FreshGlobals();
    const std::string path = folder + "\\case.kif";
    Spill(path, bytes);
    InputSettingsRecord record;
    // The record is initialised before the path is filled in, so that the set-up cannot overwrite
    // the path.
    InputSettingsInit(&record);
    lstrcpynA(record.InputFilePath, path.c_str(), PathBufferSize);
    InputFileRead(nullptr, &record);
}

void ReadQuota(const std::string& folder, const std::string& bytes) {
    FreshGlobals();
    const std::string path = folder + "\\case Quota.csv";
    Spill(path, bytes);
    InputSettingsRecord record;
    InputSettingsInit(&record);
    lstrcpynA(record.QuotaFilePath, path.c_str(), PathBufferSize);
    // When the open fails the case ends here, without the read, write and close steps that need an
    // open quota file.
    if (QuotaFileOpen(nullptr, &record, 0, 1) != 0)
        return;
    QuotaFileRead(nullptr, &record, 0);
    // A file read whole is written back; one that was not is refused.
    QuotaFileWrite(nullptr, &record);
    // The lines are still needed by QuotaFileWrite above, so they are freed only after it.
    QuotaLinesFree(&record);
    QuotaFileClose(nullptr, &record, 0);
}

void ReadText(const std::string& folder, const std::string& bytes) {
    FreshGlobals();
    const std::string path = folder + "\\case.txt";
    Spill(path, bytes);
    // Reads the same file once for each value of the wanted form, and frees each text before the
    // next read starts.
    for (int wanted : {0, 1, 2, -1}) {
        char* text = nullptr;
        ReadWholeFileDetect(nullptr, path.c_str(), wanted, &text, nullptr);
        FreeWholeFile(&text);
    }
}

// The only reader here that needs no file: it works on the bytes in memory, so the folder is left
// unnamed.
void ReadViewCopies(const std::string&, const std::string& bytes) {
    // The view window holds its text as UTF-16, converted from the file.
    std::wstring text(bytes.size(), L'\0');
    // The buffer has one UTF-16 unit per input byte, which is enough because no byte of an ANSI
    // code page text becomes more than one unit. Empty input makes the call return 0, and the text
    // is then empty.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                           text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    ViewSpreadsheetForm(text.c_str(), static_cast<int>(text.size()));
    ViewSpssForm(text.c_str(), static_cast<int>(text.size()));
    ViewCsvToTabs(text.c_str(), static_cast<int>(text.size()));
}

// A data copy: the input's type and column count follow from its length,
// so that every type's reader meets every kind of damage.
void ReadConvert(const std::string& folder, const std::string& bytes) {
    GlobalRecordsZero();
    BuildPunchCharTable(TheGlobal);
    SetHostCallbacks(Quiet, Answer);
    static const int types[] = {7, 3, 9, 5, 17, 8, 16, 15, 12, 6, 2, 18, 14, 13, 10, 11, 19, 20};
    static const int columns[] = {80, 30, 11, 350000, 1000};
    // The multiplier spreads neighbouring lengths over the tables, and the divisors below peel off
    // one choice after another: 18, 18, 5, 5 and 2 values. A 1-byte input gives 2654435761:
    // remainder 7 picks input type 15, then 17 picks output type 20, then 2 picks 11 input
    // columns, 0 picks 80 output columns, and BlankLinesOk is false. Changing a table's length
    // means changing its modulus and the later divisors.
    const size_t mix = bytes.size() * 2654435761u;
    DataConvertSettings settings;
    const std::string in = folder + "\\case.in";
    Spill(in, bytes);
    lstrcpynA(settings.InputPath, in.c_str(), PathBufferSize);
    lstrcpynA(settings.OutputPath, (folder + "\\case.out").c_str(), PathBufferSize);
    settings.InputType = types[mix % 18];
    settings.OutputType = types[(mix / 18) % 18];
    settings.InputColumns = columns[(mix / 324) % 5];
    settings.OutputColumns = columns[(mix / 1620) % 5];
    settings.BlankLinesOk = (mix / 8100) % 2 != 0;
    // Output records far wider than the input's are asked-for gigabytes,
    // not a fault of the reader.
    if (settings.OutputColumns > 10 * settings.InputColumns)
        settings.OutputColumns = settings.InputColumns;
    // The same settings go through both values of the second argument, so one input exercises both
    // ways of calling CopyData.
    CopyData(nullptr, 0, &settings);
    CopyData(nullptr, 1, &settings);
}

// The serial scan of a data file that other stations wrote, in the
// demonstration job's layout (serial in columns 1-5, 100 columns), long
// records and cards, then every record it indexed read back.
void ReadDataFile(const std::string& folder, const std::string& bytes) {
    FreshGlobals();
    std::string master = Slurp(TAVIR_SOURCE_ROOT "/demo/Demo.kdf");
    // Every third length is read as cards: 300 bytes with the card lines put before the master
    // text, 301 and 302 bytes as long records. The length decides, so a repeated case takes the
    // same layout.
    const bool cards = bytes.size() % 3 == 0;
    if (cards)
        master = "C C 6L2\r\nC R 1\r\nC R 2\r\n" + master;
    ProjectDefaultsSet(TheGlobal);
    BuildPunchCharTable(TheGlobal);
    // The block gets exactly the master's size, card lines included, and the copy below fills it
    // without a closing zero byte.
    MFTAllocate(static_cast<int>(master.size()));
    {
        // The inner braces end the lock before MasterTextRead starts to work on the master text.
        BlockLock<char> data(MFTHandle());
        std::memcpy(data.Get(), master.data(), master.size());
    }
    MasterTextRead(nullptr);
    std::strcpy(TheGlobal->ProjectFolder, folder.c_str());
    DataWindowRecord* record = AllocateDataWindowRecord(nullptr);
    if (SetUpDataWindowRecord(nullptr, record, SetUpDataEntry) != 0)
        return;
    const std::string path = folder + "\\case.asc";
    Spill(path, bytes);
    lstrcpynA(record->ProjectFolder, folder.c_str(), PathBufferSize);
    lstrcpynA(record->DataPath, path.c_str(), PathBufferSize);
    // Opened for reading and writing with both shared, as for a data file that several stations
    // have open at once.
    record->hDataFile = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr);
    if (SerialScanMain(nullptr, record, 1) == 0) {
        std::vector<SerialElement> index;
        {
            // The elements are copied out so that the block is unlocked again before ReadRecord
            // and DecodeRecord work on the same record.
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            for (int i = 0; i < record->SerialCount; ++i)
                index.push_back(elements[i]);
        }
        for (const SerialElement& element : index) {
            // ReadRecord takes no element as an argument; the one to read is handed over in
            // CurrentRecord. DecodeRecord runs only on a record that was read.
            record->CurrentRecord = element;
            if (ReadRecord(nullptr, record, FileKindMain) == 0)
                DecodeRecord(nullptr, record);
        }
    }
    // Both files are closed before the report is deleted, since Windows may refuse to delete a
    // file that is still open. An empty ReportPath means there is no report to delete.
    FileClose(&record->hDataFile);
    FileClose(&record->hReportFile);
    if (record->ReportPath[0] != '\0')
        DeleteFileA(record->ReportPath);
    FreeDataWindowRecord(nullptr, record);
    MFTFree();
}

// Dialogs a run may open (the preprocessor's value box) are cancelled as
// the table-run program cancels them.
LRESULT CALLBACK CancelDialogs(int code, WPARAM wParam, LPARAM lParam) {
    // At this hook code wParam is the window about to be activated. "#32770" is the class Windows
    // gives its dialog boxes. The cancel is posted, not sent, so the dialog handles it in its own
    // message loop once the activation is over.
    if (code == HCBT_ACTIVATE) {
        char kind[16] = "";
        GetClassNameA(reinterpret_cast<HWND>(wParam), kind, sizeof kind);
        if (std::strcmp(kind, "#32770") == 0)
            PostMessageA(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDCANCEL, 0);
    }
    // The next hook's answer is passed on, because a nonzero value returned here would stop the
    // activation.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A whole table run of the script over the demonstration data, as the
// table-run program makes it: the preprocessor, the compiler, the data pass
// and the print phase.
int LastRunStatus = -99;
void RunScript(const std::string& folder, const std::string& bytes) {
    // Read once per process and kept, as the data is the same for each script; only the script
    // changes from case to case.
    static const std::string data = Slurp(TAVIR_SOURCE_ROOT "/demo/Demo.asc");
    static bool written = false;
    // Written for the first case only. This relies on the same folder being passed in each call,
    // which holds because RunBatch calls Work once.
    if (!written) {
        Spill(folder + "\\Demo.asc", data);
        written = true;
    }
    const std::string path = folder + "\\case.stp";
    Spill(path, bytes);
    SetRunDriver(RunVQ);
    HostInitRecord();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheHandles.hStringInstance = TheGlobal->hInstance;
    if (EngineInit(TheGlobal, "") != 0)
        return;
    HostInitTables("CXX");
    SetHostCallbacks(Quiet, Answer);
    // Static, so the hook is set once for the thread. Setting it in each call would add one more
    // hook per case, and each would post its own cancel to a dialog.
    static HHOOK hook = SetWindowsHookExA(WH_CBT, CancelDialogs, nullptr, GetCurrentThreadId());
    (void)hook;
    HostRun(nullptr, RunModeBackground, path.c_str());
    // Taken before EngineExit ends the engine, so that --case can print it afterwards. It stays
    // -99 when no run was made, as with the other readers.
    LastRunStatus = TheEngine()->runStatus;
    EngineExit("X");
}

// The order here is the order of an "all" campaign. Reordering or adding seeds in a row changes
// which input a case number stands for, because Mutate picks the seed text by its index.
std::vector<Reader> Readers() {
    return {
        {"master",
         {"demo/Demo.kdf", "demo/Phone.kdf", "tests/project/fixtures/full.kdf",
          "tests/project/fixtures/rough.kdf"},
         "Q B\r\n|R \r\n|<|\"",
         ReadMaster},
        {"kif",
         {"demo/Demo.kif", "demo/DemoRecords.kif", "demo/Phone.kif"},
         "[|=|\"",
         ReadInputSettings},
        {"quota", {"demo/Phone Quota.csv"}, "\"|,", ReadQuota},
        {"text", {"demo/Demo.stp", "demo/Demo Verbatim.csv"}, "\xEF\xBB\xBF|\xFF\xFE", ReadText},
        {"view",
         {"tests/view/fixtures/Tables.csv", "tests/vq/print/fixtures/mixed.csv"},
         "\"|,|\r\n",
         ReadViewCopies},
        {"convert",
         {"demo/Demo.asc", "demo/Phone.asc", "demo/Phone Sample.asc"},
         "\r\n|\x1a|\n",
         ReadConvert},
        {"data", {"demo/Demo.asc", "demo/Phone.asc"}, "\r\n|\r|\n", ReadDataFile},
        {"vq",
         {"demo/Demo.stp", "tests/programs/bench/seeds/nesting.stp"},
         "[|(|IF $SHOP/1, THEN,\r\n|'|[*SET A=",
         RunScript},
    };
}

// ---- Mutations -----------------------------------------------------------------
std::vector<std::string> Split(const std::string& text, char bar) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(bar, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string Mutate(const Reader& reader, const std::vector<std::string>& seeds, unsigned seed,
                   long long number) {
    // Case -n is the n-th seed as it is, to check that the reader takes it.
    if (number < 0)
        return seeds[static_cast<size_t>(-number - 1) % seeds.size()];
    // Each case has its own generator: seed 1, case 737 starts from 1000740. Seeds next to each
    // other share no start value until case 1000003. The draws below must keep their number and
    // order, or the known case numbers give other inputs.
    std::mt19937_64 random(seed * 1000003ull + static_cast<unsigned long long>(number));
    std::string text = seeds[random() % seeds.size()];
    // Gives 0 to n - 1, and 0 without a draw when n is 0. Callers pass size + 1 when the end of
    // the text is a valid place, which also makes inserting into an empty text work.
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
    const std::vector<std::string> openers = Split(reader.Openers, '|');
    // One to three changes, each made to the result of the one before, so a huge number can land
    // inside a line that was just repeated.
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < rounds; ++round) {
        switch (random() % 12) {
        case 0: // flipped bits
            for (int i = 1 + static_cast<int>(random() % 4); i > 0 && !text.empty(); --i)
                text[pick(text.size())] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 1: // inserted bytes
            for (int i = 1 + static_cast<int>(random() % 4); i > 0; --i)
                text.insert(pick(text.size() + 1), 1, static_cast<char>(random() % 256));
            break;
        case 2: // deleted bytes
            if (!text.empty()) {
                const size_t at = pick(text.size());
                // Removes 1 to 64 bytes, fewer near the end, where only the rest of the text is
                // left.
                text.erase(at, 1 + pick(std::min<size_t>(64, text.size() - at)));
            }
            break;
        case 3: // cut
            // The new length can be anything from 0 to the present size, so an empty file is among
            // the inputs.
            text.resize(pick(text.size() + 1));
            break;
        case 4: // zero bytes
            for (int i = 1 + static_cast<int>(random() % 3); i > 0 && !text.empty(); --i)
                text[pick(text.size())] = '\0';
            break;
        case 5: { // a huge number in place of a digit run
            // Looks forward from a random place. When no digit follows it, this round changes
            // nothing.
            const size_t at = text.find_first_of("0123456789", pick(text.size() + 1));
            if (at != std::string::npos) {
                // With no other character after the digits, the run reaches to the end of the
                // text. In "width 80;" a start at the 8 replaces "80" and keeps the semicolon.
                const size_t end = text.find_first_not_of("0123456789", at);
                static const char* huge[] = {"99999999999999999999",
                                             "2147483647",
                                             "2147483648",
                                             "4294967296",
                                             "65536",
                                             "32768",
                                             "350001",
                                             "0",
                                             "-1",
                                             "9223372036854775808"};
                text.replace(at, (end == std::string::npos ? text.size() : end) - at,
                             huge[random() % 10]);
            }
            break;
        }
        case 6: { // deep nesting
            const std::string& opener = openers[random() % openers.size()];
            // 100 to 5099 copies of one opener, put in as a single block with nothing that closes
            // them.
            const size_t depth = 100 + pick(5000);
            std::string deep;
            for (size_t i = 0; i < depth; ++i)
                deep += opener;
            text.insert(pick(text.size() + 1), deep);
            break;
        }
        case 7: { // a line repeated many times
            // Searches backwards for the line break that starts the line. In "ab\ncd\nef" a pick
            // of 4 finds the break at 2, so the line is "cd\n", break included. Without an earlier
            // break the first line is taken.
            const size_t at = text.rfind('\n', pick(text.size() + 1));
            const size_t start = at == std::string::npos ? 0 : at + 1;
            const size_t end = text.find('\n', start);
            const std::string line =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
            std::string many;
            // 10 to 3009 copies, but none is added once four million bytes are reached, which
            // bounds the size when the line itself is very long.
            for (size_t i = 10 + pick(3000); i > 0 && many.size() < 4000000; --i)
                many += line;
            text.insert(start, many);
            break;
        }
        case 8: // an over-long line
            // 1000 to 70999 copies of one printable character, from space to tilde, with no line
            // break among them.
            text.insert(pick(text.size() + 1),
                        std::string(1000 + pick(70000), static_cast<char>(' ' + random() % 95)));
            break;
        case 9: { // random junk
            std::string junk(1 + pick(64), ' ');
            for (char& c : junk)
                c = static_cast<char>(random() % 256);
            text.insert(pick(text.size() + 1), junk);
            break;
        }
        case 10: { // a stretch of the text copied elsewhere
            if (!text.empty()) {
                const size_t from = pick(text.size());
                // Up to 400 bytes; substr stops at the end of the text. The part is a copy of its
                // own, so the insert can move the text without harming it.
                const std::string part = text.substr(from, 1 + pick(400));
                text.insert(pick(text.size() + 1), part);
            }
            break;
        }
        default: { // an opener left open
            const std::string& opener = openers[random() % openers.size()];
            text.insert(pick(text.size() + 1), opener);
            break;
        }
        }
    }
    return text;
}

// Keeps the order of Seeds, on which the choice in Mutate rests. Parent and child each read the
// files for themselves.
std::vector<std::string> SeedTexts(const Reader& reader) {
    std::vector<std::string> texts;
    for (const std::string& seed : reader.Seeds)
        texts.push_back(Slurp(std::string(TAVIR_SOURCE_ROOT) + "/" + seed));
    return texts;
}

// The pointer leads into the caller's vector, so that vector must outlive it and stay unchanged.
// An unknown name gives null.
const Reader* Find(const std::vector<Reader>& readers, const std::string& name) {
    for (const Reader& reader : readers)
        if (name == reader.Name)
            return &reader;
    return nullptr;
}

// ---- The child: one batch of cases -----------------------------------------------
// Before each case its number goes to the progress file; a case slower
// than a second is logged with its time.
int RunBatch(const Reader& reader, unsigned seed, long long first, long long last,
             const std::string& progressPath, const std::string& slowPath) {
    const std::vector<std::string> seeds = SeedTexts(reader);
    const std::string folder = Work();
    // Shared for reading and writing because the parent polls the file while this handle stays
    // open.
    HANDLE progress = FileOpen(progressPath.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, nullptr);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (long long number = first; number < last; ++number) {
        // Written before the input is even built, and over the previous number, so the file names
        // the case at work whenever the process ends.
        FileWriteAt(progress, 0, &number, sizeof number);
        const std::string input = Mutate(reader, seeds, seed, number);
        LARGE_INTEGER start, end;
        // The clock covers the reader alone; making the input is left out of the time.
        QueryPerformanceCounter(&start);
        reader.Read(folder, input);
        QueryPerformanceCounter(&end);
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart);
        if (seconds > 1.0) {
            // Opened for appending and closed again for each entry, so the line is kept if a later
            // case ends the process. All batches and readers add to the same list.
            FILE* slow = std::fopen(slowPath.c_str(), "ab");
            std::fprintf(slow, "%s case %lld: %.2f s, %zu bytes\n", reader.Name, number, seconds,
                         input.size());
            std::fclose(slow);
        }
    }
    // The end number is not a case of this batch, so finding it in the file tells the parent that
    // the batch ran to its end.
    const long long done = last;
    FileWriteAt(progress, 0, &done, sizeof done);
    FileClose(&progress);
    return 0;
}

// Gives -1 while there is no file or fewer than eight bytes in it, which a real case number of a
// campaign, counted from 0, cannot be.
long long ProgressOf(const std::string& path) {
    long long number = -1;
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, nullptr);
    DWORD got = 0;
    if (file != INVALID_HANDLE_VALUE)
        FileReadAt(file, 0, &number, sizeof number, &got);
    FileClose(&file);
    return got == sizeof number ? number : -1;
}

// ---- The parent ------------------------------------------------------------------
struct Tally {
    // Cases includes the ones that crashed or hung.
    long long Cases = 0, Crashes = 0, Hangs = 0;
};

Tally Campaign(const Reader& reader, long long cases, unsigned seed, int secondsPerCase,
               const std::string& findings) {
    Tally tally;
    const std::vector<std::string> seeds = SeedTexts(reader);
    const std::string progress = findings + "\\" + reader.Name + ".progress";
    const std::string slow = findings + "\\slow.txt";
    // Each batch costs a process start and a reading of the seeds, which 500 cases share.
    constexpr long long Batch = 500;
    long long next = 0;
    while (next < cases) {
        const long long last = std::min(cases, next + Batch);
        // The child opens the file without emptying it. Left in place, an old number would be
        // taken for the progress of a child that ended before its first case.
        DeleteFileA(progress.c_str());
        // Gives the child exactly the eight arguments, program name included, that main's --batch
        // branch asks for. The two paths are quoted because the temporary folder may have spaces
        // in its name.
        PROCESS_INFORMATION child =
            bench::StartSelf(std::string("--batch ") + reader.Name + " " + std::to_string(seed) +
                             " " + std::to_string(next) + " " + std::to_string(last) + " \"" +
                             progress + "\" \"" + slow + "\"");
        long long seen = -1;
        DWORD seenAt = GetTickCount();
        bool hung = false;
        while (WaitForSingleObject(child.hProcess, 250) == WAIT_TIMEOUT) {
            const long long now = ProgressOf(progress);
            // The limit is for one case, not the batch: each new number starts the clock again.
            // The time before the first number counts too, so start-up and loading the seeds fall
            // under the same limit.
            if (now != seen) {
                seen = now;
                seenAt = GetTickCount();
            } else if (GetTickCount() - seenAt > static_cast<DWORD>(secondsPerCase) * 1000) {
                TerminateProcess(child.hProcess, 99);
                // Waits for the real end, so that the exit code and the progress file read below
                // are final.
                WaitForSingleObject(child.hProcess, INFINITE);
                hung = true;
            }
        }
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        // Read again because the last look may be a quarter of a second old, and the child may
        // have passed many cases since.
        seen = ProgressOf(progress);
        // All three must hold. A reader that calls exit with code 0 halfway is caught by the
        // number, which is then not yet the end number.
        if (!hung && code == 0 && seen == last) {
            tally.Cases += last - next;
            next = last;
            continue;
        }
        // The case in progress crashed or hung: it is kept for a fixture and
        // the batch goes on after it.
        const long long failed = std::max(seen, next);
        tally.Cases += failed - next + 1;
        (hung ? tally.Hangs : tally.Crashes) += 1;
        const std::string saved = findings + "\\" + reader.Name + "-" + std::to_string(seed) + "-" +
                                  std::to_string(failed) + (hung ? ".hang" : ".crash");
        // The input comes from Mutate again, not from the child's work folder, whose name the
        // parent does not keep.
        Spill(saved, Mutate(reader, seeds, seed, failed));
        std::printf("  %s case %lld: %s (exit %#lx), saved as %s\n", reader.Name, failed,
                    hung ? "hang" : "crash", static_cast<unsigned long>(code), saved.c_str());
        std::fflush(stdout);
        // Moves past the failed case, so each round of the loop makes progress even when case
        // after case fails.
        next = failed + 1;
    }
    return tally;
}
} // namespace

int main(int argc, char** argv) {
    const std::vector<Reader> readers = Readers();
    // The form used by Campaign for its children; the order of arguments must match the command
    // line built there.
    if (argc == 8 && std::strcmp(argv[1], "--batch") == 0) {
        const Reader* reader = Find(readers, argv[2]);
        return reader == nullptr
                   ? 2
                   : RunBatch(*reader, static_cast<unsigned>(std::atoll(argv[3])),
                              std::atoll(argv[4]), std::atoll(argv[5]), argv[6], argv[7]);
    }
    // Reads a file just as it is, for instance an input saved in the findings folder, without any
    // mutation.
    if (argc == 4 && std::strcmp(argv[1], "--file") == 0) {
        const Reader* reader = Find(readers, argv[2]);
        if (reader == nullptr)
            return 2;
        const std::string input = Slurp(argv[3]);
        const DWORD start = GetTickCount();
        reader->Read(Work(), input);
        std::printf("%zu bytes, %lu ms, %lld boxes\n", input.size(), GetTickCount() - start, Boxes);
        return 0;
    }
    // Runs one case in this process, without a time limit. A negative number gives a seed
    // unchanged: -2 is the reader's second one.
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        const Reader* reader = Find(readers, argv[2]);
        if (reader == nullptr)
            return 2;
        const std::string input =
            Mutate(*reader, SeedTexts(*reader), static_cast<unsigned>(std::atoll(argv[3])),
                   std::atoll(argv[4]));
        std::printf("%zu bytes\n", input.size());
        const DWORD start = GetTickCount();
        reader->Read(Work(), input);
        std::printf("%lu ms\n", GetTickCount() - start);
        std::printf("ended, %lld boxes, run status %d\n", Boxes, LastRunStatus);
        return 0;
    }
    const std::string which = argc > 1 ? argv[1] : "all";
    const long long cases = argc > 2 ? std::atoll(argv[2]) : 10000;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoll(argv[3])) : 1;
    // At least one second, as a limit of 0 would end a child whose number is the same at two
    // looks.
    const int secondsPerCase = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // A fixed name, so findings of earlier runs stay there, and the same reader, seed and case
    // number writes over its own file.
    const std::string findings = std::string(temp) + "tavir-mutation-findings";
    CreateDirectoryA(findings.c_str(), nullptr);
    std::printf("findings in %s\n", findings.c_str());
    bool sound = true;
    for (const Reader& reader : readers) {
        if (which != "all" && which != reader.Name)
            continue;
        const DWORD start = GetTickCount();
        const Tally tally = Campaign(reader, cases, seed, secondsPerCase, findings);
        std::printf("%-8s %lld cases, %lld crashes, %lld hangs, %.0f s\n", reader.Name, tally.Cases,
                    tally.Crashes, tally.Hangs, (GetTickCount() - start) / 1000.0);
        std::fflush(stdout);
        // One crash or hang in any reader makes the exit code 1, but the remaining readers still
        // run. Slow cases do not count against it.
        sound = sound && tally.Crashes == 0 && tally.Hangs == 0;
    }
    return sound ? 0 : 1;
}
