/*
 * Runs the conversation with RuvaneLink.exe, a helper process reached through a named pipe, on
 * behalf of the current data window. LinkStart launches the program, creates the pipe, starts a
 * one-second timer and logs on; the pipe step needs the name and process id that the launch has
 * set. Commands go out through SendCommand. Replies come in when LinkTimer polls the pipe, and
 * LinkHandleReply turns them into changes of the record's Link state and messages to the start and
 * dial boxes. The timer also raises the wait counts in that state, where zero means that nothing
 * is awaited.
 */
#include "telephone/DiallerLink.h"

#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextFiles.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/RecordClock.h"
#include "resources/Zrpa.h"
#include "telephone/DiallerClock.h"
#include "telephone/DiallerCommon.h"
#include "telephone/TelephoneOperations.h"

namespace {
constexpr const char* LinkProgram = "RuvaneLink.exe";
constexpr const char* PipePrefix = "\\\\.\\pipe\\KelboRuvane";
constexpr DWORD PipeBufferSize = 1000;
constexpr int ConnectAttempts = 30;
// This limit and the next three are compared with counts that LinkTimer raises by one on each tick
// of 1000 ms, so they are roughly seconds. LogoffLongWait has to stay below LogoffDone, or the
// count ends before the notice is due.
constexpr int LogoffDone = 100;
constexpr int LogoffLongWait = 50;
constexpr int DialWaitLimit = 10;
constexpr int ConnectWaitLimit = 20;
constexpr int NameMax = 20;
// The longest code text that fits the table's field, one place being kept for the terminator.
constexpr int CodeTextMax = LinkCodeTextSize - 1;

DataWindowRecord* Current() {
    return TheState->CurrentData;
}

HWND DataWindow() {
    DataWindowRecord* record = Current();
    return record != nullptr ? record->hwndData : nullptr;
}

bool LogUsage() {
    return Current() != nullptr && Current()->Input.LogUsage != 0;
}

void LogIfUsed(const char* kind, const char* text) {
    if (LogUsage())
        DiallerLog(kind, text);
}

// Numbers are hidden by the project's switch ("C T H") or by the sample
// index's own hide flag.
bool NumbersHidden() {
    const DataWindowRecord* record = Current();
    return TheState->Control.HiddenNumbers != 0 ||
           (record != nullptr && record->SampleHideNumbers != 0);
}

void ArrowCursor() {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void EnablePdsButton(DataWindowRecord* record) {
    if (record->Link.hwndStartBox != nullptr)
        EnableWindow(GetDlgItem(record->Link.hwndStartBox, IDD_PDS), TRUE);
}

// Zero stops the counting in LinkTimer. With DialWait and ConnectWait both zero, HandleCallState
// also shows later call states without acting on them.
void ClearWaits(DataWindowRecord* record) {
    record->Link.ReadyWait = record->Link.DialWait = record->Link.ConnectWait = 0;
}

// The first caller wins. When a previewed call sets the start time and is then dialled, its
// "Connected" state leaves RecordStart as it was, until StartTimeTaken is cleared again.
void TakeStartTime(DataWindowRecord* record) {
    if (record->Link.StartTimeTaken == 0) {
        RecordClockNow(&record->RecordStart);
        record->Link.StartTimeTaken = 1;
    }
}

// Sends one command; the log gets logText, which hides a telephone number
// while numbers are to be hidden.
int SendCommand(const std::string& text, const std::string& logText) {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerMessagePane(record, "");
    const std::string message = text + '\x04';
    char bytes[LinkCommandMax + 2];
    const int length = LocaleStringToUTF8StringN(message.c_str(), bytes, sizeof bytes);
    DWORD written = 0;
    // The written count is checked as well as the result: on a no-wait pipe WriteFile can succeed
    // with nothing written when the pipe's buffer has no room for the message.
    if (length > 0 && length <= LinkCommandMax &&
        WriteFile(record->Link.hPipe, bytes, static_cast<DWORD>(length), &written, nullptr) &&
        written == static_cast<DWORD>(length)) {
        // The wait below dispatches window messages, so LinkTimer can run and handle replies
        // before this function returns to its caller.
        LogIfUsed("Command sent to RuvaneLink", logText.c_str());
        // The link program answers before the next command goes.
        DiallerWait(100);
        return 0;
    }
    // The length test makes no system call that fails, so the error is set by hand for
    // LinkReportSystemError to read.
    if (length > LinkCommandMax)
        SetLastError(ERROR_BUFFER_OVERFLOW);
    if (record->Link.LogoffCountdown <= 0)
        LinkReportSystemError(logText.c_str(), "Command not sent to RuvaneLink");
    return -1;
}

// "Dial," serial "," number "," and the same with the number hidden.
int SendNumbered(const char* command, int64_t serial, const char* number) {
    const std::string head =
        std::string(command) + std::to_string(static_cast<long long>(serial)) + ",";
    const std::string field = DiallerField(number);
    return SendCommand(head + field + ",",
                       head + (NumbersHidden() && !field.empty() ? "NOT SHOWN" : field) + ",");
}

std::string FolderFile(const char* folder, const char* name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

// The host goes on the link program's command line: host-name characters
// only, and a port of digits.
bool HostAndPortSafe(const char* host, const char* port) {
    if (*host == '\0' || *port == '\0' || std::strlen(port) > 5)
        return false;
    for (const char* c = host; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '-' && *c != ':')
            return false;
    for (const char* c = port; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

// Ends the program if it is still running and gives back both handles. Link.hProcess is a second
// copy of the same process handle, so it is only cleared; closing it too would close the handle
// twice. Calling this with no process is harmless, as the handle is then null.
void EndLinkProcess(DataWindowRecord* record) {
    DiallerLinkState& link = record->Link;
    if (link.Process.hProcess != nullptr) {
        if (WaitForSingleObject(link.Process.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(link.Process.hProcess, 1);
        CloseHandle(link.Process.hProcess);
        CloseHandle(link.Process.hThread);
    }
    link.Process = PROCESS_INFORMATION{};
    link.hProcess = nullptr;
}

// A security descriptor that lets only the current user at the pipe.
bool CurrentUserOnly(SECURITY_ATTRIBUTES& attributes, PSECURITY_DESCRIPTOR& descriptor) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // 256 bytes hold the TOKEN_USER and the SID behind it, which takes at most 68 bytes. The SID
    // pointer leads back into this buffer, so the buffer must live until the conversion below is
    // done.
    char buffer[256];
    DWORD size = 0;
    const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
    CloseHandle(token);
    if (!got)
        return false;
    char* sid = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
        return false;
    // A protected access list (D:P) takes no inherited entries. Its single entry allows (A) all
    // access (GA) to the user's own SID, so other accounts have no entry that lets them in.
    const std::string sddl = std::string("D:P(A;;GA;;;") + sid + ")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    return true;
}

// One attempt to take the link program's connection: true once the
// started program (and no other) is connected.
bool PipeConnected(DataWindowRecord* record) {
    DiallerLinkState& link = record->Link;
    const BOOL connected = ConnectNamedPipe(link.hPipe, nullptr);
    // The pipe does not block, so ConnectNamedPipe returns at once. ERROR_PIPE_CONNECTED means
    // that a client is already there and counts as success; another error means no connection yet,
    // and the caller tries again later.
    const DWORD error = GetLastError();
    if (!connected && error != ERROR_PIPE_CONNECTED)
        return false;
    ULONG client = 0;
    // The process id of the connected client must be the one CreateProcessA returned, so
    // LinkStartProcess has to run first.
    if (GetNamedPipeClientProcessId(link.hPipe, &client) && client == link.Process.dwProcessId)
        return true;
    // Somebody else came first: drop it and listen again at once.
    DisconnectNamedPipe(link.hPipe);
    // On a no-wait pipe the first call after a disconnect succeeds just for starting to listen.
    // Using up that result here lets the next attempt see the real state of the connection.
    ConnectNamedPipe(link.hPipe, nullptr);
    LogIfUsed("Pipe connect", "A program other than RuvaneLink was refused");
    return false;
}

// Makes one line for the message pane and the log: "a", CR LF, "b" becomes ">> a  b". A CR or LF
// standing alone is kept.
std::string ReportText(const char* text) {
    std::string line = std::string(">> ") + (text != nullptr ? text : "");
    std::string pane;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            pane += "  ";
            ++i;
        } else {
            pane += line[i];
        }
    }
    return pane;
}

void UnknownCode(int code, const char* caption) {
    const std::string text = std::to_string(code);
    DiallerBox(DataWindow(), text.c_str(), caption, DiallerWarning);
    DiallerMessagePane(Current(), (">> " + text).c_str());
    DiallerLog(caption, text.c_str());
}

// Posts a command to a box; a failed post is reported.
void PostToBox(HWND box, UINT command, const char* failureTitle) {
    if (box == nullptr || !PostMessageA(box, WM_COMMAND, command, 0))
        LinkReportSystemError("", failureTitle);
}

// The state is shown in the status pane in every case, but acted on only while a dial or a
// connection is awaited. A state found in no branch below changes nothing further.
void HandleCallState(DataWindowRecord* record, const std::string& state) {
    DiallerLinkState& link = record->Link;
    LinkStatusText(state.c_str());
    if (link.DialWait <= 0 && link.ConnectWait <= 0)
        return;
    if (state == "Connected") {
        TakeStartTime(record);
        link.Connected = 1;
        link.DialWait = link.ConnectWait = 0;
        ArrowCursor();
        LogIfUsed("Dial request Connected", state.c_str());
        return;
    }
    if (state == "Disconnected") {
        link.CompletionCode = 6;
        PostToBox(link.hwndDialBox, IDM_FAILEDDIALRUVANE, "Unable to send message to dial dialog");
        return;
    }
    struct Failure {
        const char* State;
        int Code;
    };
    static constexpr Failure failures[] = {
        {"BadNumber", 4}, {"NoAnswer", 2}, {"Busy", 3}, {"Congestion", 5}, {"FailOther", 6}};
    // "Busy", for example, clears both waits, sets code 3 and posts IDM_FAILEDDIALRUVANE. Only
    // "BadNumber" (4) has a command of its own. The code is stored before the post, so the dial
    // box finds it when the command arrives.
    for (const Failure& failure : failures) {
        if (state != failure.State)
            continue;
        link.DialWait = link.ConnectWait = 0;
        link.CompletionCode = failure.Code;
        if (failure.Code == 4)
            PostToBox(link.hwndDialBox, IDM_BADNUMBERRUVANE,
                      "Unable to send bad number message to dial dialog");
        else
            PostToBox(link.hwndDialBox, IDM_FAILEDDIALRUVANE,
                      "Unable to send message to dial dialog");
        LinkReport(state.c_str(), "Dial command failed");
        return;
    }
}

// Returns 1 when a message was taken from the pipe, even one that was dropped, 0 when none is
// waiting and -1 when the pipe failed. LinkTimer goes on reading for as long as it gets 1.
int ReadOneReply(DataWindowRecord* record) {
    DiallerLinkState& link = record->Link;
    // One byte more than the longest reply, for the terminator.
    char bytes[LinkReplyMax + 1];
    DWORD got = 0;
    if (!ReadFile(link.hPipe, bytes, LinkReplyMax, &got, nullptr)) {
        const DWORD error = GetLastError();
        // This is how a no-wait pipe says that it is empty; it is not a failure.
        if (error == ERROR_NO_DATA)
            return 0;
        if (error != ERROR_MORE_DATA)
            return -1;
        // Too long: the rest of that message is read and dropped, so that
        // its tail is never taken for a reply of its own.
        char rest[1024];
        DWORD more = 0;
        while (!ReadFile(link.hPipe, rest, sizeof rest, &more, nullptr) &&
               GetLastError() == ERROR_MORE_DATA) {
        }
        // The buffer is full here but has no terminator, so the start is taken by length. This
        // needs LinkReplyMax to be 40 or more.
        LinkReport(std::string(bytes, 40).c_str(), "Command text from RuvaneLink too big");
        return 1;
    }
    if (got == 0)
        return 0;
    bytes[got] = '\0';
    char local[LinkReplyMax + 1];
    // A reply that cannot be converted is dropped, but still counts as read, so the messages
    // behind it are reached in the same tick.
    if (UTF8StringToLocaleStringN(bytes, local, sizeof local) < 0)
        return 1;
    LinkHandleReply(local);
    return 1;
}
} // namespace

int LinkStatusText(const char* text) {
    DataWindowRecord* record = Current();
    if (record == nullptr || record->hwndData == nullptr)
        return -1;
    DiallerStatusPane(record, text);
    return 0;
}

// The box gets the text as it is, while the pane and the log get the single line made by
// ReportText. Problems are logged through DiallerLog directly, so they do not depend on the
// LogUsage switch.
int LinkReport(const char* text, const char* title) {
    DiallerBox(DataWindow(), text, title, DiallerWarning);
    const std::string line = ReportText(text);
    DiallerMessagePane(Current(), line.c_str());
    DiallerLog(title, line.c_str());
    return 0;
}

// Reads GetLastError, so a caller must make no other system call between the failure and this one,
// or must restore the error with SetLastError as LinkCreatePipe does.
int LinkReportSystemError(const char* text, const char* title) {
    const std::string full =
        ">> " + SystemErrorText(GetLastError()) + (text != nullptr ? text : "");
    return LinkReport(full.c_str(), title);
}

// Returns 0 with Link.Extension filled, -1 on an error and -2 when the file does not exist. The
// last case shows no message, so the caller can tell a missing extension from a failed read.
int LinkGetExtension() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("PROGRAMDATA", folder, sizeof folder);
    // Zero means that the variable could not be read; a length not below the buffer's size means
    // that the folder did not fit.
    if (length == 0 || length >= sizeof folder) {
        LinkReportSystemError("Unable to get ProgramData", "Cannot get Extension number");
        return -1;
    }
    const std::string path = FolderFile(folder, "Kelbo Ltd\\Farum Extension.txt");
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return -2;
    char extension[21];
    if (SmallFileRead(record->hwndData, path.c_str(), extension, sizeof extension) != 0)
        return -1;
    // The file is a line of text: its line end is not part of the number.
    std::string text(extension);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::snprintf(record->Link.Extension, sizeof record->Link.Extension, "%s", text.c_str());
    return 0;
}

// Sets LinkId, PipeName and Process, which LinkCreatePipe and PipeConnected rely on. A refused
// host or port, or a failed launch, is reported here and gives -1.
int LinkStartProcess() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerLinkState& link = record->Link;
    const std::string path = FolderFile(TheGlobal->ProgramFolder, LinkProgram);
    // The identifier is the time in seconds, written in hexadecimal: 1000000000 gives "3b9aca00".
    // The pipe name ends with the same text that the program gets as its third argument, so both
    // must come from this one value.
    std::snprintf(link.LinkId, sizeof link.LinkId, "%llx",
                  static_cast<unsigned long long>(Clock().UnixSeconds()));
    std::snprintf(link.PipeName, sizeof link.PipeName, "%s%s", PipePrefix, link.LinkId);
    const char* host = TheState->Control.DiallerHost;
    const char* port = TheState->Control.DiallerPort;
    if (!HostAndPortSafe(host, port)) {
        const std::string text =
            std::string(">> Dialler host or port not usable: ") + host + " " + port + " " + path;
        LinkReport(text.c_str(), "Unable to run RuvaneLink");
        return -1;
    }
    std::string commandLine = std::string(LinkProgram) + " " + host + " " + port + " " +
                              link.LinkId + " " + (LogUsage() ? "Yes" : "No");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The full path names the program to run, so no search for it takes place. The command line is
    // passed through data() because the call takes a writable buffer.
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &link.Process)) {
        const std::string text = ">> " + SystemErrorText(GetLastError()) + path;
        LinkReport(text.c_str(), "Unable to run RuvaneLink");
        link.Process = PROCESS_INFORMATION{};
        return -1;
    }
    link.hProcess = link.Process.hProcess;
    // A program that is slow to become idle is reported, but the start goes on; whether it
    // connects is decided in LinkCreatePipe.
    if (WaitForInputIdle(link.Process.hProcess, 10000) != 0)
        LinkReportSystemError(path.c_str(), "Cannot start RuvaneLink");
    return 0;
}

