// RunLog: the one writer of run log lines, with the trimming of the
// on-screen list, and the status texts of the run window.
#include "vq/host/RunLog.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"

namespace {
// Lines added through the RunLog calls all meet in AddLine, which builds each one twice: with a
// file prefix and CR LF for the open log file, then with a list prefix for the window list or the
// host's output. Callers with narrow text pass through RunLogLine, which widens it first.
// RunLogReset belongs before the first line of a run, because it measures visibleLogLines and sets
// the counts and the pending notice that AddLine and TrimList rely on. ShowRunStatus sets a status
// window and may log the same text.
constexpr int TextRoom = 2999;

const wchar_t* const FilePrefix[4] = {L"  ", L"  ", L">>", L"= "};
// TrimList finds the lines of a type by these prefixes, so no entry may be the beginning of
// another. Information and detail differ here although they look alike in the file.
const wchar_t* const ListPrefix[4] = {L"..\t", L" \t", L">>\t", L"=\t"};

// Trimming: the list is trimmed once it holds more than ListLimit items.
constexpr int ListLimit = 2500;
// The four thresholds add up to 2500, the value of ListLimit, so weigh a change on one side
// against the other.
struct TrimRule {
    int Threshold;   // trim the type when its count is above this
    int Searches;    // at most this many searches
    int KeepMatches; // the first matches stay in the list
};
// In the order the types are trimmed: information, detail, error, stamp.
constexpr TrimRule TrimRules[4] = {{500, 250, 0}, {500, 250, 0}, {1000, 500, 201}, {500, 250, 0}};

// Types index arrays of four entries, so a type out of range, such as -1 or 7, is logged as
// information.
int ClampType(int type) {
    return type < 0 || type > 3 ? 0 : type;
}

// Leaves the list hidden; AddLine shows it again once the scroll position is set.
void TrimList(vqvars* vq) {
    HWND list = vq->logList;
    ShowWindow(list, SW_HIDE);
    // The notice goes in once per reset, at the top. It begins with four '>' and no tab after the
    // second, so the search for error lines does not match and delete it.
    if (vq->seeLogPending == 1) {
        vq->seeLogPending = 0;
        SendMessageW(list, LB_INSERTSTRING, 0,
                     reinterpret_cast<LPARAM>(L">>>> see log file for complete listing"));
    }
    for (int type = 0; type < 4; ++type) {
        const TrimRule& rule = TrimRules[type];
        if (vq->logLineCounts[type] <= rule.Threshold)
            continue;
        // LB_FINDSTRING begins after the given item and wraps round, so item 0 is looked at last.
        LRESULT start = 0;
        for (int search = 0; search < rule.Searches; ++search) {
            const LRESULT found = SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(start),
                                               reinterpret_cast<LPARAM>(ListPrefix[type]));
            if (found == LB_ERR)
                break;
            start = found;
            // Stepping past a kept line leaves start on it, so the next search moves on. For
            // errors 201 of at most 500 searches keep their line, which leaves at most 299
            // deletions.
            if (search < rule.KeepMatches)
                continue;
            SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(found), 0);
            // The count follows the list: 600 information lines lose 250, and the remaining 350
            // are below the threshold at the next trim.
            --vq->logLineCounts[type];
            // The next search starts after the item before the deleted one,
            // so the oldest lines go, not every other one.
            start = found - 1;
        }
    }
}

// Returns the result of the file write, or 0 without one; in a background run the host's print
// result takes its place.
int AddLine(vqvars* vq, int type, const wchar_t* text, bool toFile) {
    if (vq == nullptr)
        return 0;
    type = ClampType(type);
    int result = 0;
    const size_t textLength = wcsnlen(text, TextRoom);
    if (toFile && vq->logFile != INVALID_HANDLE_VALUE && vq->logFile != nullptr) {
        std::wstring line(FilePrefix[type]);
        line.append(text, textLength);
        line += L"\r\n";
        result = EngineWriteText(vq, vq->logFile, vq->logPath, TextUtf16, TextUtf8, line.c_str(),
                                 static_cast<int>(line.size()));
        // Only error lines force a flush, so the cost is not paid for ordinary lines.
        if (vq->flushLogOnError > 0 && type == LogError)
            FileFlush(vq->logFile);
    }
    // Other run modes have neither list nor host output, so their lines are not counted either.
    if (vq->runMode != RunModeInteractive && vq->runMode != RunModeBackground)
        return result;

    std::wstring line(ListPrefix[type]);
    line.append(text, textLength);
    ++vq->logLineCounts[type];

    if (vq->runMode == RunModeBackground) {
        std::string narrow = WideToAnsi(line.c_str(), static_cast<int>(line.size()));
        // The limit counts bytes after the conversion, which can be more than the characters of
        // the wide line.
        if (narrow.size() > 3009)
            narrow.resize(3009);
        return HostPrintLine(narrow.c_str());
    }

    HWND list = vq->logList;
    // Count and top item are read before the line is added, since adding and trimming change both.
    const LRESULT before = SendMessageW(list, LB_GETCOUNT, 0, 0);
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    const int itemsBefore = before == LB_ERR ? 0 : static_cast<int>(before);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    int itemsAfter = itemsBefore;
    const bool trim = itemsBefore > ListLimit;
    if (trim) {
        TrimList(vq);
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        itemsAfter = count == LB_ERR ? 0 : static_cast<int>(count);
    }
    // A list showing its end follows the new line; one the user scrolled up
    // stays where it is.
    if (top != LB_ERR && top >= itemsBefore - vq->visibleLogLines) {
        // With 100 items before, 20 visible rows and no trim, first is 81, so rows 81 to 100 end
        // with the new line.
        int first = itemsAfter - vq->visibleLogLines + 1;
        if (first < 0)
            first = 0;
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(first), 0);
    }
    if (trim)
        ShowWindow(list, SW_SHOWNA);
    return result;
}
} // namespace

