// Answers as text and answers into the controls.
#include "dataentry/AnswerTexts.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerChecks.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryKeys.h"
#include "project/EntryDirectory.h"

namespace {
// Limits both the step to a linked entry and the repeated substitution of brackets found inside a
// value.
constexpr int ReferenceDepthMax = 8; // a value that quotes itself stops here
constexpr int SubstituteRoom = 5000;

int CopyOut(char* output, int size, const std::string& text) {
    return CopyBounded(output, size, text);
}

bool Coded(int type) {
    return type == TypeSingle || type == TypeMulti;
}

// The date is packed as year, month and day in decimal digits: 20240315 splits into 2024, 3 and
// 15. The empty value is not recognised here, so callers test for it first.
std::string DateText(int32_t value) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(value / 10000);
    st.wMonth = static_cast<WORD>(value / 100 % 100);
    st.wDay = static_cast<WORD>(value % 100);
    char out[100] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, out, sizeof out);
    return out;
}

// The time is packed as hours, minutes and seconds: 93005 splits into 9, 30 and 5 and shows as
// "09:30:05". The date filled in is arbitrary, as only the time is formatted.
std::string TimeText(int32_t value) {
    SYSTEMTIME st{};
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    st.wHour = static_cast<WORD>(value / 10000);
    st.wMinute = static_cast<WORD>(value / 100 % 100);
    st.wSecond = static_cast<WORD>(value % 100);
    char out[100] = "";
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HH:mm:ss", out, sizeof out);
    return out;
}

std::string RealText(double value, int decimals) {
    char out[NumberTextSize];
    if (decimals > 0)
        DoubleToTextFixed(value, decimals, out);
    else
        DoubleToText(value, out);
    return out;
}

// The response text of a code, or the linked entry's name (*linked set).
std::string ResponseOf(HWND owner, DataWindowRecord* record, const EntryRecord& entry, int code,
                       bool* linked) {
    *linked = false;
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    // Codes count from 1 while the list counts from 0. A code outside the list gives an empty
    // text.
    if (code < 1 || code > static_cast<int>(def.Responses.size()))
        return "";
    const ResponseDefinition& r = def.Responses[static_cast<size_t>(code - 1)];
    if (r.RoutingMode == 3 && !r.Linked.empty()) {
        const int target = EngineFindEntry(record, r.Linked.c_str());
        // A link counts only if the named entry exists and holds text or a verbatim. Otherwise the
        // response's own text is used. For a link the entry's name is returned, not its answer,
        // and following it is up to the caller.
        if (target >= 0) {
            const int type = record->pdsAll[target].ValueType;
            if (type == TypeText || type == TypeVerbatim) {
                *linked = true;
                return r.Linked;
            }
        }
    }
    return r.Text;
}

int ValueTextDepth(HWND owner, DataWindowRecord* record, const EntryRecord* entry, std::string* out,
                   int depth);

// Lists the chosen responses in code order. A linked response appears under the name of its entry,
// because the link is not followed here.
std::string MultiText(HWND owner, DataWindowRecord* record, const EntryRecord& entry) {
    std::string out;
    for (int c = 1; c <= entry.ResponsesOrWidth; ++c) {
        if (!ValueCodeChosen(record, entry, c))
            continue;
        bool linked = false;
        const std::string text = ResponseOf(owner, record, entry, c, &linked);
        if (!out.empty())
            out += " , ";
        // The text never passes 5,000 characters: at most 4,991 so far, 3 for the separator just
        // added and 6 for the closing mark.
        if (out.size() + text.size() > 4991) {
            out += " + ...";
            break;
        }
        out += text;
    }
    return out;
}

