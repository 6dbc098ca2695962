/*
 * Builds box texts from catalogue strings, inserted text and system error descriptions, and sends
 * them to the system's box or to a host's callback. The user messages end in HostMessageBox, which
 * turns the callback's reply string into a button id; engine messages and data errors go straight
 * to SystemMessageBox. The callbacks, hooks, box count and declined help topics are file-wide
 * state shared by all callers. The functions that report a system error fetch it with GetLastError
 * themselves, so they have to be called before another system call can replace it.
 */
#include "core/MessageBox.h"

#include <conio.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/WindowSystem.h"

namespace {
HostLineCallback LineCallback = nullptr;
HostReplyCallback ReplyCallback = nullptr;
ConsoleKeySource KeySource = nullptr;
SystemBoxHook BoxHook = nullptr;
ErrorBeepHook BeepHook = nullptr;
// Indexed directly by topics 1 to 13, so slot 0 stays unused. Nothing clears an entry, so a
// refusal lasts as long as the process.
bool HelpTopicDeclined[14];

// Room the reply callback may use beyond the text it is given.
constexpr size_t ReplyRoom = 150;

bool SameNoCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

void FormatCaption(char (&caption)[16], unsigned n) {
    // Five digits are the least width, not the greatest: 42 gives M00042, and the largest 32-bit
    // number gives eleven characters, which still fit.
    std::snprintf(caption, sizeof caption, "M%05u", n);
}

// Appends at most `room` characters of `text` to `out`.
void AppendBounded(std::string& out, const char* text, size_t room) {
    // The room counts what out already holds: with 900 characters there and a room of 992, at most
    // 92 are added.
    const size_t have = out.size();
    if (have >= room)
        return;
    out.append(text, strnlen(text, room - have));
}

// The catalogue text follows the head and gets what the head leaves of total. A head already that
// long is kept whole, and the message is dropped.
int ShowComposed(HWND owner, unsigned n, const std::string& head, size_t total, UINT type) {
    char message[1001];
    LoadMessageText(n, message, sizeof message);
    std::string text = head;
    AppendBounded(text, message, total);
    char caption[16];
    FormatCaption(caption, n);
    return HostMessageBox(owner, text.c_str(), caption, type);
}

// What a box may insert: a line that stays well inside the screen at the
// box's font, and a box no taller than the screen.
constexpr size_t InsertLineMax = 120;
constexpr size_t InsertLineHead = 80;
constexpr size_t InsertLinesMax = 12;

// The ellipsis in the active code page, or three dots where it has none.
const std::string& Ellipsis() {
    // Worked out once, on first use; the string is static, so the returned reference stays valid.
    static const std::string text = [] {
        char bytes[8] = "";
        BOOL defaulted = FALSE;
        const int n = WideCharToMultiByte(CP_ACP, 0, L"\u2026", 1, bytes, sizeof bytes - 1,
                                          nullptr, &defaulted);
        // A code page without the character puts in its default character and still returns a
        // length, so the length alone would not show the failure.
        return n > 0 && !defaulted ? std::string(bytes, static_cast<size_t>(n))
                                   : std::string("...");
    }();
    return text;
}

// One line of an insert: its control characters made visible, and a line
// too long for the box cut in the middle, so that a path keeps its drive
// and its file name.
std::string VisibleLine(const std::string& line) {
    std::string out;
    // Taken as unsigned, because a byte from 0x80 up held in a signed char would be negative and
    // pass for a control character.
    for (unsigned char c : line) {
        if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The length is judged after escaping: forty 0x01 characters become 160, of which the first 80
    // and the last 39 are kept around the ellipsis.
    if (out.size() > InsertLineMax) {
        const size_t tail = InsertLineMax - InsertLineHead - 1;
        out = out.substr(0, InsertLineHead) + Ellipsis() + out.substr(out.size() - tail);
    }
    return out;
}

void TrimRightInPlace(std::string& text) {
    // Only blanks go; a tab or a line break at the end stops the trimming.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

// The engine message line without its severity letter and the blank after
// it, trailing blanks cut.
std::string EngineLineFromNumber(unsigned n) {
    char line[EngineLineWidth];
    BuildEngineMessageLine(n, line, EngineLineWidth);
    // The line has no terminator, so it is taken by length. Starting at index 2 turns "P 012
    // Unknown error" into "012   Unknown error".
    std::string text(line + 2, EngineLineWidth - 2);
    TrimRightInPlace(text);
    return text;
}
} // namespace

std::string BoxInsertText(const std::string& text) {
    std::string out;
    size_t lines = 0;
    size_t at = 0;
    // Equality is let in so that text ending in a break gets its last, empty line. That line
    // counts too: twelve lines each closed by a break end in an ellipsis.
    while (at <= text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (++lines > InsertLinesMax) {
            out += Ellipsis();
            break;
        }
        out += VisibleLine(text.substr(at, stop - at));
        if (end == std::string::npos)
            break;
        // A line break (CR LF, CR or LF) is kept as it was written.
        size_t next = end + 1;
        // A CR LF pair is stepped over as one break; otherwise its LF would count as another,
        // empty line.
        if (text[end] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        out.append(text, end, next - end);
        at = next;
    }
    return out;
}

namespace {
// More than 1 when a box is opened while another is up, since each holds its own BoxUp until it
// returns.
int BoxesUp = 0;
// Counts a box while it is up.
struct BoxUp {
    BoxUp() { ++BoxesUp; }
    ~BoxUp() { --BoxesUp; }
    // A copy would lower the count on destruction without ever having raised it.
    BoxUp(const BoxUp&) = delete;
    BoxUp& operator=(const BoxUp&) = delete;
};
} // namespace

int MessageBoxesUp() {
    return BoxesUp;
}

int SystemMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // Counted before the hook is asked, so a box answered by a hook is up as well.
    const BoxUp up;
    if (BoxHook != nullptr)
        return BoxHook(owner, text, caption, type);
    return MessageBoxA(owner, text, caption, type);
}

void SetSystemBoxHook(SystemBoxHook hook) { BoxHook = hook; }

void SetErrorBeepHook(ErrorBeepHook hook) { BeepHook = hook; }

void ErrorBeep() {
    if (BeepHook != nullptr)
        BeepHook();
    else
        MessageBeep(MB_ICONHAND);
}

int ReplyToButton(const char* reply, UINT type) {
    switch (type % 10) {
    case 4:
    case 6:
        if (SameNoCase(reply, "Y") || SameNoCase(reply, "YES"))
            return IDYES;
        if (SameNoCase(reply, "N") || SameNoCase(reply, "NO"))
            return IDNO;
        // Any other reply, an empty one included, is Cancel.
        return IDCANCEL;
    case 5:
        if (SameNoCase(reply, "R") || SameNoCase(reply, "RETRY"))
            return IDRETRY;
        return IDCANCEL;
    case 1:
        if (type != 0x20031) {
            if (SameNoCase(reply, "O") || SameNoCase(reply, "OK"))
                return IDOK;
            return IDCANCEL;
        }
        break;
    default:
        break;
    }
    // Here the reply is a button id in decimal, so "6" is IDYES. A reply that does not begin with
    // a number gives 0, which is no button's id.
    return std::atoi(reply);
}

int HostMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (ReplyCallback == nullptr)
        return SystemMessageBox(owner, text, caption, type);
    // The callback gets a writable copy, never the caller's text. Its reply may point into that
    // copy, which therefore has to live until ReplyToButton has read it.
    std::string copy(text);
    copy.resize(copy.size() + ReplyRoom, '\0');
    const BoxUp up;
    const char* reply = ReplyCallback(copy.data(), type);
    // No reply means OK whatever buttons were asked for; a Yes/No caller such as NoticeHelpOffer
    // then sees something other than IDYES.
    if (reply == nullptr)
        return IDOK;
    return ReplyToButton(reply, type);
}

void SetHostCallbacks(HostLineCallback line, HostReplyCallback reply) {
    // Null leaves the present callback in place, so either can be set alone. Unlike the hooks
    // above, a callback cannot be removed again by passing null.
    if (line != nullptr)
        LineCallback = line;
    if (reply != nullptr)
        ReplyCallback = reply;
}

int HostPrintLine(const char* line) {
    // The host gets the line without a newline, and 1 tells the caller that it took it; 0 means
    // standard output.
    if (LineCallback != nullptr) {
        LineCallback(line);
        return 1;
    }
    // One write a line: the runtime writes an unbuffered stream (standard
    // output on a pipe or a device) a character at a time from fputs, and
    // under Wine every write is a call into the system.
    std::string text = line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

void SetConsoleKeySource(ConsoleKeySource source) { KeySource = source; }

namespace {
// The next key, or -1 at the end of input: a key source says so itself, and
// a process whose standard input is no console has no keys at all.
int ConsoleKeyNext() {
    if (KeySource != nullptr)
        return KeySource();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    // GetConsoleMode serves as the test for a console: it fails on a pipe or a file, where _getch
    // would still wait for the keyboard.
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return -1;
    return _getch();
}
} // namespace

int ConsoleReply(char* reply, UINT type) {
    constexpr int ReplySize = 100;
    // Types 4 and 5 keep a button id as text: Y stores "6" (IDYES), N "7" (IDNO), R "4" (IDRETRY),
    // and a later key replaces it until Enter. Other types gather the characters typed. The
    // clearing matters to both, since an empty first character is how the end of input knows that
    // no answer was given.
    std::memset(reply, 0, ReplySize);
    int stored = 0;
    // At most 99 keys, so that the reply always keeps its terminator.
    while (stored < ReplySize - 1) {
        const int key = ConsoleKeyNext();
        if (key < 0) {
            // The end of input ends a reply already given as Enter would;
            // with none, it is Cancel.
            if (reply[0] != '\0')
                return 10;
            if (type == 5)
                std::strcpy(reply, "2");
            return 27;
        }
        if (key == '\r' || key == '\n') {
            // For types 4 and 5 stored stays 0, and a terminator written there would wipe out the
            // answer.
            if (stored > 0)
                reply[stored] = '\0';
            return 10;
        }
        // Tested before any character is stored, so C cancels for every type and cannot be part of
        // a typed reply.
        if (key == 'C' || key == 'c') {
            if (type == 5)
                std::strcpy(reply, "2");
            else
                reply[0] = '\0';
            return 27;
        }
        const int upper = key >= 'a' && key <= 'z' ? key - 32 : key;
        if (type == 4 && upper == 'Y') {
            std::strcpy(reply, "6");
            continue;
        }
        if (type == 4 && upper == 'N') {
            std::strcpy(reply, "7");
            continue;
        }
        if (type == 5 && upper == 'R') {
            std::strcpy(reply, "4");
            continue;
        }
        if (upper == 'Y' || upper == 'N' || upper == 'R') {
            HostPrintLine("Invalid key");
            continue;
        }
        if (type == 4) {
            HostPrintLine("Valid values: Y (Yes) or N (No)");
        } else if (type == 5) {
            // A zero is not stored, as it would end the reply early.
            HostPrintLine("Valid values: R (Retry) or C (Cancel)");
        } else if (key != 0) {
            reply[stored++] = static_cast<char>(key);
        }
    }
    return 0;
}

void LoadMessageText(unsigned n, char* buffer, int size) {
    if (size <= 0)
        return;
    // Numbers outside this range are not looked up and get the fallback text.
    if (n >= 1 && n <= 9999) {
        const int got =
            LoadResourceText(TheHandles.hStringInstance, UserMessageBase + n, buffer, size);
        if (got > 0)
            return;
    }
    // The fallback shrinks with the buffer, down to a bare terminator in a single byte, so the
    // caller always gets a terminated string.
    if (size >= 50)
        std::snprintf(buffer, size, "M%05u !!!Message not found!!!", n);
    else if (size >= 10)
        std::snprintf(buffer, size, "M%05u !!!", n);
    else if (size >= 2)
        std::strcpy(buffer, "!");
    else
        buffer[0] = '\0';
}

// The cap of 1000 equals the message buffer in ShowComposed less its terminator, so it cuts
// nothing here.
int ShowMessage(HWND owner, unsigned n, UINT type) { return ShowComposed(owner, n, "", 1000, type); }

int ShowMessageText(HWND owner, unsigned n, const char* inserted, UINT type) {
    std::string head(inserted != nullptr ? inserted : "");
    // This cuts the raw text. Escapes can then make it up to four times as long, and the line
    // limits of BoxInsertText bound the result.
    if (head.size() > 1000)
        head.resize(1000);
    head = BoxInsertText(head);
    head += '\r';
    return ShowComposed(owner, n, head, 1500, type);
}

int ShowMessageNumber(HWND owner, unsigned n, int64_t number, UINT type) {
    std::string head = std::to_string(static_cast<long long>(number));
    head += '\r';
    return ShowComposed(owner, n, head, 1500, type);
}

std::string SystemErrorText(DWORD error) {
    char* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer. Inserts are
    // ignored because no arguments are passed, so markers such as %1 stay in the text.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer),
        0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr)
        text.assign(buffer, length);
    else
        text = "System error " + std::to_string(error) + "\r\n";
    // The buffer is ours to free, which is possible only now that the text has been copied.
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}

int ShowMessageSystemError(HWND owner, unsigned n, const char* path, UINT type) {
    // Read first, since the work below may itself change the last error.
    const DWORD error = GetLastError();
    std::string head(path != nullptr ? path : "");
    if (head.size() > 260)
        head.resize(260);
    head = BoxInsertText(head);
    head += '\r';
    AppendBounded(head, SystemErrorText(error).c_str(), 992);
    // A head that has used up the 992 characters leaves no room for the catalogue text, so it
    // needs no break before it.
    if (head.size() < 992)
        head += '\r';
    return ShowComposed(owner, n, head, 992, type);
}

int ShowSystemMessage(HWND owner, const char* extraLine) {
    std::string text = SystemErrorText(GetLastError());
    if (text.size() > 1000)
        text.resize(1000);
    if (extraLine != nullptr) {
        text += '\r';
        // A system text at its full 1000 and the break make 1001, which leaves 99 characters for
        // the extra line.
        AppendBounded(text, BoxInsertText(extraLine).c_str(), 1100);
    }
    return HostMessageBox(owner, text.c_str(),
                          "The program received this message from the system, please take note",
                          MB_OK | MB_ICONWARNING);
}

int BuildEngineMessageLine(unsigned n, char* line, int width) {
    // Blanks first, so that a short message leaves a padded line; callers cut the padding off.
    std::memset(line, ' ', width);
    char resource[512];
    // Number 0 of the block holds only a note on its range, and numbers past
    // the block are another catalogue's: neither is an engine message.
    const bool inBlock = n >= 1 && n < VqErrorBase - EngineMessageBase;
    const int got = inBlock ? LoadResourceText(TheHandles.hStringInstance, EngineMessageBase + n,
                                               resource, sizeof resource)
                            : 0;
    char composed[600];
    int length;
    if (got > 0) {
        // The resource begins with its severity letter and one separator, and the number goes in
        // between: "W Disk full" as number 7 becomes "W 007 Disk full".
        length = std::snprintf(composed, sizeof composed, "%c %03u %s", resource[0], n,
                               got > 2 ? resource + 2 : "");
    } else {
        length = std::snprintf(composed, sizeof composed, "P %03u   Unknown error", n);
    }
    if (length > width)
        length = width;
    std::memcpy(line, composed, length);
    // The line is filled either way; -1 says that it holds the unknown-error text.
    return got > 0 ? 0 : -1;
}

int ShowEngineMessageDetail(HWND owner, unsigned n, const char* detail, int detailLength) {
    std::string text;
    // The detail needs no terminator: reading stops at a zero byte, at detailLength or at 1024,
    // whichever comes first.
    if (detail != nullptr && detailLength > 0)
        text.assign(detail, strnlen(detail, detailLength > 1024 ? 1024 : detailLength));
    TrimRightInPlace(text);
    text = BoxInsertText(text);
    if (!text.empty())
        text += "\r\n";
    text += EngineLineFromNumber(n);
    return SystemMessageBox(owner, text.c_str(), "TAVIR error", MB_OK | MB_ICONWARNING);
}

int ShowEngineMessage(HWND owner, unsigned n) {
    char line[EngineLineWidth];
    BuildEngineMessageLine(n, line, EngineLineWidth);
    std::string text(line, EngineLineWidth);
    TrimRightInPlace(text);
    return SystemMessageBox(owner, text.c_str(), "TAVIR error", MB_OK | MB_ICONWARNING);
}

namespace {
// The tag letters of a statement code: the letters of the table whose
// entry equals the code.
std::string StatementTag(const GlobalRecord* global, int code) {
    // The code's range picks the table and the prefix. All 26 entries are compared, so letters
    // that share a code all appear: 205 at entries 0 and 3 of ControlLineCodes gives "C AD ". A
    // code below 1 gives an empty tag.
    const short* table;
    std::string tag;
    if (code >= 301) {
        table = global->KLineCodes;
        tag = "K ";
    } else if (code >= 201) {
        table = global->ControlLineCodes;
        tag = "C ";
    } else if (code >= 1) {
        table = global->LineStartCodes;
    } else {
        return tag;
    }
    for (int i = 0; i < 26; ++i)
        if (table[i] == code)
            tag += static_cast<char>('A' + i);
    tag += ' ';
    return tag;
}
} // namespace

int DataErrorBox(GlobalRecord* global, unsigned n, const char* line, int lineLength,
                 int statementCode) {
    // Stands where the severity letter was taken off, so number 12 begins "Q012".
    std::string text = "Q";
    text += EngineLineFromNumber(n);
    text += "\r\n";
    text += StatementTag(global, statementCode);
    if (line != nullptr && lineLength > 0)
        text += BoxInsertText(std::string(line, strnlen(line, lineLength > 78 ? 78 : lineLength)));
    return SystemMessageBox(global->hwndMain, text.c_str(), "TAVIR",
                            MB_OKCANCEL | MB_ICONWARNING);
}

UINT OpenFailureBoxType(const char* path) {
    const DWORD error = GetLastError();
    bool lasting = path == nullptr || path[0] == '\0';
    switch (error) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        lasting = true;
        break;
    default:
        break;
    }
    // The box that follows reports this same error.
    SetLastError(error);
    return lasting ? MB_OK | MB_ICONWARNING : MB_RETRYCANCEL | MB_ICONWARNING;
}