int LinkCreatePipe() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerLinkState& link = record->Link;
    SECURITY_ATTRIBUTES attributes{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool secured = CurrentUserOnly(attributes, descriptor);
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if a pipe of this name already exists.
    // PIPE_NOWAIT lets LinkTimer poll without blocking the window, and message mode keeps each
    // reply apart from the next.
    link.hPipe = CreateNamedPipeA(
        link.PipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, 2,
        PipeBufferSize, PipeBufferSize, 1000, secured ? &attributes : nullptr);
    // Saved at once, since LocalFree and CloseHandle below may change the last error.
    const DWORD error = GetLastError();
    if (descriptor != nullptr)
        LocalFree(descriptor);
    // A pipe made without the user-only descriptor is not kept: it is closed and reported as
    // access denied.
    if (!secured || link.hPipe == INVALID_HANDLE_VALUE) {
        if (link.hPipe != INVALID_HANDLE_VALUE)
            CloseHandle(link.hPipe);
        link.hPipe = nullptr;
        SetLastError(secured ? error : ERROR_ACCESS_DENIED);
        LinkReportSystemError(link.PipeName, "Pipe to RuvaneLink not created");
        return -1;
    }
    LinkStatusText("Connecting to Ruvane link");
    LogIfUsed("Pipe connect", link.PipeName);
    // The first attempt comes at once and the others a second apart, so 30 attempts take about 29
    // seconds. DiallerWait keeps the window answering meanwhile.
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        if (attempt > 0)
            DiallerWait(1000);
        if (PipeConnected(record))
            return 0;
    }
    return -1;
}