// Returns 0 when *out holds the answer (perhaps empty), 1 when the entry's state is still below
// StateSkippedHolding and *out is only "?", and -1 when there is no value to show. Callers need
// the result to tell a real "?" from the placeholder.
int ValueTextDepth(HWND owner, DataWindowRecord* record, const EntryRecord* entry, std::string* out,
                   int depth) {
    out->clear();
    if (record->lpValues == nullptr || entry->ValueType == TypeDisplay)
        return -1;
    if (entry->Kind == RecordKindFilter) {
        *out = ValueCode(record, *entry) ? "TRUE" : "FALSE";
        return 0;
    }
    if (entry->State < StateSkippedHolding) {
        out->assign(1, '?');
        return 1;
    }
    switch (entry->ValueType) {
    case TypeSingle: {
        const int code = ValueCode(record, *entry);
        if (code == 0)
            return 0;
        bool linked = false;
        *out = ResponseOf(owner, record, *entry, code, &linked);
        // The name in *out is replaced by the answer of the entry it names. The lookup has to come
        // before the call, which clears *out first. The index needs no test, since ResponseOf has
        // just found the same name.
        if (linked && depth < ReferenceDepthMax) {
            const int target = EngineFindEntry(record, out->c_str());
            ValueTextDepth(owner, record, &record->pdsAll[target], out, depth + 1);
        }
        return 0;
    }
    case TypeMulti:
        *out = MultiText(owner, record, *entry);
        return 0;
    case TypeReal: {
        const double v = ValueReal(record, *entry);
        *out = v == MissingReal ? "U" : RealText(v, entry->Decimals);
        return 0;
    }
    case TypeInteger: {
        const int64_t v = ValueInteger(record, *entry);
        *out = v == EmptyValue64 ? "U" : std::to_string(v);
        return 0;
    }
    case TypeText:
        *out = ValueText(record, *entry);
        return 0;
    case TypeVerbatim: {
        // Room for the 5,000 bytes that EntryVerbatimText may write, and the closing zero.
        char text[5002];
        EntryVerbatimText(owner, record, entry, text);
        *out = text;
        return 0;
    }
    case TypeDate:
    case TypeTime: {
        const int32_t v = Value32(record, *entry);
        *out = v == EmptyValue32 ? "U" : entry->ValueType == TypeDate ? DateText(v) : TimeText(v);
        return 0;
    }
    default:
        return -1;
    }
}

// place (when given) sees each value with the text put out before it and
// may change it, or refuse it; a refusal is kept in *refused.
bool Substitute(HWND owner, DataWindowRecord* record, const char* text, int listMode,
                std::string* out, int depth, SubstitutePlace place = nullptr) {
    // With list mode 0 the text is copied with each bracket replaced by its value; with 1 only the
    // values come out, joined by " - ". For "Age [AGE] of [SERIAL]" and the values 34 and 7 that
    // is "Age 34 of 7" or "34 - 7".
    bool refused = false;
    const char* p = text;
    int values = 0;
    for (;;) {
        const char* open = std::strchr(p, '[');
        // An opening bracket without a closing one ends the search; in mode 0 it is copied with
        // the rest of the text after the loop.
        const char* close = open ? std::strchr(open + 1, ']') : nullptr;
        if (close == nullptr)
            break;
        if (listMode == 0)
            out->append(p, open);
        size_t nameLength = 0;
        // The name ends at the first blank, but the whole bracket is replaced: "[AGE years]" looks
        // up AGE.
        while (open + 1 + nameLength < close && open[1 + nameLength] != ' ')
            ++nameLength;
        const std::string name(open + 1, nameLength);
        const std::string written(open, close + 1);
        p = close + 1;
        // A bracket that cannot hold an entry name is ordinary text and stays as written, brackets
        // included. The same goes for an unknown name further down.
        if (name.empty() || name.size() > EntryNameMax) {
            if (listMode == 0)
                *out += written;
            continue;
        }
        std::string value;
        bool found = true;
        const int index = EngineFindEntry(record, name.c_str());
        // Entries are looked up first, so an entry called SERIAL or THISQUESTION hides the
        // built-in word.
        if (index >= 0) {
            // An unanswered entry puts in nothing, not the "?" that stands for it elsewhere.
            if (ValueTextDepth(owner, record, &record->pdsAll[index], &value, 0) == 1)
                value.clear();
            else if (value.find('[') != std::string::npos && depth < ReferenceDepthMax &&
                     value.size() < SubstituteRoom) {
                std::string again;
                // A value may itself contain bracketed names. They are filled in one level deeper,
                // and at ReferenceDepthMax the brackets are left as they are, which ends a value
                // that quotes itself. No place function is passed on, so the caller's function
                // sees only the finished outer value.
                Substitute(owner, record, value.c_str(), 0, &again, depth + 1);
                value = again.substr(0, SubstituteRoom);
            }
        } else if (_stricmp(name.c_str(), "SERIAL") == 0) {
            value = std::to_string(record->CurrentRecord.Serial);
        } else if (_stricmp(name.c_str(), "THISQUESTION") == 0) {
            value = record->CurrentEntryRecord.Name;
        } else {
            found = false;
            if (listMode == 0)
                *out += written;
        }
        if (!found)
            continue;
        if (listMode == 1 && values++ > 0)
            *out += " - ";
        // Must run before the value is appended, because place is shown the output that precedes
        // it. A refusal does not stop the work: the value still goes in and later brackets are
        // handled too.
        if (place != nullptr && !place(*out, &value))
            refused = true;
        *out += value;
    }
    if (listMode == 0)
        *out += p;
    return !refused;
}
} // namespace

