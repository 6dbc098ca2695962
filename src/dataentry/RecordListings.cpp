/*
 * Turns the answers of records and the serials on file into text for the operator. The listing
 * functions gather their whole text in one string and pass it to WriteViewFile, which writes it to
 * a new view file and opens that for viewing; the rest fill list boxes or give single response
 * texts. Listings of several records work through the window's own current record and values
 * buffer: each record is made current, read, decoded and evaluated before its lines are built, so
 * the values held in memory are overwritten on the way. Hidden numbers and the sample key are
 * masked while the lines are made, before text reaches a file or a list.
 */
#include "dataentry/RecordListings.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "core/UserProgram.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataFiles.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterLines.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"
#include "view/ViewFiles.h"

namespace {
// Compares only as many characters as start has, so "zzzsr0" starts with "ZZZSR", and a name
// shorter than start does not match.
bool StartsWithNoCase(const char* text, const char* start) {
    return _strnicmp(text, start, std::strlen(start)) == 0;
}

// System entries that listings outside view and update modes still show.
constexpr const char* ListedSystemEntries[] = {"ZZZSR",  "ZZZLR",  "ZZZSTR", "ZZZSTD", "ZZZLQN",
                                               "ZZZUNF", "ZZZUSA", "ZZZADT", "ZZZATM", "ZZZDEL",
                                               "ZZZPRI", "ZZZCOM", "ZZZDET"};

// An entry is recognised by its index in the entry table, not by its name, so callers must pass
// the table index.
bool IsTelnum(const DataWindowRecord* record, int index) {
    for (int slot : record->Sys.Telnum)
        if (slot == index)
            return true;
    return false;
}

// What may not be shown of an entry's value: the key of an enciphered
// sample file always, a telephone number while numbers are hidden.
bool ValueHidden(const DataWindowRecord* record, int index) {
    // The index >= 0 test keeps a negative EncipherKey from matching an entry.
    if (index == record->Sys.EncipherKey && index >= 0)
        return true;
    // The project's setting or the window's own (a sample that hides them).
    return (TheState->Control.HiddenNumbers || record->SampleHideNumbers) &&
           IsTelnum(record, index);
}

// A response text led by its code, as the questionnaire gives them.
std::string CodedResponseText(HWND owner, const EntryRecord& entry, int code) {
    EntryHeader header{};
    char text[1024] = "";
    // A negative result of the lookup leaves text empty; the caller then still gets one value, an
    // empty one.
    if (EntryGetByIndex(entry.DirectoryIndex, &header) >= 0)
        EntryResponseText(owner, &header, code, 1, text, sizeof text);
    return text;
}

// The value of an entry as the record listing writes it: one text per
// line (a multi-coded answer gives a line per code).
std::vector<std::string> ListingValues(HWND owner, DataWindowRecord* record,
                                       const EntryRecord& entry) {
    std::vector<std::string> values;
    // A multi-coded entry with no code chosen and a type without a case give no values at all;
    // each other type gives exactly one. RecordListingText relies on this, as it writes one line
    // per value.
    switch (entry.ValueType) {
    case TypeSingle: {
        values.push_back(CodedResponseText(owner, entry, ValueCode(record, entry)));
        break;
    }
    case TypeMulti:
        for (int code = 1; code <= entry.ResponsesOrWidth; ++code)
            if (ValueCodeChosen(record, entry, code))
                values.push_back(CodedResponseText(owner, entry, code));
        break;
    case TypeReal: {
        const double value = ValueReal(record, entry);
        // "U" is what the listing shows for a missing number; it stays unless there is a real
        // value to convert. Integers, dates and times use the same mark.
        char text[NumberTextSize] = "U";
        if (value != MissingReal)
            DoubleToText(value, text);
        values.emplace_back(text);
        break;
    }
    case TypeInteger: {
        const int64_t value = ValueInteger(record, entry);
        values.push_back(value == EmptyValue64 ? "U" : std::to_string(value));
        break;
    }
    case TypeText:
        values.emplace_back(ValueText(record, entry));
        break;
    case TypeVerbatim: {
        // The static buffer is shared by all calls, so its text is copied into values before
        // another verbatim answer can overwrite it.
        static char text[5002];
        EntryVerbatimText(owner, record, &entry, text);
        values.emplace_back(text);
        break;
    }
    case TypeDate:
    case TypeTime: {
        const int32_t value = Value32(record, entry);
        // The empty marker is tested first, so the date and time formatters are not handed it as
        // if it were a value.
        values.push_back(value == EmptyValue32         ? "U"
                         : entry.ValueType == TypeDate ? AnswerDateText(value)
                                                       : AnswerTimeText(value));
        break;
    }
    default:
        break;
    }
    return values;
}

// Pads on the right only: "Q1" at width 9 gets seven blanks, while a name of the full width or
// longer comes back unchanged and is not cut.
std::string PaddedName(const char* name, int width) {
    std::string text(name);
    if (static_cast<int>(text.size()) < width)
        text.append(static_cast<size_t>(width - static_cast<int>(text.size())), ' ');
    return text;
}

// Writes the text to a new view file of the project folder and shows it;
// a short write is reported (message 114) and the file deleted.
int WriteViewFile(HWND window, const std::string& text, bool showAfterFailure) {
    char path[PathBufferSize] = "";
    HANDLE file = ViewFileCreate(window, TheGlobal->ProjectFolder, 1, path);
    if (!FileHandleOpen(file))
        return -1;
    FileStatus status = FileWriteAll(file, text.data(), static_cast<DWORD>(text.size()));
    // The flush runs only after a good write, so status keeps the first failure and success means
    // that both steps worked.
    if (status.Ok())
        status = FileFlush(file);
    // Closed before the file is deleted or opened by the view program, as both work by path and
    // our own open handle could stand in the way.
    FileClose(&file);
    if (!status.Ok()) {
        ShowMessageText(window, MsgFileNotWritten, path, MB_OK | MB_ICONWARNING);
        // With showAfterFailure the part that was written is kept and shown after the message, yet
        // the result is still -1. ListRecords asks for this; the two serial listings do not.
        if (!showAfterFailure) {
            DeleteFileA(path);
            return -1;
        }
    }
    ShowDataFile(window, path);
    return status.Ok() ? 0 : -1;
}
} // namespace