int LinkSetTimer() {
    HWND window = DataWindow();
    return window != nullptr && Clock().TimerStart(window, LinkTimerId, 1000, &LinkTimer) != 0 ? 0
                                                                                               : -1;
}

// Each sample point has its place in the message. One that is not in use sends an empty field, so
// the number of fields is the same for every questionnaire. LoggedOn is set only when the message
// was sent.
int LinkLogon() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    std::string text = "Logon," + DiallerField(TheGlobal->UserName) + "," +
                       DiallerField(TheState->Control.StudyName) + "," +
                       DiallerField(record->Link.Extension) + ",";
    for (int point = 0; point < SamplePointMax; ++point) {
        const int index = record->Sys.SamplePoints[point];
        const bool present = point < record->SamplePointCount && index >= 0 &&
                             index < record->EntryTableCount && record->pdsAll != nullptr;
        text += (present ? DiallerField(record->pdsAll[index].Name) : std::string()) + ",";
    }
    if (SendCommand(text, text) != 0)
        return -1;
    record->Link.LoggedOn = 1;
    return 0;
}

int LinkStart() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    LinkStatusText("Start");
    if (LinkStartProcess() != 0)
        return -1;
    if (LinkCreatePipe() != 0) {
        // The program started for this window goes with the failed start.
        EndLinkProcess(record);
        return -1;
    }
    LinkStatusText("Connected to Ruvane link");
    // The timer is what reads the replies, so it starts before the logon that will be answered.
    LinkSetTimer();
    if (LinkLogon() != 0)
        return -1;
    LinkStatusText("Open");
    return 0;
}