// A null text counts as empty. The result of Substitute is dropped because without a place
// function nothing can be refused.
int SubstituteText(HWND owner, DataWindowRecord* record, const char* text, int listMode,
                   char* output, int size) {
    std::string out;
    Substitute(owner, record, text ? text : "", listMode, &out, 0);
    CopyOut(output, size, out);
    return 0;
}

// The output is complete even when the function returns false, which means that place refused at
// least one value.
bool SubstituteTextPlaced(HWND owner, DataWindowRecord* record, const char* text,
                          SubstitutePlace place, std::string* output) {
    output->clear();
    return Substitute(owner, record, text ? text : "", 0, output, 0, place);
}

// Passes on the result of ValueTextDepth: 0 for an answer, 1 for the "?" of an entry not yet
// answered, -1 for no value.
int EntryValueText(HWND owner, DataWindowRecord* record, const EntryRecord* entry, char* output,
                   int size) {
    std::string out;
    const int result = ValueTextDepth(owner, record, entry, &out, 0);
    CopyOut(output, size, out);
    return result;
}

// Returns 1 when the output is the name of a linked entry and not a response text.
int ResponseTextOrLink(HWND owner, DataWindowRecord* record, const EntryRecord* entry, int code,
                       char* output, int size) {
    bool linked = false;
    CopyOut(output, size, ResponseOf(owner, record, *entry, code, &linked));
    return linked ? 1 : 0;
}

// The entry's value is an index into the pool, counted in UTF-16 units and not in bytes. The empty
// value, a negative index, an index past the end or a pool that cannot be locked gives an empty
// text.
std::wstring EntryVerbatimWide(DataWindowRecord* record, const EntryRecord* entry) {
    std::wstring text;
    const int32_t index = Value32(record, *entry);
    if (index == EmptyValue32 || index < 0 || record->hglbVerbatim == nullptr)
        return text;
    const auto* pool = static_cast<const wchar_t*>(GlobalLock(record->hglbVerbatim));
    if (pool == nullptr)
        return text;
    const int units = static_cast<int>(GlobalSize(record->hglbVerbatim) / sizeof(wchar_t));
    if (index < units) {
        int count = 0;
        // The text ends at a zero unit, at 5,000 units or at the end of the block. The bound is
        // tested before the unit is read.
        while (index + count < units && pool[index + count] != 0 && count < 5000)
            ++count;
        // The text has to be copied before the unlock, since the pointer holds only while the
        // block is locked.
        text.assign(pool + index, static_cast<size_t>(count));
    }
    GlobalUnlock(record->hglbVerbatim);
    return text;
}

// The output needs room for 5,001 bytes. The conversion gets the length without a closing zero and
// so writes none; it is added here, also for an empty text.
int EntryVerbatimText(HWND, DataWindowRecord* record, const EntryRecord* entry, char* output) {
    const std::wstring text = EntryVerbatimWide(record, entry);
    const int length = text.empty() ? 0
                                     : WideCharToMultiByte(CP_ACP, 0, text.data(),
                                                           static_cast<int>(text.size()), output,
                                                           5000, nullptr, nullptr);
    output[length] = '\0';
    return length;
}