void ShowDataFile(HWND window, const char* path) {
    OpenInUserProgram(window, TheGlobal->hInstance, 0, TheGlobal->ProgramFolder,
                      TheState->HelpFilePath, PrintStyleFolderSetting, TheGlobal->ProjectFolder,
                      TheState->Programs.EditProgram, TheState->Programs.ViewProgram, path,
                      &SpreadsheetHintFlag);
}

std::string ResponseCodeText(HWND owner, DataWindowRecord* record, const EntryRecord& entry,
                             int code) {
    // Codes count from 1 and the Responses vector from 0: with five responses, code 5 reads
    // element 4, and codes 0 and 6 both give an empty text.
    if (code < 1 || (entry.ValueType != TypeSingle && entry.ValueType != TypeMulti))
        return std::string();
    const EntryDefinition& definition = EngineDefinition(owner, record, entry);
    if (code > static_cast<int>(definition.Responses.size()))
        return std::string();
    return definition.Responses[static_cast<size_t>(code - 1)].Text;
}

// Start and End are file positions counted from 0, both included, so a record filling the first
// 100 bytes is listed as bytes 0 to 99.
std::string SerialIndexListing(const std::vector<SerialElement>& onFile) {
    std::string text = Format("Records on file %d\r\n\r\n", static_cast<int>(onFile.size()));
    for (const SerialElement& element : onFile)
        text += Format("Serial %" PRId64 " at bytes %d to %d\r\n", element.Serial, element.Start,
                       element.End);
    return text;
}

// Compares each serial only with the one before it, so the list must be in ascending order.
// Serials 1, 2, 4, 8 give "Missing serial 3" (4 is 2 + 2) and "Missing serial 5 through 7" (8 is
// above 4 + 2). A repeated serial adds no line, and numbers below the lowest serial are not
// reported as missing.
std::string SerialGapsListing(const std::vector<SerialElement>& onFile) {
    std::string text = Format("Records on file %d\r\n\r\n", static_cast<int>(onFile.size()));
    // Leaves before onFile[0] is read; an empty file has no lowest or highest serial.
    if (onFile.empty())
        return text;
    int64_t previous = onFile[0].Serial;
    text += Format("Lowest serial %" PRId64 "\r\n\r\n", previous);
    for (size_t i = 1; i < onFile.size(); ++i) {
        const int64_t serial = onFile[i].Serial;
        if (serial == previous + 2)
            text += Format("Missing serial %" PRId64 "\r\n", previous + 1);
        else if (serial > previous + 2)
            text += Format("Missing serial %" PRId64 " through %" PRId64 "\r\n", previous + 1,
                           serial - 1);
        previous = serial;
    }
    text += Format("\r\nHighest serial %" PRId64, previous);
    return text;
}