int LinkSendCommand(const char* text) {
    return SendCommand(text, text);
}

int LinkReady() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    LinkStatusText("Ready");
    const int result = LinkSendCommand("Ready,");
    // LinkTimer counts on from 1 until a reply or LinkUnready sets this to zero.
    record->Link.ReadyWait = 1;
    // Allows one "Complete" command again for the call that is now asked for.
    record->Link.CompletionSent = 0;
    return result;
}

// The waits end first, so the start box gets no more waiting messages from the timer. The button
// and the cursor are restored even when the command could not be sent.
int LinkUnready() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    ClearWaits(record);
    LinkStatusText("Unready");
    const int result = LinkSendCommand("Unready,");
    EnablePdsButton(record);
    ArrowCursor();
    return result;
}

int LinkPreview(int64_t serial, const char* number) {
    LinkStatusText("Preview");
    if (serial <= 0) {
        LinkReport("Faulty serial number", "Preview");
        return 0;
    }
    // Unlike LinkDial, a preview without a number is reported and still sent, with an empty number
    // field; DiallerField turns null into an empty text.
    if (number == nullptr || *number == '\0')
        LinkReport("No phone number", "Preview");
    return SendNumbered("Preview,", serial, number);
}

int LinkDial(int64_t serial, const char* number) {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    LinkStatusText("Dial");
    if (serial <= 0) {
        LinkReport("Faulty serial number", "Dial");
        return -1;
    }
    if (number == nullptr || *number == '\0') {
        LinkReport("No phone number", "Dial");
        return -1;
    }
    if (SendNumbered("Dial,", serial, number) != 0)
        return -1;
    record->Link.DialWait = 1;
    record->Link.ConnectWait = 0;
    record->Link.CompletionSent = 0;
    record->Link.CallInProgress = 1;
    return 0;
}