int RunLogReset(vqvars* vq) {
    if (vq == nullptr)
        return 0;
    int result = 0;
    if (vq->runMode == RunModeBackground) {
        result = HostPrintLine("\t(background run)");
    } else {
        HWND list = vq->logList;
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        // This first item is not in logLineCounts, and its leading tab matches no list prefix, so
        // trimming leaves it alone.
        SendMessageW(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(vq->runMode != 0 ? L"\t{top}" : L"\t{background}"));
        RECT client{};
        GetClientRect(list, &client);
        const LRESULT itemHeight = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        // A client area 400 high with items of 16 gives 25 rows; an unusable height falls back to
        // 3 and avoids a division by zero.
        vq->visibleLogLines = itemHeight > 0 && itemHeight != LB_ERR
                                  ? static_cast<int>((client.bottom - client.top) / itemHeight)
                                  : 3;
    }
    vq->seeLogPending = 1;
    for (int& count : vq->logLineCounts)
        count = 0;
    return result;
}

int RunLogAdd(vqvars* vq, int type, const wchar_t* text) {
    return AddLine(vq, type, text, true);
}

// Reporting a failed log file write through RunLogAdd would try the same file again; this way in
// leaves the file out.
int RunLogAddNotToFile(vqvars* vq, int type, const wchar_t* text) {
    return AddLine(vq, type, text, false);
}

int RunLogLine(vqvars* vq, int type, const char* text) {
    if (vq == nullptr)
        return 0;
    wchar_t wide[TextRoom + 1];
    EngineTextToWide(vq, text != nullptr ? text : "", wide, TextRoom + 1);
    return RunLogAdd(vq, type, wide);
}

int RunLogNumber(vqvars* vq, int type, const char* label, long value) {
    if (vq == nullptr)
        return 0;
    char line[1040];
    std::snprintf(line, sizeof line, "%s %ld", label, value);
    return RunLogLine(vq, type, line);
}

// Prints six decimals, so 2.5 is logged as 2.500000.
int RunLogReal(vqvars* vq, int type, const char* label, double value) {
    if (vq == nullptr)
        return 0;
    char line[1040];
    std::snprintf(line, sizeof line, "%s %lf", label, value);
    return RunLogLine(vq, type, line);
}

int RunLogStamp(vqvars* vq) {
    if (vq == nullptr)
        return 0;
    // An empty detail line sets the stamp apart from what precedes it.
    RunLogAdd(vq, LogDetail, L"");
    wchar_t date[41] = L"";
    wchar_t time[41] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 40);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, time, 40);
    std::wstring line = L"----- ";
    line += date;
    line += L' ';
    line += time;
    return RunLogAdd(vq, LogStamp, line.c_str());
}

namespace {
HWND StatusWindow(const vqvars* vq, int window) {
    if (vq->runMode == RunModeBackground)
        return nullptr;
    return window == 0   ? vq->statusWindow0
           : window == 1 ? vq->statusWindow1
           : window == 2 ? vq->statusWindow2
                         : nullptr;
}
} // namespace

// The condition mirrors ShowRunStatus and must change with it, or callers would skip texts that
// are wanted.
bool RunStatusShown(const vqvars* vq, int window) {
    return vq != nullptr &&
           (StatusWindow(vq, window) != nullptr || (vq->flushLogOnError > 0 && window != 0));
}

int ShowRunStatus(vqvars* vq, int window, const char* text) {
    if (vq == nullptr)
        return 0;
    {
        HWND target = StatusWindow(vq, window);
        // A null text clears the window, but is not logged below.
        if (target != nullptr) {
            wchar_t wide[TextRoom + 1] = L"";
            if (text != nullptr)
                EngineTextToWide(vq, text, wide, TextRoom + 1);
            SetWindowTextW(target, wide);
        }
    }
    if (vq->flushLogOnError > 0 && window != 0 && text != nullptr)
        return RunLogLine(vq, LogInformation, text);
    return 0;
}