int RecordsOnFile(HWND window, DataWindowRecord* record, std::vector<SerialElement>* onFile) {
    // The caller's vector is replaced, not added to.
    onFile->clear();
    if (Telephone().SerialScanRead != nullptr)
        return Telephone().SerialScanRead(window, record, onFile);
    // Without the scan (an edition built without it) the index is all
    // there is to go by.
    BlockLock<SerialElement> elements(record->hglbSerialMain);
    // The block is indexed only while its lock holds; elements is tested together with the count.
    for (int i = 0; i < record->SerialCount && elements; ++i)
        onFile->push_back(elements[static_cast<size_t>(i)]);
    return 0;
}

std::string RecordListingText(HWND owner, DataWindowRecord* record) {
    std::string text = Format("\r\nSerial number %" PRId64 "\r\n", record->CurrentRecord.Serial);
    // In other modes the entries whose names start with ZZZ are left out, apart from those in
    // ListedSystemEntries.
    const bool systemShown = record->Mode == ModeView || record->Mode == ModeUpdate;
    bool any = false;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.Kind != RecordKindGridElement && entry.Kind != RecordKindQuestion)
            continue;
        if (entry.ValueType == TypeDisplay || IsEntryEmpty(owner, record, &entry))
            continue;
        if (!systemShown && StartsWithNoCase(entry.Name, "ZZZ")) {
            // The table holds name starts, so "ZZZSR" also lets ZZZSR0 and its like through.
            bool listed = false;
            for (const char* name : ListedSystemEntries)
                listed = listed || StartsWithNoCase(entry.Name, name);
            if (!listed)
                continue;
        }
        // Coded answers start in column 10, others in column 15. The nine blanks of a continuation
        // line below match the coded width, since only multi-coded entries give more than one
        // value: "Q1" with two codes gives "Q1" and seven blanks before the first text, then nine
        // blanks before the second.
        const bool coded = entry.ValueType == TypeSingle || entry.ValueType == TypeMulti;
        const std::string name = PaddedName(entry.Name, coded ? 9 : 14);
        std::vector<std::string> values = ValueHidden(record, i)
                                              ? std::vector<std::string>{"NOT SHOWN"}
                                              : ListingValues(owner, record, entry);
        for (size_t v = 0; v < values.size(); ++v)
            text += (v == 0 ? name : std::string(9, ' ')) + values[v] + "\r\n";
        // Set once an entry has passed the filters, even if it gave no lines, so the "no data"
        // line means that no entry qualified.
        any = true;
    }
    if (!any)
        text += "{no data for this serial}\r\n";
    return text;
}

int ListSerialIndex(HWND window, DataWindowRecord* record) {
    std::vector<SerialElement> onFile;
    if (RecordsOnFile(window, record, &onFile) != 0)
        return -1;
    // The false means that an incomplete listing is deleted instead of shown; a listing cut short
    // could pass for the whole file.
    return WriteViewFile(window, SerialIndexListing(onFile), false);
}

int ListSerialGaps(HWND window, DataWindowRecord* record) {
    std::vector<SerialElement> onFile;
    if (RecordsOnFile(window, record, &onFile) != 0)
        return -1;
    return WriteViewFile(window, SerialGapsListing(onFile), false);
}

namespace {
// The record of the current element read and its lines added to the text:
// false when it could not be read (the read has reported it).
bool ListCurrentRecord(HWND window, DataWindowRecord* record, std::string* text) {
    // The order matters. DecodeRecord leaves clearing the values to its caller, the image may be
    // decoded only after a good read, and the listing text is built last, from values already
    // decoded and evaluated over the whole walk. The caller must have set CurrentRecord to the
    // record wanted.
    ClearRecordValues(window, record);
    if (ReadRecord(window, record, FileKindMain) != 0)
        return false;
    DecodeRecord(window, record);
    NameListCopy(window, record);
    EvaluateEntryRange(window, record, 0, record->WalkCount, 0);
    *text += RecordListingText(window, record);
    return true;
}
} // namespace