int LinkHangUp() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    ClearWaits(record);
    record->Link.CallInProgress = 0;
    LinkStatusText("HangUp");
    // While the dial box is open it gets its failure button's command, and nothing is sent to the
    // link program from here. The "HangUp" command below is used when there is no box or the post
    // failed.
    if (record->Link.hwndDialBox != nullptr) {
        if (PostMessageA(record->Link.hwndDialBox, WM_COMMAND, IDD_FAILURE, 0))
            return 0;
        LinkReportSystemError("", "Unable to send failure message to dial dialog");
    }
    const int result = LinkSendCommand("HangUp,");
    DiallerWait(400);
    return result;
}

// Sends the outcome of a call once; further calls do nothing until LinkReady or LinkDial clears
// CompletionSent. The tag becomes the caption of the warning shown for a missing code, so it
// should name the place of the call.
void LinkComplete(const char* tag) {
    DataWindowRecord* record = Current();
    if (record == nullptr || record->Link.CompletionSent != 0)
        return;
    const int code = record->Link.CompletionCode;
    if (code <= 0)
        DiallerBox(record->hwndData,
                   "Ruvane complete code not set, please take a note of where this happened", tag,
                   DiallerWarning);
    std::string text = "Complete," + std::to_string(code) + ",";
    if (code > 0) {
        const int kind = LinkCodeKind(code);
        // Kind 3 takes the appointment's time in every case, kind 2 only when an appointment was
        // made. Code 12 of kind 3 gives "Complete,12,yyyymmdd,hhmmss,", while kind 1 ends after
        // the code.
        if (kind == 3 || (kind == 2 && record->AppointmentMade != 0)) {
            const SYSTEMTIME& when = record->AppointmentChosen;
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%04u%02u%02u,%02u%02u%02u,", when.wYear,
                          when.wMonth, when.wDay, when.wHour, when.wMinute, when.wSecond);
            text += stamp;
        }
    }
    // Set before sending, because the wait in SendCommand dispatches messages and a second call
    // could come in during it.
    record->Link.CompletionSent = 1;
    LinkSendCommand(text.c_str());
}