// The output needs 5,001 bytes. With no buffer to read, "unknown" stays and the result is 0.
// Otherwise a coded or text entry without an answer gives 0, while a missing number, date or time
// is listed as "U" and still gives 1.
int AnswerListingText(HWND owner, DataWindowRecord* record, int fromStored, char* output) {
    std::strcpy(output, "unknown");
    unsigned char* values = fromStored ? record->lpVerify : record->lpValues;
    if (values == nullptr)
        return 0;
    const EntryRecord& entry = record->CurrentEntryRecord;
    // Read the chosen buffer through the same accessors.
    unsigned char* kept = record->lpValues;
    // The accessors read through lpValues, so it points at the chosen buffer until it is restored
    // below. Every case must therefore leave the switch by break; a return inside it would leave
    // the record reading the other buffer.
    record->lpValues = values;
    std::string out;
    int result = 1;
    switch (entry.ValueType) {
    // Codes are listed by the labels the operator keys and sees beside
    // the responses, from the pool of the entry on screen.
    case TypeSingle: {
        const int code = ValueCode(record, entry);
        out = code == 0 ? "*NO RESPONSES*" : ResponseLabel(record, code);
        result = code != 0;
        break;
    }
    case TypeMulti:
        // Each label is followed by a blank, so an empty result means that nothing was chosen. No
        // further label is added from 4,992 characters on.
        for (int c = 1; c <= entry.ResponsesOrWidth && out.size() < 4992; ++c) {
            if (ValueCodeChosen(record, entry, c))
                out += std::string(ResponseLabel(record, c)) + " ";
        }
        if (out.empty()) {
            out = "*NO RESPONSES*";
            result = 0;
        }
        break;
    case TypeReal: {
        // The shortest text fitted to the field as a typed answer is, so
        // that the listing shows what the field holds.
        const double v = ValueReal(record, entry);
        if (v == MissingReal) {
            out.assign(1, 'U');
        } else {
            char shortest[NumberTextSize];
            DoubleToText(v, shortest);
            out = FitNumericText(shortest, entry.Decimals > 0 ? entry.Decimals : 0,
                                 entry.ResponsesOrWidth)
                      .Text;
        }
        break;
    }
    case TypeInteger: {
        const int64_t v = ValueInteger(record, entry);
        out = v == EmptyValue64 ? "U" : std::to_string(v);
        break;
    }
    case TypeText:
        out = ValueText(record, entry);
        result = !out.empty();
        break;
    case TypeVerbatim: {
        char text[5002];
        EntryVerbatimText(owner, record, &entry, text);
        out = text;
        break;
    }
    case TypeDate:
    case TypeTime: {
        const int32_t v = Value32(record, entry);
        out = v == EmptyValue32 ? "U" : entry.ValueType == TypeDate ? DateText(v) : TimeText(v);
        out = out.substr(0, 50);
        break;
    }
    default:
        out = "unknown";
        result = 0;
        break;
    }
    // Undoes the exchange made before the switch.
    record->lpValues = kept;
    CopyOut(output, 5001, out);
    return result;
}

namespace {
void FocusData(const DataWindowRecord* record) {
    if (record->hwndData)
        SetFocus(record->hwndData);
}
} // namespace