int ListRecords(HWND window, DataWindowRecord* record, int which) {
    // Nothing is read here: the values are listed as they stand in memory, including answers not
    // yet saved.
    if (which == 0)
        return WriteViewFile(window, RecordListingText(window, record), true);
    std::string text;
    if (which != 1) {
        // Every record on file, also those this window has not indexed; the
        // window's current record is made current again afterwards.
        std::vector<SerialElement> onFile;
        if (RecordsOnFile(window, record, &onFile) != 0)
            return -1;
        // ListCurrentRecord works through CurrentRecord, so the window's own element is copied
        // first and put back after the loop.
        const SerialElement kept = record->CurrentRecord;
        const int keptElement = record->CurrentElement;
        for (const SerialElement& element : onFile) {
            record->CurrentRecord = element;
            // LockDataRecord takes Locked 1 to mean that this window already holds the lock, so
            // the copy must start at 0 whatever the scan delivered.
            record->CurrentRecord.Locked = 0;
            // A failed read ends the pass, but the records gathered so far are still written and
            // shown.
            if (!ListCurrentRecord(window, record, &text))
                break;
        }
        record->CurrentRecord = kept;
        record->CurrentElement = keptElement;
        // The buffer still holds the last record listed. The kept record is read back only if it
        // is in the main file, has a place there (End above 0) and is not marked locked; otherwise
        // the values stay cleared.
        ClearRecordValues(window, record);
        if (kept.FileKind == FileKindMain && kept.End > 0 && kept.Locked == 0 &&
            ReadRecord(window, record, FileKindMain) == 0) {
            DecodeRecord(window, record);
            NameListCopy(window, record);
            EvaluateEntryRange(window, record, 0, record->WalkCount, 0);
        }
        return WriteViewFile(window, text, true);
    }
    // This pass goes by the window's own index and takes only elements flagged OnList. It does not
    // put the former record back: the window stays on the one selected last.
    for (int i = 0; i < record->SerialCount; ++i) {
        if (SerialSelectMain(record, i) != 0)
            break;
        if (!record->CurrentRecord.OnList)
            continue;
        if (!ListCurrentRecord(window, record, &text)) {
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            // A record that could not be read is taken off the list. The flag is tested again in
            // the index itself, so ListCount goes down only when a flag is really cleared and the
            // two stay in step.
            if (elements && elements[static_cast<size_t>(i)].OnList) {
                elements[static_cast<size_t>(i)].OnList = 0;
                --record->ListCount;
            }
            break;
        }
    }
    return WriteViewFile(window, text, true);
}