int LinkSamplePoint(int samplePoint, int code) {
    DataWindowRecord* record = Current();
    if (record == nullptr || samplePoint < 0 || samplePoint >= SamplePointMax)
        return -1;
    char response[501] = {};
    const int index = record->Sys.SamplePoints[samplePoint];
    // Without a positive code or a valid table entry the response stays empty, and the command is
    // sent with an empty text field.
    if (code > 0 && index >= 0 && index < record->EntryTableCount && record->pdsAll != nullptr)
        ResponseTextOrLink(record->hwndData, record, &record->pdsAll[index], code, response,
                           sizeof response);
    // Sample points count from 0 here and from 1 in the command: point 0 with code 3 starts
    // "SamplePoint,1,3,".
    const std::string text = "SamplePoint," + std::to_string(samplePoint + 1) + "," +
                             std::to_string(code) + "," + DiallerField(response) + ",";
    return LinkSendCommand(text.c_str());
}

int LinkLogoff() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    LinkStatusText("Logoff");
    // Set before sending, so that a failed send is not reported and the timer counts towards
    // closing even if no answer comes.
    record->Link.LogoffCountdown = 1;
    return LinkSendCommand("Logoff,");
}

// Returns 1 for N, 2 for O, 3 for M and 0 for another letter. An unknown code also gives 0, but is
// shown in a box and logged first.
int LinkCodeKind(int code) {
    DataWindowRecord* record = Current();
    if (record != nullptr)
        for (int i = 0; i < record->Link.CodeCount; ++i)
            if (record->Link.Codes[i].Number == code)
                return record->Link.Codes[i].Kind;
    UnknownCode(code, "Unrecognised completion code (appointment)");
    return 0;
}

// An unknown code is reported and gives "Unknown", and the result is 0 in both cases. The text is
// cut to fit the size, terminator included; a size of 0 or less leaves the buffer untouched.
int LinkCodeText(int code, char* text, int size) {
    DataWindowRecord* record = Current();
    const char* found = nullptr;
    if (record != nullptr)
        for (int i = 0; i < record->Link.CodeCount; ++i)
            if (record->Link.Codes[i].Number == code)
                found = record->Link.Codes[i].Text;
    if (found == nullptr) {
        found = "Unknown";
        UnknownCode(code, "Unrecognised completion code");
    }
    if (size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%s", found);
    return 0;
}

// Gives the place of the chosen code in the list made by LinkBuildFailCodes, or -1 when it is not
// listed, so the list must be built first.
int LinkCodeIndex() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    for (int i = 0; i < record->Link.FailureListCount; ++i)
        if (record->Link.FailureList[i] == record->Link.CompletionCode)
            return i;
    return -1;
}

int LinkBuildFailCodes() {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerLinkState& link = record->Link;
    link.FailureListCount = 0;
    for (int i = 0; i < link.CodeCount && link.FailureListCount < LinkFailureListMax; ++i) {
        const LinkCompletionCode& code = link.Codes[i];
        // 95 to 99 are outcomes this program sets itself.
        if (code.Number > 94)
            continue;
        bool take = true;
        // Code 12 of kind 3 is listed in mode 1 but not in mode 2, and with kind 1 it is the other
        // way round. In any other mode the numbers up to 94 are all taken, those below 11
        // included.
        if (link.FailureBoxMode == 1)
            take = code.Number >= 11 && (code.Kind == 2 || code.Kind == 3);
        else if (link.FailureBoxMode == 2)
            take = code.Number >= 11 && (code.Kind == 1 || code.Kind == 0);
        if (take)
            link.FailureList[link.FailureListCount++] = code.Number;
    }
    return 0;
}