// Brings the controls and the echo line into step with the current entry. Filters, entries not yet
// answered and answered entries take separate branches, and those that reach the end give the
// focus back to the data window.
void ShowEntryAnswer(HWND owner, DataWindowRecord* record) {
    // The end line and an entry that only shows a text hold no answer: the
    // echo line goes empty rather than keep what an earlier line (or the
    // previous record's last line) put there.
    const bool onEntryLine =
        record->CurrentListItem >= 0 && record->CurrentListItem < record->ListItemCount - 1;
    if (!record->RecordOpen || record->lpValues == nullptr || record->CurrentEntry < 0 ||
        record->CurrentEntry >= record->EntryTableCount || !onEntryLine) {
        StatusPaneSet(record, PaneKeyed, "");
        return;
    }
    const EntryRecord& entry = record->pdsAll[record->CurrentEntry];
    if (entry.ValueType == TypeDisplay && entry.Kind != RecordKindFilter) {
        StatusPaneSet(record, PaneKeyed, "");
        return;
    }
    // Showing the stored answer is not changing it: the controls' change
    // notifications caused here must not mark or lock the record.
    TextUpdate guard(record);
    auto setText = [](HWND control, const std::string& text) {
        if (control)
            SetWindowTextA(control, text.c_str());
    };
    HWND list = record->hwndResponseList;
    // The echo line is the keyed-answer pane: it always shows what the
    // entry on screen holds, never what the previous entry held.
    auto echoText = [record](const std::string& text) {
        StatusPaneSet(record, PaneKeyed, text.c_str());
    };
    if (entry.Kind == RecordKindFilter) {
        // Both words are padded to eight columns, so the condition starts in the same place after
        // either.
        std::string echo = ValueCode(record, entry) ? "TRUE    " : "FALSE   ";
        // In verify mode an entry in such a state goes on to the branch below and is shown by its
        // type.
        echoText(echo + record->LastCondition);
    } else if (entry.State < StateSkippedHolding && !record->VerifyMode) {
        // Index -1 applies to all rows, so this clears the whole selection.
        if (list && entry.Kind != RecordKindVariable)
            SendMessageA(list, LB_SETSEL, FALSE, -1);
        setText(record->hwndResponseEdit, "");
        echoText("");
        setText(record->hwndVerbatimEdit, "");
    } else {
        std::string echo;
        bool echoed = false;
        switch (entry.ValueType) {
        case TypeSingle:
        case TypeMulti:
            if (list) {
                // The old selection is cleared first, because the loop below only ever selects
                // rows.
                SendMessageA(list, LB_SETSEL, FALSE, -1);
                // Rows follow the list's order, which hides and may shuffle
                // responses: each row names its response.
                int first = -1;
                for (int row = 0; row < record->ResponseCount; ++row) {
                    const int c = record->RowToResponse[row];
                    const bool chosen = entry.ValueType == TypeSingle
                                            ? ValueCode(record, entry) == c
                                            : ValueCodeChosen(record, entry, c);
                    if (!chosen)
                        continue;
                    SendMessageA(list, LB_SETSEL, TRUE, row);
                    // The first chosen row gets the caret afterwards, which also scrolls it into
                    // view in a long list.
                    if (first < 0)
                        first = row;
                }
                if (first >= 0)
                    SendMessageA(list, LB_SETCARETINDEX, static_cast<WPARAM>(first), FALSE);
            }
            // The labels of the selected rows, as a click on them echoes.
            SelectedResponsesText(owner, record);
            // The echo line is already set, and without this mark the empty echo text would wipe
            // it at the end.
            echoed = true;
            break;
        case TypeVerbatim: {
            // Wide all the way: the field is stored back when the entry is
            // left, and text outside the code page must survive that.
            const std::wstring text = EntryVerbatimWide(record, &entry);
            if (record->hwndVerbatimEdit)
                SetWindowTextW(record->hwndVerbatimEdit, text.c_str());
            EchoWideAnswer(record, text.c_str());
            // This case returns by itself, since the common end would replace the wide echo with
            // an empty text. It therefore has to set the focus here.
            FocusData(record);
            return;
        }
        case TypeDate:
        case TypeTime: {
            const int32_t v = Value32(record, entry);
            if (record->hwndDateTime) {
                if (v == EmptyValue32) {
                    ClearPicker(record->hwndDateTime);
                } else {
                    SYSTEMTIME st{};
                    // The structure starts as the present moment, so that it is a full date and
                    // time before the answer's part is put in. The part the entry does not hold is
                    // passed as -1.
                    GetLocalTime(&st);
                    if (entry.ValueType == TypeDate)
                        DateTimeToSystemTime(owner, v, -1, &st);
                    else
                        DateTimeToSystemTime(owner, -1, v, &st);
                    DateTime_SetSystemtime(record->hwndDateTime, GDT_VALID, &st);
                }
            }
            // An empty date or time leaves the echo text empty. This is done even when there is no
            // picker control.
            if (v != EmptyValue32)
                echo = entry.ValueType == TypeDate ? DateText(v) : TimeText(v);
            break;
        }
        default: {
            EntryValueText(owner, record, &entry, record->DisplayText, sizeof record->DisplayText);
            setText(record->hwndResponseEdit, record->DisplayText);
            echo = record->DisplayText;
            // A variable shows its value in the edit field but its formula in the echo line.
            if (entry.Kind == RecordKindVariable)
                echo = EngineDefinition(owner, record, entry).Formula;
            break;
        }
        }
        if (!echoed)
            echoText(echo);
    }
    FocusData(record);
}