// On 0 the open handle is the caller's to close; on -1 it is left as INVALID_HANDLE_VALUE.
int OpenForReading(HWND owner, const char* path, HANDLE* handle) {
    for (;;) {
        *handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (*handle != INVALID_HANDLE_VALUE)
            return 0;
        // The box type is worked out before the box function is entered. That works because
        // OpenFailureBoxType puts the last error back for ShowMessageSystemError to read.
        if (ShowMessageSystemError(owner, MsgFileOpenFailed, path, OpenFailureBoxType(path)) !=
            IDRETRY)
            return -1;
    }
}

void NoticeHelpOffer(HWND window, int topic) {
    const char* helpFile = TheState->HelpFilePath;
    if (topic < 1) {
        HelpShow(window, helpFile, HelpDisplayToc, 0);
        return;
    }
    // Higher topics open without a question, and this bound keeps the index below inside
    // HelpTopicDeclined.
    if (topic > 13) {
        HelpShow(window, helpFile, HelpDisplayContext, topic);
        return;
    }
    if (HelpTopicDeclined[topic])
        return;
    const int answer = HostMessageBox(window,
                                      "There is some important information concerning the action "
                                      "you have just requested.  Would you like to see it ?",
                                      "TAVIR notice", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
    if (answer == IDYES) {
        HelpShow(window, helpFile, HelpDisplayContext, topic);
        HelpShow(window, helpFile, 515, 28);
    } else {
        // Any answer but Yes silences the topic from now on; after a Yes it is offered again next
        // time.
        HelpTopicDeclined[topic] = true;
    }
}