// Replaces the table with entries of three fields: number, text and kind letter.
// "12,Refused,N,14,Callback,M" gives code 12 of kind 1 and code 14 of kind 3. Having fewer than
// two codes is reported, but those read are kept.
int LinkLoadCodes(const char* text) {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerLinkState& link = record->Link;
    link.CodeCount = 0;
    LinkCompletionCode entry{};
    bool numberGood = false;
    int fieldIndex = 0; // 0 number, 1 text, 2 kind letter
    std::string field;
    const auto finishEntry = [&](const std::string& letter) {
        const char kindLetter = letter.empty() ? '\0' : letter[0];
        entry.Kind = kindLetter == 'N' ? 1 : kindLetter == 'O' ? 2 : kindLetter == 'M' ? 3 : 0;
        // The table has room for 110 codes; any beyond are dropped.
        if (numberGood && link.CodeCount < QuotaCodeMax)
            link.Codes[link.CodeCount++] = entry;
        entry = LinkCompletionCode{};
        numberGood = false;
    };
    const auto endField = [&]() {
        if (fieldIndex == 0) {
            entry.Number = std::atoi(field.c_str());
            // atoi gives 0 for a text that is no number. Such an entry is left out of the table,
            // yet its text and letter are still read, so the next entry starts at the right field.
            numberGood = entry.Number > 0;
            if (!numberGood)
                LinkReport(field.c_str(), "Ruvane completion codes number problem");
        } else if (fieldIndex == 1) {
            std::snprintf(entry.Text, sizeof entry.Text, "%s", field.c_str());
            if (field.empty())
                LinkReport(field.c_str(), "Ruvane completion codes text problem");
            else if (field.size() >= static_cast<size_t>(CodeTextMax))
                DiallerLog("Complete code text too long", field.c_str());
        } else {
            finishEntry(field);
        }
        fieldIndex = (fieldIndex + 1) % 3;
    };
    std::string last;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ',') {
            last = field;
            endField();
            field.clear();
        } else if (field.size() < static_cast<size_t>(CodeTextMax)) {
            field += *c;
        }
    }
    // LinkHandleReply removes the reply's last comma, so the final kind letter has none behind it
    // and its entry is completed here.
    if (fieldIndex == 2 && !field.empty()) {
        last = field;
        finishEntry(field);
    }
    if (link.CodeCount < 2)
        LinkReport(last.c_str(), "Not enough completion codes");
    return 0;
}

int LinkHandleReply(const char* reply) {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return -1;
    DiallerLinkState& link = record->Link;
    const std::string whole(reply);
    const size_t first = whole.find(',');
    if (first == std::string::npos || first == 0 || first > NameMax) {
        LinkReport(reply, "Faulty command name from RuvaneLink");
        return -1;
    }
    // The text runs from the first comma to the last and may hold commas itself: "CallState,Busy,"
    // gives "CallState" and "Busy". Anything after the last comma is ignored, and a reply with a
    // single comma is refused.
    const size_t last = whole.rfind(',');
    if (last == first) {
        LinkReport(reply, "Missing command text from RuvaneLink");
        return -1;
    }
    const std::string name = whole.substr(0, first);
    const std::string text = whole.substr(first + 1, last - first - 1);
    if (text.size() > static_cast<size_t>(LinkReplyMax)) {
        LinkReport(reply, "Command text from RuvaneLink too big");
        return -1;
    }
    // An empty text is only reported; the command is still carried out.
    if (text.empty())
        LinkReport(reply, "Empty command text from RuvaneLink");

    if (name == "ReadyFailed") {
        link.ReadyWait = 0;
        ArrowCursor();
        EnablePdsButton(record);
        LinkReport(text.c_str(), "Ready command failed");
    } else if (name == "CallReady" || name == "CallPreview") {
        const bool ready = name == "CallReady";
        TakeStartTime(record);
        link.CallKind = ready ? 1 : 2;
        link.ReadyWait = 0;
        // Reads the digits at the start of the text; a text without any gives 0.
        link.SerialOffered = std::strtoll(text.c_str(), nullptr, 10);
        LogIfUsed(ready ? "Call ready received" : "Call preview received", text.c_str());
        PostToBox(link.hwndStartBox, IDM_READYDONERUVANE, "Unable to send message to start window");
    } else if (name == "DialFailed") {
        link.DialWait = link.ConnectWait = 0;
        ArrowCursor();
        LinkReport(text.c_str(), "Dial request failed");
    } else if (name == "Dialled") {
        link.DialWait = 0;
        link.ConnectWait = 1;
        LogIfUsed("Waiting for Connect", text.c_str());
    } else if (name == "CallState") {
        HandleCallState(record, text);
    } else if (name == "LinkProblem") {
        LinkReport(reply, "Ruvane problem");
    } else if (name == "LinkFailure") {
        DiallerBox(record->hwndData, "Please save current record and then close Farum and restart",
                   "Ruvane link problem", DiallerWarning);
        LinkReport(reply, "Ruvane fault");
    } else if (name == "Codes") {
        LinkLoadCodes(text.c_str());
        LogIfUsed("Ruvane Codes received", text.c_str());
    } else {
        LinkReport(reply, "Unrecognised command text from RuvaneLink");
        return -1;
    }
    return 0;
}