// Looks at the stored value alone, not at the entry's state. A display entry takes no answer and
// is never empty, while an unknown type counts as empty.
int IsEntryEmpty(HWND, DataWindowRecord* record, const EntryRecord* entry) {
    switch (entry->ValueType) {
    case TypeDisplay:
        return 0;
    case TypeSingle:
        return ValueCode(record, *entry) == 0;
    case TypeMulti:
        return ValueCodeCount(record, *entry) == 0;
    case TypeReal:
        return ValueReal(record, *entry) == MissingReal;
    case TypeInteger:
        return ValueInteger(record, *entry) == EmptyValue64;
    case TypeVerbatim:
    case TypeDate:
    case TypeTime:
        return Value32(record, *entry) == EmptyValue32;
    case TypeText:
        return ValueText(record, *entry)[0] == '\0';
    default:
        return 1;
    }
}

// Gives the place of the named entry among the counted ones, itself included, in percent: the
// second of eight gives 25. An entry that is not counted takes the number of those before it. An
// unknown name gives 0.
double PercentComplete(HWND, DataWindowRecord* record, const char* name) {
    int count = 0, position = 0;
    const int scope = EngineScope(record);
    for (int i = 0; i < scope; ++i) {
        const EntryRecord& e = record->pdsAll[i];
        if (_stricmp(e.Name, "ZZZEND") == 0)
            break;
        // Counting starts afresh at each sample point. Only the stretch after the last one
        // matters, and a name found before it is forgotten and gives 0.
        if (e.Flags & FlagSamplePoint) {
            count = position = 0;
        }
        const bool counted = _strnicmp(e.Name, "ZZZ", 3) != 0 &&
                             (e.Kind == RecordKindGridElement || e.Kind == RecordKindQuestion) &&
                             e.ValueType != TypeDisplay;
        if (counted)
            ++count;
        if (_stricmp(e.Name, name) == 0)
            position = count;
    }
    return position > 0 && count > 0 ? position * 100.0 / count : 0;
}

// Returns the first response whose text matches, ignoring case, as a code from 1, or 0 for no
// match. An index outside the table gives 0 silently, while an entry without codes, or a filter,
// also brings up a message.
int ResponseCodeByText(HWND owner, DataWindowRecord* record, int index, int skipFirst,
                       const char* text) {
    if (index < 0 || index >= record->EntryTableCount)
        return 0;
    const EntryRecord& entry = record->pdsAll[index];
    if (!Coded(entry.ValueType) || entry.Kind == RecordKindFilter) {
        ShowMessageText(owner, MsgEntryNotLocated, entry.Name, MB_OK | MB_ICONWARNING);
        return 0;
    }
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    // Skipping the first response starts the search at code 2; the codes returned are not
    // renumbered.
    for (int c = skipFirst ? 2 : 1; c <= static_cast<int>(def.Responses.size()); ++c)
        if (_stricmp(def.Responses[static_cast<size_t>(c - 1)].Text.c_str(), text) == 0)
            return c;
    return 0;
}

// Expects a packed date such as 20240315. The empty value must be sorted out by the caller, as it
// would be split like any other number.
std::string AnswerDateText(int32_t value) {
    return DateText(value);
}

// The same holds for a packed time such as 93005.
std::string AnswerTimeText(int32_t value) {
    return TimeText(value);
}