std::vector<std::wstring> RetrievedSerialLines(HWND owner, DataWindowRecord* record,
                                               int* selected) {
    std::vector<std::wstring> lines;
    auto wide = [](const std::string& text) { return AnsiToWide(text.data(), text.size()); };
    *selected = 0;
    // Makes the first answered telephone number the selected line; later ones do not move it.
    bool telnumSeen = false;
    // The project's setting or the window's own (a sample that hides them).
    const bool numbersHidden = TheState->Control.HiddenNumbers || record->SampleHideNumbers;
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.Kind != RecordKindGridElement && entry.Kind != RecordKindQuestion)
            continue;
        if (entry.ValueType < 1 || entry.ValueType > 9 || entry.ValueType == TypeDisplay)
            continue;
        if (StartsWithNoCase(entry.Name, "ZZZ") || IsEntryEmpty(owner, record, &entry))
            continue;
        const std::wstring lead = wide(entry.Name) + L" \t";
        if (IsTelnum(record, i) && !telnumSeen) {
            // Taken before the entry's line is added, so the present size is the position that
            // line will get: with three lines so far, selected becomes 3.
            telnumSeen = true;
            *selected = static_cast<int>(lines.size());
        }
        // The key is tested before telephone numbers, so it stays masked even when numbers may be
        // shown. An empty key shows a blank value, which tells the operator that there is nothing
        // to hide.
        if (i == record->Sys.EncipherKey) {
            lines.push_back(lead +
                            (entry.ValueType == TypeText && ValueText(record, entry)[0] != '\0'
                                 ? L"NOT SHOWN"
                                 : L""));
            continue;
        }
        if (numbersHidden && IsTelnum(record, i)) {
            // A number of blanks only counts as no number and shows as empty; "NOT SHOWN"
            // therefore tells the operator that a number is there.
            bool blank = true;
            if (entry.ValueType == TypeText)
                for (const char* c = ValueText(record, entry); *c != '\0'; ++c)
                    blank = blank && *c == ' ';
            lines.push_back(
                lead + (entry.ValueType == TypeText ? (blank ? L"" : L"NOT SHOWN") : L"NOT VALID"));
            continue;
        }
        if (entry.ValueType == TypeMulti) {
            // The name leads only the first chosen code: "Q5 \tRed", then "..... \tBlue". These
            // texts come from the definition, without the leading code that RecordListingText asks
            // for.
            bool first = true;
            for (int code = 1; code <= entry.ResponsesOrWidth; ++code) {
                if (!ValueCodeChosen(record, entry, code))
                    continue;
                const std::string response = ResponseCodeText(owner, record, entry, code);
                lines.push_back((first ? lead : std::wstring(L"..... \t")) + wide(response));
                first = false;
            }
            continue;
        }
        // A verbatim answer is held in 16-bit characters and shown as held.
        if (entry.ValueType == TypeVerbatim) {
            lines.push_back(lead + EntryVerbatimWide(record, &entry));
            continue;
        }
        std::vector<std::string> values;
        if (entry.ValueType == TypeSingle)
            values.push_back(ResponseCodeText(owner, record, entry, ValueCode(record, entry)));
        else
            values = ListingValues(owner, record, entry);
        // The first value is enough, as multi-coded entries were dealt with above and the types
        // left give one value at most.
        lines.push_back(lead + (values.empty() ? std::wstring() : wide(values[0])));
    }
    // Gives the list box at least one line, so that position 0 can be selected.
    if (lines.empty())
        lines.emplace_back(L"{no data so far for this serial}");
    return lines;
}

void ShowRetrievedSerialInfo(HWND dialog, DataWindowRecord* record) {
    HWND list = GetDlgItem(dialog, IDD_RETRIEVEDLIST);
    if (list == nullptr)
        return;
    const int tabs[5] = {50, 60, 70, 80, 90};
    // The stops are in dialog units and place the value after the tab that follows each name.
    SendMessageA(list, LB_SETTABSTOPS, 5, reinterpret_cast<LPARAM>(tabs));
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int selected = 0;
    // The selected position counts lines in the order sent, so the list box must not sort its
    // strings. The W message carries the 16-bit text of verbatim answers.
    for (const std::wstring& line : RetrievedSerialLines(dialog, record, &selected))
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int FillResponseList(HWND owner, DataWindowRecord* record, int index, int skipFirst, HWND list) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // The list has already been emptied, so a bad index leaves no texts of an earlier entry
    // behind.
    if (index < 0 || index >= record->EntryTableCount)
        return 0;
    const EntryRecord& entry = record->pdsAll[index];
    if (entry.ValueType != TypeSingle && entry.ValueType != TypeMulti)
        ShowMessageText(owner, MsgEntryNotLocated, entry.Name, MB_OK | MB_ICONWARNING);
    const EntryDefinition& definition = EngineDefinition(owner, record, entry);
    int added = 0;
    // The list position leads back to the code: position 0 is code 1, or code 2 with skipFirst.
    // This holds only while the list box keeps the order in which texts are added.
    for (size_t c = skipFirst ? 1 : 0; c < definition.Responses.size(); ++c) {
        SendMessageA(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(definition.Responses[c].Text.c_str()));
        ++added;
    }
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    return added;
}

int CallResultText(HWND owner, DataWindowRecord* record, int code, char* text) {
    // Set first, so each return of 0 below leaves an empty text.
    text[0] = '\0';
    const int index = record->Sys.CallHistory[0][0];
    if (index < 0 || index >= record->EntryTableCount)
        return 0;
    const EntryRecord& entry = record->pdsAll[index];
    if (entry.ValueType != TypeSingle && entry.ValueType != TypeMulti) {
        ShowMessageText(owner, MsgEntryNotLocated, entry.Name, MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (code == 0)
        return 0;
    const std::string response = ResponseCodeText(owner, record, entry, code);
    if (response.empty())
        return 0;
    // The count of 31 includes the closing NUL, so longer texts are cut to 30 characters and the
    // caller's buffer needs at least 31 bytes.
    lstrcpynA(text, response.c_str(), 31);
    return 1;
}