int LinkReadPipe() {
    DataWindowRecord* record = Current();
    if (record == nullptr || record->Link.hPipe == nullptr)
        return -1;
    return ReadOneReply(record);
}

// Runs on each tick: it reads every waiting reply, then moves the logoff on, then the waits.
// Replies come first, so an answer that has arrived stops its count before it is raised again.
void CALLBACK LinkTimer(HWND, UINT, UINT_PTR, DWORD) {
    DataWindowRecord* record = Current();
    if (record == nullptr)
        return;
    DiallerLinkState& link = record->Link;

    for (;;) {
        const int read = LinkReadPipe();
        if (read == 0)
            break;
        if (read > 0) {
            link.FailureCount = 0;
            continue;
        }
        if (link.LogoffCountdown <= 0) {
            LinkStatusText("Ruvane link failed");
            // The first failure is logged and sets the count to 1. The next 100 failing ticks only
            // raise it, and the one after logs again, so a broken link does not fill the log. One
            // good read resets this.
            if (link.FailureCount == 0 || link.FailureCount > 100) {
                DiallerLog("Ruvane link problem", "Ruvane link failed");
                link.FailureCount = 1;
            } else {
                ++link.FailureCount;
            }
        }
        break;
    }

    if (link.LogoffCountdown > 0) {
        ++link.LogoffCountdown;
        // The wait of 10 ms only asks whether the program has ended. If it has, the countdown is
        // over at once; if it is still running, the count goes on to LogoffDone.
        const DWORD state = link.Process.hProcess != nullptr
                                ? WaitForSingleObject(link.Process.hProcess, 10)
                                : WAIT_FAILED;
        if (state == WAIT_OBJECT_0) {
            link.LogoffCountdown = LogoffDone;
        } else if (state == WAIT_FAILED) {
            link.LogoffCountdown = LogoffDone;
            if (link.Process.hProcess == nullptr || !TerminateProcess(link.Process.hProcess, 1))
                LinkReportSystemError("Terminate link failed", "Problem with RuvaneLink");
        }
        if (link.LogoffCountdown == LogoffLongWait) {
            DiallerMessagePane(record, ">> Waiting for Ruvane Logoff reply");
            DiallerLog("Ruvane closing", "Long wait for Ruvane confirmation of logoff");
        }
        if (link.LogoffCountdown >= LogoffDone) {
            SendMessageA(record->hwndData, WM_COMMAND, IDM_EXIT, 0);
            // The window has been told to close, so the waits below are no longer counted.
            return;
        }
    }

    if (link.ReadyWait > 0) {
        const int waited = link.ReadyWait++;
        // Compares the count before it was raised: with a PdsWait of 5 the sixth tick is the first
        // to notify the start box, and each later tick does so again until ReadyWait is cleared.
        if (waited > TheState->Control.PdsWait && link.hwndStartBox != nullptr)
            SendMessageA(link.hwndStartBox, WM_COMMAND, IDM_WAITINGFORRUVANE, 0);
    }
    if (link.DialWait > 0) {
        if (link.DialWait++ > DialWaitLimit) {
            DiallerMessagePane(record, ">> Waiting for Ruvane Dial reply");
            DiallerLog("Ruvane dialling", "Long wait for Ruvane confirmation of Dial");
            // Starting again from 1 repeats the notice every 11 ticks instead of every second;
            // ConnectWait below does the same every 21.
            link.DialWait = 1;
        }
    }
    if (link.ConnectWait > 0) {
        if (link.ConnectWait++ > ConnectWaitLimit) {
            DiallerMessagePane(record, ">> Waiting for Ruvane Dial connect");
            DiallerLog("Ruvane dial connecting", "Long wait for Ruvane dial connection");
            link.ConnectWait = 1;
        }
    }
}
