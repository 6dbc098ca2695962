/*
 * Prepares a scratch copy of the demonstration job for each test and drives a data window over it.
 * SetUp must run before Open: it registers the window classes, installs the hooks for the next
 * record and the activity log, and names the copied settings file in TheState. Open then pumps
 * messages until a record is open, and Command and Keys post input to that window. TearDown
 * destroys the window before it removes the hooks.
 */
#include "dataentry/DemoJobFixture.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/Splash.h"
#include "dataentry/DataWindow.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/ProjectFixture.h"

const char* const DemoFiles[5] = {"Demo.kif", "Demo.kdf", "Demo.asc", "Demo.ksn",
                                  "Demo Verbatim.csv"};
std::vector<std::string> Logged;

namespace {
// Runs from every SetUp, but registers once per process, because a second RegisterClassA with the
// same class name fails.
void ClassesRegister() {
    static bool done = false;
    if (done)
        return;
    WNDCLASSA windowClass{};
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpfnWndProc = DataWindowProc;
    // Room for one pointer at offset 0, which Record reads back as the window's record.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = DataWindowClassName;
    RegisterClassA(&windowClass);
    // The same structure serves the splash class, so the extra bytes are set back to 0.
    windowClass.cbWndExtra = 0;
    windowClass.lpfnWndProc = SplashWindowProc;
    windowClass.lpszClassName = SplashWindowClass;
    RegisterClassA(&windowClass);
    done = true;
}

int LogForTest(const char* text, const char* kind) {
    Logged.push_back(std::string(kind) + ": " + text);
    return 0;
}
} // namespace

int NextSerialForTest(HWND, DataWindowRecord* record) {
    if (record->Mode == ModeInput || record->Mode == ModeTest) {
        // Clears what the previous record left, so it must come before the serial and file kind
        // are set. With HighestSerial 7 the new serial is 8; HighestSerial itself is not raised
        // here.
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
        record->CurrentRecord.Serial = record->HighestSerial + 1;
        record->CurrentRecord.FileKind = FileKindMain;
        return 0;
    }
    // An empty index gives -1 without a call to SerialSelectMain.
    return record->SerialCount > 0 && SerialSelectMain(record, 0) == 0 ? 0 : -1;
}

void DataWindowStartUpTest::SetUp() {
    ProjectStart();
    BuildPunchCharTable(TheGlobal); // as the program's start does
    ClassesRegister();
    Telephone().InterviewNext = NextSerialForTest;
    SetActivityLogWriter(LogForTest);
    Logged.clear();
    for (const char* name : DemoFiles)
        FileWriteBytes(folder.File(name), FileBytes(FixturePath(std::string("..\\demo\\") + name)));
    std::strcpy(TheState->CommandLineFile, folder.File("Demo.kif").c_str());
}

void DataWindowStartUpTest::TearDown() {
    if (window != nullptr && IsWindow(window))
        DestroyWindow(window);
    // Messages still queued are handled while the hooks are in place.
    MessagesPump();
    Telephone().InterviewNext = nullptr;
    SetActivityLogWriter(nullptr);
}

std::map<std::string, std::string> DataWindowStartUpTest::JobFiles() {
    std::map<std::string, std::string> files;
    for (const char* name : DemoFiles)
        files[name] = FileBytes(folder.File(name));
    return files;
}

bool DataWindowStartUpTest::Open() {
    BoxesReset();
    window = CreateDataWindow(nullptr, 0);
    if (window == nullptr)
        return false;
    // Waits up to 50 rounds of 10 ms, about half a second plus handling time. Running out of
    // rounds is not reported, so a test that needs an open record checks Record itself.
    for (int i = 0; i < 50 && IsWindow(window); ++i) {
        MessagesPump();
        DataWindowRecord* record = Record();
        if (record != nullptr && record->WindowState == 4 && record->RecordOpen)
            break;
        Sleep(10);
    }
    MessagesPump();
    return IsWindow(window) != FALSE;
}

DataWindowRecord* DataWindowStartUpTest::Record() {
    return IsWindow(window) ? reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(window, 0))
                            : nullptr;
}

std::string DataWindowStartUpTest::AllBoxes() {
    std::string text;
    for (const auto& box : BoxesShown())
        text += box.Text + "\n";
    return text;
}

void DataWindowStartUpTest::Command(int id) {
    PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(id), 0);
    MessagesPump();
}

void DataWindowStartUpTest::Keys(const std::string& keys, HWND target) {
    for (char c : keys) {
        // The cast keeps characters above 127 positive; a signed char would be sign-extended into
        // a huge WPARAM.
        PostMessageA(target ? target : window, WM_CHAR, static_cast<unsigned char>(c), 0);
        MessagesPump();
    }
}

void DataWindowStartUpTest::SerialsEntered() {
    std::string settings = FileBytes(folder.File("Demo.kif"));
    const size_t at = settings.find("InputSerialMethod=ISSUE");
    ASSERT_NE(at, std::string::npos);
    // 23 is the length of the text searched for, so the rest of the line stays.
    settings.replace(at, 23, "InputSerialMethod=REMEMBER");
    FileWriteBytes(folder.File("Demo.kif"), settings);
}
