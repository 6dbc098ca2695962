// The entry reference check and its two dialogs.
#include "project/EntryCheck.h"

#include <commctrl.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/ModelessWindows.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "project/ConditionParser.h"
#include "project/EntryStorage.h"
#include "project/QuestionEntries.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "resources/Zrpa.h"
#include "core/WindowSystem.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
constexpr int ScanHelpTopic = 2120;

// Master line codes of MFTStatementIn.
constexpr int LineQuestion = 4, LineFilter = 5, LineGrid = 6, LineVariable = 8;
constexpr int LineRouting = 3, LineBase = 102, LineDefinition = 107, LineSetting = 2;
constexpr int LineEnd = 99;

// Gives names one spelling for the index, when it is built and when it is searched. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(const char* text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The directory's names, looked up once per scan instead of once per
// reference.
struct NameIndex {
    // Upper-case name to directory index. ScanLoop adds names in directory order with emplace, so
    // the first of several equal names is the one kept.
    std::unordered_map<std::string, int> Names;
};
// Points at a local of ScanLoop and is null outside a scan, when FindName asks the directory
// directly. It must be cleared before that local goes away.
const NameIndex* ActiveIndex = nullptr;

// A name found in the directory: its index (-1 the serial), header and
// whether it names a grid element.
struct Found {
    // -2 means not found, -1 the serial, and zero or more a directory entry. Tests such as "< -1"
    // and ">= 0" rely on these values.
    int Index = -2;
    EntryHeader Header{};
    bool Element = false;
};

int FindName(const char* name, EntryHeader* header) {
    if (ActiveIndex == nullptr)
        return EntryFindByName(name, header);
    const GlobalRecord* g = TheGlobal;
    // The serial has no directory entry and so cannot be in the index. Its name goes to
    // EntryFindByName when position 3 is not "M" and a serial location is set.
    if (g->ProjectSwitches[2] != 'M' && g->SerialStart >= 1 && _stricmp(name, "iobs") == 0)
        return EntryFindByName(name, header);
    const auto it = ActiveIndex->Names.find(Upper(name));
    if (it == ActiveIndex->Names.end())
        return -2;
    // The index holds numbers and no headers, so the header is fetched from the directory for each
    // hit.
    EntryGetByIndex(it->second, header);
    return it->second;
}

// Looks a bracketed or condition name up: whole first, then without the
// grid element suffix.
Found Lookup(const std::string& name) {
    Found found;
    found.Index = FindName(name.c_str(), &found.Header);
    const size_t n = name.size();
    // The whole name is tried first, so an entry whose own name ends like a suffix is still found.
    // At least three characters are needed to leave something before "%x".
    if (found.Index < -1 && n >= 3 && name[n - 2] == '%') {
        const char letter =
            static_cast<char>(std::tolower(static_cast<unsigned char>(name[n - 1])));
        found.Index = FindName(name.substr(0, n - 2).c_str(), &found.Header);
        if (found.Index >= 0) {
            found.Element = true;
            // Letters a to z become 1 to 26 and anything else 0: "Q5%b" finds Q5 with element 2.
            found.Header.ElementLetter = letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : 0;
        }
    }
    return found;
}

// Names tested by a condition of entry `self`.
class ScanResolver : public ConditionResolver {
  public:
    // `highest` is the last directory index the condition may refer to: the entry before `self`,
    // or EntryMax where later entries are allowed.
    ScanResolver(int self, int highest) : self_(self), highest_(highest) {}
    // Either returns a fault or fills in what the parser needs to know about the name: its kind,
    // value type and size.
    ConditionFault Resolve(const std::string& name, bool, ConditionEntry* entry) override {
        const Found found = Lookup(name);
        if (found.Index < -1)
            return ConditionNotFound;
        const EntryHeader& h = found.Header;
        entry->Spelling = found.Index == -1 ? "iobs" : h.Name;
        // The serial has no kind of its own, so it is presented as an integer question as wide as
        // the serial field.
        if (found.Index == -1) {
            entry->Index = -1;
            entry->Kind = KindQuestion;
            entry->ValueType = TypeInteger;
            entry->Size = h.Width;
            return ConditionOk;
        }
        // Tested before the limit, because `self` normally lies just above `highest` and would
        // otherwise be reported as a later entry.
        if (found.Index == self_)
            return ConditionSelf;
        if (found.Index > highest_)
            return ConditionLater;
        // A grid as a whole has no single value to test, so one of its elements must be named.
        if (h.Kind == KindGrid && !found.Element)
            return ConditionWholeGrid;
        entry->Index = found.Index;
        // One element of a grid behaves like a question of its own.
        entry->Kind = h.Kind == KindGrid ? KindQuestion : h.Kind;
        // A filter is presented as a single-coded value of size 1, whatever value type its header
        // holds.
        entry->ValueType = h.Kind == KindFilter ? TypeSingle : h.ValueType;
        const bool sized = h.ValueType == TypeText || h.ValueType == TypeReal ||
                           h.ValueType == TypeInteger || h.ValueType == TypeDate ||
                           h.ValueType == TypeTime;
        // Text, numbers, dates and times are measured by field width, coded questions by their
        // number of responses.
        entry->Size = h.Kind == KindFilter ? 1 : sized ? h.Width : h.Responses;
        return ConditionOk;
    }

  private:
    int self_;
    int highest_;
};

// A null name becomes empty, and a long one is cut to size - 1 characters plus the terminator.
void CopyName(char* out, int size, const char* name) {
    lstrcpynA(out, name ? name : "", size);
}

// The name between the first "[" and the next "]" (or the end), trailing
// blanks cut.
std::string BracketedName(const char* text) {
    const char* open = std::strchr(text, '[');
    if (open == nullptr)
        return "";
    const char* close = std::strchr(open + 1, ']');
    std::string name = close ? std::string(open + 1, close) : std::string(open + 1);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// Value types that yield one number. A single-coded answer counts as one; multi-coded answers and
// text do not.
bool NumericOrCoded(int type) {
    return type == TypeSingle || type == TypeReal || type == TypeInteger || type == TypeDate ||
           type == TypeTime;
}

// ---- Arithmetic ------------------------------------------------------------------
// Whether a found entry may stand in an arithmetic definition: kind 0 a
// plain name or a min/max argument, 1 a ct argument, 2 a score argument.
bool ArithmeticUsable(const Found& found, int kind) {
    const EntryHeader& h = found.Header;
    const int type = h.Kind == KindFilter ? 0 : h.ValueType;
    // As in conditions, a whole grid has no single value to calculate with.
    if (h.Kind == KindGrid && !found.Element)
        return false;
    // ct takes multi-coded entries and score takes single- or multi-coded ones, while a plain name
    // must yield one number.
    return kind == 0   ? NumericOrCoded(type)
           : kind == 1 ? type == TypeMulti
                       : type == TypeSingle || type == TypeMulti;
}

// Walks the definition once from left to right, operand and operator in turn, and stops at the
// first operand or operator that is wrong. It does not step over blanks, so the text must come in
// squeezed, and it has to outlive the object, which keeps a pointer into it.
class ArithmeticCheck {
  public:
    ArithmeticCheck(HWND owner, FaultDescriptor* d, int index, const EntryHeader* header,
                    const char* text)
        : owner_(owner), d_(d), index_(index), header_(header), p_(text) {}

    // In "(A+B)*2" the depth goes to 1 before A and back to 0 after B, then "*" leads to the last
    // operand. The result is the descriptor's severity, which may come from an earlier entry.
    int Run() {
        int depth = 0;
        for (;;) {
            while (*p_ == '(') {
                ++depth;
                ++p_;
            }
            if (!Operand())
                return d_->Severity;
            while (*p_ == ')') {
                --depth;
                ++p_;
            }
            if (*p_ == '\0')
                break;
            // After an operand there must be an operator with something behind it, so "A+" is
            // refused here and not as an empty operand.
            if (std::strchr("+-*/", *p_) == nullptr || p_[1] == '\0')
                return Fault(FaultArithmeticFaulty, nullptr);
            ++p_;
        }
        if (depth != 0)
            Fault(FaultDefinitionParentheses, nullptr);
        return d_->Severity;
    }

  private:
    // Returns false so that callers can record a fault and give up in one statement.
    bool Fault(int number, const char* name) {
        FaultAdd(owner_, d_, number, SeverityError, header_->Name, name);
        return false;
    }

    bool Name(std::string* name) {
        return FormulaName(&p_, name) ? true : Fault(FaultArithmeticFaulty, nullptr);
    }

    // kind: 0 plain or min/max, 1 ct, 2 score.
    bool Reference(int kind) {
        std::string name;
        if (!Name(&name))
            return false;
        const Found found = Lookup(name);
        // The order of these tests decides which fault is reported: unknown names first, then the
        // serial, the entry itself, later entries, and last the value type.
        if (found.Index < -1)
            return Fault(FaultArithmeticNotFound, name.c_str());
        // The serial can stand as a plain number or in min and max, but it has no codes to count
        // or score.
        if (found.Index == -1)
            return kind == 0 ? true : Fault(FaultArithmeticType, name.c_str());
        if (found.Index == index_)
            return Fault(FaultArithmeticSelf, name.c_str());
        if (found.Index > index_)
            return Fault(FaultArithmeticLater, name.c_str());
        return ArithmeticUsable(found, kind) ? true : Fault(FaultArithmeticType, name.c_str());
    }

    bool Operand() {
        // A digit, minus or point starts a number, so a name beginning with a digit is read as
        // one. The sign belongs to the number: "A*-2" is one operator and the operand -2.
        if ((*p_ >= '0' && *p_ <= '9') || *p_ == '-' || *p_ == '.') {
            char* end = nullptr;
            std::strtod(p_, &end);
            // strtod took nothing, as with a lone "-" or ".".
            if (end == p_)
                return Fault(FaultArithmeticFaulty, nullptr);
            p_ = end;
            return true;
        }
        struct Function {
            const char* Name;
            int Kind;
            bool List;
        };
        // The names include the opening parenthesis, so an entry merely called "max" falls through
        // to the plain reference at the end.
        for (const Function& f : {Function{"min(", 0, true}, Function{"max(", 0, true},
                                  Function{"ct(", 1, false}, Function{"score(", 2, false}}) {
            const size_t n = std::strlen(f.Name);
            if (_strnicmp(p_, f.Name, n) != 0)
                continue;
            p_ += n;
            for (;;) {
                if (!Reference(f.Kind))
                    return false;
                // Just min and max take a list. In "ct(A,B)" the comma is left standing and is
                // reported as a parenthesis fault.
                if (f.List && *p_ == ',') {
                    ++p_;
                    continue;
                }
                break;
            }
            if (*p_ != ')')
                return Fault(FaultDefinitionParentheses, nullptr);
            ++p_;
            return true;
        }
        return Reference(0);
    }

    HWND owner_;
    FaultDescriptor* d_;
    int index_;
    const EntryHeader* header_;
    // The next character to be checked. FormulaName moves it past a name, and the other steps
    // advance it by hand.
    const char* p_;
};

// ---- Dialogs ---------------------------------------------------------------------
HWND ProgressOpen(HWND owner, const char* head) {
    HWND box =
        CreateDialogParamA(TheState->hProgramInstance, "PROGRESSBOX", owner, DialogProgress, 0);
    // A box that cannot be created is not an error: the null handle is returned, and ProgressStep
    // ignores it.
    if (box != nullptr) {
        SetDlgItemTextA(box, IDD_PROGRESSHEAD, head);
        SendDlgItemMessageA(box, IDD_PROGRESSBAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageA(box, IDD_PROGRESSBAR, PBM_SETPOS, 0, 0);
    }
    return box;
}

void ProgressStep(HWND box, int percent, const char* text) {
    if (box == nullptr)
        return;
    SendDlgItemMessageA(box, IDD_PROGRESSBAR, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SetDlgItemTextA(box, IDD_PROGRESSTEXT, text);
}

void ScanFill(HWND dialog, const FaultDescriptor* d) {
    HWND list = GetDlgItem(dialog, IDD_SCANLIST);
    // One tab stop, in dialog units, lines up the referenced names in a second column. The list
    // box needs the tab-stop style for this.
    int stop = 70;
    SendMessageA(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    FaultRecord fault{};
    // Items are added in fault order and the selected position is later used as the fault index,
    // so the list box must not sort.
    for (int i = 0; FaultAt(d, i, &fault); ++i) {
        const std::string line = std::string(fault.EntryName) + "\t" + fault.Referenced;
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    ShowFaultText(dialog, d, 0);
}

// Null until WM_INITDIALOG has stored the pointer, which WM_DESTROY allows for.
FaultDescriptor* DescriptorOf(HWND dialog) {
    return reinterpret_cast<FaultDescriptor*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
} // namespace

int FaultAdd(HWND owner, FaultDescriptor* d, int textNumber, int severity, const char* entryName,
             const char* referenced) {
    // Raised before the list is checked for room, so a fault that is no longer listed still counts
    // towards the result.
    if (severity > d->Severity)
        d->Severity = severity;
    // A full list drops the fault quietly and reports success, and the scan goes on.
    if (d->Count >= FaultListMax)
        return 0;
    const size_t size = static_cast<size_t>(d->Count + 1) * sizeof(FaultRecord);
    // The block grows by one record at a time: allocated for the first fault, resized for the
    // following ones.
    const bool grown = d->Faults == nullptr ? (d->Faults = BlockAllocate(size)) != nullptr
                                            : BlockResize(&d->Faults, size);
    if (!grown) {
        ShowMessage(owner, MsgOutOfMemory, WarningBox);
        // Marks the scan as incomplete, which also ends the loops in ScanEntryOne and ScanLoop.
        d->Severity = SeverityIncomplete;
        return -1;
    }
    BlockLock<FaultRecord> faults(d->Faults);
    if (!faults) {
        d->Severity = SeverityIncomplete;
        return -1;
    }
    FaultRecord& fault = faults[static_cast<size_t>(d->Count)];
    fault.TextNumber = textNumber;
    CopyName(fault.EntryName, sizeof fault.EntryName, entryName);
    CopyName(fault.Referenced, sizeof fault.Referenced, referenced);
    // Counted last, once the record is filled, so that FaultAt does not hand out a half-written
    // one.
    ++d->Count;
    return 0;
}

// Hands out a copy made under the lock, so the caller holds no pointer into a block that may be
// moved or freed. False past the last fault is what ends the loop in ScanFill.
bool FaultAt(const FaultDescriptor* d, int index, FaultRecord* fault) {
    if (index < 0 || index >= d->Count || d->Faults == nullptr)
        return false;
    BlockLock<FaultRecord> faults(d->Faults);
    if (!faults)
        return false;
    *fault = faults[static_cast<size_t>(index)];
    return true;
}

// Clears the count along with the block, so that FaultAt finds nothing afterwards. The severity is
// left as it was.
void FaultListFree(FaultDescriptor* d) {
    BlockFree(&d->Faults, "hglbFaults");
    d->Count = 0;
}

int ScanCondition(HWND, FaultDescriptor* d, const EntryHeader* header, int index, int highest,
                  const char* text) {
    char work[2049];
    lstrcpynA(work, text, sizeof work);
    const int length = SqueezeUpper(work, static_cast<int>(std::strlen(work)));
    work[length] = '\0';
    // These single letters stand for a whole condition and refer to nothing, so they pass
    // unparsed. "R" has that meaning for variables alone.
    if (length == 1 &&
        (work[0] == 'T' || work[0] == 'F' || (work[0] == 'R' && header->Kind == KindVariable)))
        return d->Severity;
    ScanResolver resolver(index, highest);
    ParsedCondition parsed;
    ConditionError error;
    const ConditionFault fault =
        ParseCondition(work, header->Kind == KindVariable, resolver, &parsed, &error);
    // ParseCondition gives back one fault, so a condition adds at most one record however many
    // names in it are wrong.
    if (fault != ConditionOk)
        FaultAdd(nullptr, d, ConditionFaultNumber(fault), SeverityError, header->Name,
                 error.Name.empty() ? nullptr : error.Name.c_str());
    return d->Severity;
}

int ScanArithmetic(HWND owner, FaultDescriptor* d, int index, const EntryHeader* header,
                   const char* text) {
    char work[2049];
    lstrcpynA(work, text, sizeof work);
    // ArithmeticCheck treats a blank as a wrong character, so blanks must go first.
    SqueezeBlanks(work);
    return ArithmeticCheck(owner, d, index, header, work).Run();
}

void ScanEntryStatement(HWND owner, FaultDescriptor* d, int type, int index,
                        const EntryHeader* header, const char* text, bool laterAllowed) {
    if (type == StatementLogic) {
        // For entry 12 the highest allowed reference is 11, unless later entries are allowed.
        ScanCondition(owner, d, header, index, laterAllowed ? EntryMax : index - 1, text);
        return;
    }
    if (type == StatementArithmetic) {
        ScanArithmetic(owner, d, index, header, text);
        return;
    }
    const std::string name = BracketedName(text);
    // Without a bracketed name the empty Found keeps its index of -2, so it is reported as not
    // found.
    Found found = name.empty() ? Found{} : Lookup(name);
    // The serial at -1 is not an entry that can be routed to or used as a filter.
    const bool known = found.Index >= 0;
    const int kind = found.Header.Kind;
    // Routing must lead forward to a question or whole grid: from entry 10, a target at 7 is
    // reported as earlier. Its faults are warnings, while those of filters, conditions and
    // arithmetic are errors.
    if (type == StatementRouting) {
        int fault = 0;
        if (!known || (kind != KindGrid && kind != KindQuestion))
            fault = FaultRoutingNotFound;
        else if (found.Element)
            fault = FaultRoutingGridElement;
        else if (found.Index == index)
            fault = FaultRoutingSelf;
        else if (found.Index < index)
            fault = FaultRoutingEarlier;
        if (fault)
            FaultAdd(owner, d, fault, SeverityWarning, header->Name, name.c_str());
        return;
    }
    int fault = 0;
    if (!known)
        fault = FaultFilterNotFound;
    else if (found.Index > index)
        fault = FaultFilterLater;
    else if (kind != KindFilter || found.Element)
        fault = FaultFilterNotFilter;
    if (fault)
        FaultAdd(owner, d, fault, SeverityError, header->Name, name.c_str());
}

namespace {
// Whether the entry carries the "S V F" line, wherever it stands among the
// entry's lines: a definition before it may refer to later entries too.
bool LaterEntriesAllowed(const EntryHeader* header) {
    // Reads through a copy of the position, so ScanEntryOne can start over from the same line.
    int position = header->TextPosition;
    char text[2049];
    bool first = true;
    for (;;) {
        const int code = MFTStatementIn(&position, text, sizeof text);
        if (code == LineEnd || code < 0)
            return false;
        // The entry's own opening line has one of the codes below, so an "E" on the first line
        // must not be taken for the end.
        const bool begin = first;
        first = false;
        const char letter = text[0];
        // "E" alone or followed by a blank; a longer word that begins with E is not an end line.
        const bool endLine = letter == 'E' && (text[1] == '\0' || text[1] == ' ');
        if ((code == LineQuestion || code == LineFilter || code == LineGrid ||
             code == LineVariable) &&
            endLine && !begin)
            return false;
        if (code == LineBase && endLine)
            return false;
        // The line's leading "S" is represented by the code, so "S V F" is recognised by the rest
        // of its text.
        if (code == LineSetting && std::strncmp(text, "V F", 3) == 0)
            return true;
    }
}
} // namespace

void ScanEntryOne(HWND owner, FaultDescriptor* d, int index, const EntryHeader* header) {
    int position = header->TextPosition;
    char text[2049];
    bool first = true;
    // Settled in a separate pass before the checks, as a definition may come before the line that
    // grants the allowance.
    const bool laterAllowed = LaterEntriesAllowed(header);
    // Errors do not stop the entry; an incomplete fault list does, since nothing more could be
    // recorded reliably.
    while (d->Severity < SeverityIncomplete) {
        const int code = MFTStatementIn(&position, text, sizeof text);
        if (code == LineEnd || code < 0)
            break;
        const bool begin = first;
        first = false;
        const char letter = text[0];
        if ((code == LineQuestion || code == LineFilter || code == LineGrid ||
             code == LineVariable) &&
            letter == 'E' && (text[1] == '\0' || text[1] == ' ') && !begin)
            break;
        switch (code) {
        case LineRouting:
            if (letter == 'Q')
                ScanEntryStatement(owner, d, StatementRouting, index, header, text + 1, false);
            break;
        case LineBase:
            if (letter == 'E' && (text[1] == '\0' || text[1] == ' '))
                return;
            // The text is passed on from its first letter, since BracketedName searches for the
            // "[" itself.
            if (letter == 'Q' || letter == '[') {
                ScanEntryStatement(owner, d, StatementFilter, index, header, text, false);
            } else if (letter == 'R') {
                // The "R" form names a grid or question instead of a filter, so
                // ScanEntryStatement, which insists on a filter, cannot be used. A grid element is
                // refused.
                const std::string name = BracketedName(text);
                const Found found = Lookup(name);
                int fault = 0;
                if (found.Index < 0)
                    fault = FaultFilterNotFound;
                else if (found.Index > index)
                    fault = FaultFilterLater;
                else if ((found.Header.Kind != KindGrid && found.Header.Kind != KindQuestion) ||
                         found.Element)
                    fault = FaultFilterNotFilter;
                if (fault)
                    FaultAdd(owner, d, fault, SeverityError, header->Name, name.c_str());
            }
            break;
        case LineDefinition:
            // Filters and coded entries are defined by a condition, the other value types by
            // arithmetic. The comparison relies on the constants up to TypeMulti being the coded
            // types.
            ScanEntryStatement(owner, d,
                               header->Kind != KindFilter && header->ValueType > TypeMulti
                                   ? StatementArithmetic
                                   : StatementLogic,
                               index, header, text, laterAllowed);
            break;
        default:
            break;
        }
    }
}

namespace {
// Checks every grid, question, filter and variable in order, moving the
// progress bar (when there is one) with each hundredth of the directory.
int ScanLoop(HWND owner, FaultDescriptor* d, HWND progress) {
    NameIndex index;
    const int count = EntryCount();
    for (int i = 0; i < count; ++i) {
        EntryHeader header{};
        // Entries that cannot be read or have no name are left out of the index, so references to
        // them come back as not found.
        if (EntryGetByIndex(i, &header) >= 0 && header.Name[0])
            index.Names.emplace(Upper(header.Name), i);
    }
    // From here on Lookup uses the index. Names must not be added or changed until the scan is
    // over.
    ActiveIndex = &index;
    int shown = -1;
    // Warnings and errors let the scan go on to the next entry; a higher severity ends it.
    for (int i = 0; i < count && d->Severity <= SeverityError; ++i) {
        EntryHeader header{};
        if (EntryGetByIndex(i, &header) < 0)
            continue;
        // Redraws the box when the whole percentage changes. With 250 entries, 0 to 2 share 0
        // percent and entry 3 moves it to 1. The loop does not run for an empty directory, so
        // there is no division by zero.
        if (i * 100 / count != shown) {
            shown = i * 100 / count;
            ProgressStep(progress, shown, header.Name);
        }
        // Relies on the four kinds being consecutive constants from KindGrid to KindVariable.
        if (header.Kind >= KindGrid && header.Kind <= KindVariable)
            ScanEntryOne(owner, d, i, &header);
    }
    // The index is about to go out of scope; a pointer left behind would be followed by the next
    // Lookup.
    ActiveIndex = nullptr;
    ProgressStep(progress, 100, "{end}");
    return d->Severity;
}
} // namespace

// Scans without a window and leaves the faults in `d`, so releasing them with FaultListFree is up
// to the caller.
int ScanEntryList(HWND owner, FaultDescriptor* d) {
    return ScanLoop(owner, d, nullptr);
}

int ScanAndReport(HWND owner, int showAlways, const char* head, const char* fileName,
                  ScanLoopFunction loop, void* context) {
    // The descriptor lives in a global block because the modeless fault list stays open after this
    // function returns. Its fields are not set here, so the block has to come zeroed.
    HGLOBAL block = BlockAllocate(sizeof(FaultDescriptor));
    if (block == nullptr) {
        ShowMessage(owner, MsgOutOfMemory, WarningBox);
        return SeverityIncomplete;
    }
    auto* d = static_cast<FaultDescriptor*>(GlobalLock(block));
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    HWND progress = ProgressOpen(owner, head);
    // The loop's findings are taken from the descriptor, since it may be the caller's own loop
    // with its own context.
    loop(owner, d, progress, context);
    if (progress != nullptr)
        DestroyWindow(progress);
    SetCursor(cursor);

    // Copied out now, because the descriptor may soon belong to the dialog or be freed.
    const int severity = d->Severity;
    bool listed = false;
    if (severity == SeverityNone) {
        if (showAlways)
            ShowMessageText(owner, MsgScanClean, fileName, MB_OK | MB_ICONINFORMATION);
    } else if (severity <= SeverityError) {
        // With showAlways the list opens at once; otherwise the user is asked first, in words that
        // depend on the worst severity.
        bool show = showAlways != 0;
        if (!show)
            show = ShowMessageText(owner,
                                   severity == SeverityWarning ? MsgScanWarnings : MsgScanErrors,
                                   fileName, MB_YESNO | MB_ICONQUESTION) == IDYES;
        if (show) {
            // Released before the dialog is created, since DialogScan takes its own lock and keeps
            // it until it is destroyed.
            GlobalUnlock(block);
            HWND box = CreateDialogParamA(TheState->hProgramInstance, "SCANBOX", owner, DialogScan,
                                          reinterpret_cast<LPARAM>(block));
            // Once the window exists it owns the block and frees it in WM_DESTROY; freeing it here
            // as well would pull the list from under it.
            listed = box != nullptr;
            if (listed)
                AddWindowToList(owner, box, 0, 0);
            // Locked again so that both endings below have a lock to release, and so that the list
            // can be freed if no window was created.
            d = static_cast<FaultDescriptor*>(GlobalLock(block));
        }
    } else {
        ShowMessageText(owner, MsgScanIncomplete, fileName, WarningBox);
    }
    // The fault list hangs on the descriptor, so it is freed first, while the descriptor is still
    // locked.
    if (!listed) {
        FaultListFree(d);
        GlobalUnlock(block);
        BlockFree(&block, "hglbFD");
    } else {
        GlobalUnlock(block);
    }
    return severity;
}

// Gives scan loops passed to ScanAndReport from elsewhere a way to move the bar.
void ScanProgressStep(HWND progress, int percent, const char* text) {
    ProgressStep(progress, percent, text);
}

int ScanEntryReferences(HWND owner, int showAlways) {
    char file[PathBufferSize];
    lstrcpynA(file, TheState->ProjectFilePath, sizeof file);
    // The messages show the bare file name; a path without a backslash is used whole. The pointer
    // leads into the local copy, which lasts until ScanAndReport returns.
    const char* name = std::strrchr(file, '\\') ? std::strrchr(file, '\\') + 1 : file;
    return ScanAndReport(
        owner, showAlways, "Checking entry references", name,
        [](HWND o, FaultDescriptor* d, HWND progress, void*) { ScanLoop(o, d, progress); },
        nullptr);
}

int ShowFaultText(HWND dialog, const FaultDescriptor* d, int selected) {
    FaultRecord fault{};
    char text[256] = "";
    // A selection outside the list, such as the -1 of LB_GETCURSEL when nothing is selected, makes
    // FaultAt fail, and the empty text then clears the field.
    if (d != nullptr && FaultAt(d, selected, &fault))
        LoadResourceText(TheState->hProgramInstance, static_cast<UINT>(fault.TextNumber), text,
                         sizeof text);
    SetDlgItemTextA(dialog, IDD_SCANTEXT, text);
    return 0;
}

INT_PTR CALLBACK DialogScan(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto block = reinterpret_cast<HGLOBAL>(lParam);
        // The handle is kept as a property for freeing and the locked pointer in DWLP_USER for
        // reading. The lock is held for the life of the dialog, so the pointer stays valid between
        // messages.
        SetPropA(dialog, "hglbFD", block);
        auto* d = static_cast<FaultDescriptor*>(GlobalLock(block));
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
        ScanFill(dialog, d);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_SCANLIST:
            if (HIWORD(wParam) == LBN_SELCHANGE)
                ShowFaultText(dialog, DescriptorOf(dialog),
                              static_cast<int>(
                                  SendDlgItemMessageA(dialog, IDD_SCANLIST, LB_GETCURSEL, 0, 0)));
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // The dialog is modeless, so it is closed with DestroyWindow; EndDialog is for modal
            // ones.
            DestroyWindow(dialog);
            return TRUE;
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, ScanHelpTopic);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY: {
        DelWindowFromList(dialog, dialog);
        // Takes the handle back and removes the property, which Windows requires before a window
        // is gone. The order then matters: free the fault list through the pointer, release the
        // lock, and free the block last.
        auto block = static_cast<HGLOBAL>(RemovePropA(dialog, "hglbFD"));
        if (FaultDescriptor* d = DescriptorOf(dialog)) {
            FaultListFree(d);
            GlobalUnlock(block);
        }
        BlockFree(&block, "hglbFD");
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Handles no input; ScanAndReport creates and destroys the box and ProgressStep fills it.
INT_PTR CALLBACK DialogProgress(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

namespace {
// The scores of the entry's responses, "," between them, "U" for a
// response without a score.
std::string ResponseScores(HWND owner, int directoryIndex) {
    EntryHeader found{};
    if (EntryGetByIndex(directoryIndex, &found) < 0)
        return "";
    EntryHeader entry{};
    // Reads through a copied position, leaving the directory header as it was.
    int position = found.TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, &found, 1) != 0)
        return "";
    std::string scores;
    {
        // The inner scope ends the lock on the responses before EntryStorageFree releases the
        // entry.
        BlockLock<ResponseBlock> responses(entry.hRDS);
        // Three responses scored 1, none and 3 give "1,U,3". If the block cannot be locked, the
        // text stays empty.
        for (int r = 0; responses && r < entry.Responses; ++r) {
            if (r > 0)
                scores += ',';
            const ResponseBlock& response = responses[static_cast<size_t>(r)];
            const double score = response.Score;
            if (!ResponseHasScore(response)) {
                scores += 'U';
            } else {
                char text[NumberTextSize];
                DoubleToText(score, text);
                scores += text;
            }
        }
    }
    EntryStorageFree(owner, &entry);
    return scores;
}

// An arithmetic definition written out as a VQ expression.
class VqArithmetic {
  public:
    // `capacity` is the size of the caller's buffer, terminator included. The text is kept by
    // pointer and must outlive the object.
    VqArithmetic(HWND owner, const char* text, bool full, int capacity)
        : owner_(owner), p_(text), full_(full), capacity_(capacity) {}

    // 0, or the message that stopped the translation.
    unsigned Run() {
        // Follows the same grammar as ArithmeticCheck but writes while it reads, so Out() holds
        // the part translated so far when it stops.
        int depth = 0;
        for (;;) {
            while (*p_ == '(') {
                ++depth;
                ++p_;
                if (!Put("("))
                    return stop_;
            }
            if (!Operand())
                return stop_;
            while (*p_ == ')') {
                // A closing parenthesis without an opening one stops at once, before it is
                // written.
                if (--depth < 0)
                    return MsgUnbalancedParentheses;
                ++p_;
                if (!Put(")"))
                    return stop_;
            }
            if (*p_ == '\0')
                break;
            if (std::strchr("+-*/", *p_) == nullptr || p_[1] == '\0')
                return MsgArithmeticFaulty;
            if (!Put(std::string(1, *p_++)))
                return stop_;
        }
        return depth != 0 ? static_cast<unsigned>(MsgUnbalancedParentheses) : 0u;
    }
    const std::string& Out() const { return out_; }

  private:
    bool Put(const std::string& text) {
        // The ">=" leaves a byte for the terminator: a capacity of 10 takes 9 characters. Text
        // that does not fit is left out whole, not cut.
        if (static_cast<int>(out_.size() + text.size()) >= capacity_) {
            stop_ = MsgDefinitionTooLong;
            return false;
        }
        out_ += text;
        return true;
    }
    bool Faulty() {
        stop_ = MsgArithmeticFaulty;
        return false;
    }

    // kind: 0 plain or min/max, 1 ct, 2 score.  The reference, or false.
    bool Reference(int kind, int* directoryIndex) {
        std::string name;
        if (!FormulaName(&p_, &name))
            return Faulty();
        const Found found = Lookup(name);
        // The serial has no codes, so it is refused inside ct and score.
        if (found.Index < -1 || (found.Index == -1 && kind != 0))
            return Faulty();
        if (found.Index >= 0 && !ArithmeticUsable(found, kind))
            return Faulty();
        *directoryIndex = found.Index;
        char quoted[80];
        // Written as it stands in the definition, grid element suffix included, and not in the
        // directory's spelling.
        QuoteVariableName(name.c_str(), quoted, sizeof quoted);
        return Put(quoted);
    }

    bool Close() {
        if (*p_ != ')') {
            stop_ = MsgUnbalancedParentheses;
            return false;
        }
        ++p_;
        return Put(")");
    }

    bool Operand() {
        if ((*p_ >= '0' && *p_ <= '9') || *p_ == '-' || *p_ == '.') {
            char* end = nullptr;
            std::strtod(p_, &end);
            if (end == p_)
                return Faulty();
            // The digits are copied, not reformatted, so "1.50" stays "1.50".
            const std::string number(p_, static_cast<const char*>(end));
            p_ = end;
            return Put(number);
        }
        int index = 0;
        for (const char* f : {"min(", "max("}) {
            if (_strnicmp(p_, f, 4) != 0)
                continue;
            p_ += 4;
            // The full form puts "%" before the function name, giving "%min(" or "%max(".
            if (!Put(std::string(full_ ? "%" : "") + f))
                return false;
            for (;;) {
                if (!Reference(0, &index))
                    return false;
                if (*p_ != ',')
                    break;
                ++p_;
                if (!Put(","))
                    return false;
            }
            return Close();
        }
        if (_strnicmp(p_, "ct(", 3) == 0) {
            p_ += 3;
            return Put("ct(") && Reference(1, &index) && Close();
        }
        if (_strnicmp(p_, "score(", 6) == 0) {
            p_ += 6;
            // The short form keeps score(...) as it is. The full form writes the quoted name
            // followed by its scores, as in Q5 and then (1,U,3), so the word "score" disappears.
            if (!full_)
                return Put("score(") && Reference(2, &index) && Close();
            // Writes the name and also sets the index that ResponseScores needs, so it has to come
            // first.
            if (!Reference(2, &index))
                return false;
            if (*p_ != ')') {
                stop_ = MsgUnbalancedParentheses;
                return false;
            }
            ++p_;
            std::string scores(1, '(');
            scores += ResponseScores(owner_, index);
            scores += ')';
            return Put(scores);
        }
        return Reference(0, &index);
    }

    HWND owner_;
    const char* p_;
    bool full_;
    int capacity_;
    // Zero while things go well; otherwise the message Run returns to say why it stopped.
    unsigned stop_ = 0;
    std::string out_;
};
} // namespace

int ArithmeticToVQ(HWND owner, const char* text, int fullForm, char* output, int capacity) {
    if (output == nullptr || capacity <= 0)
        return -1;
    output[0] = '\0';
    std::string work;
    // Drops the blanks, as the translation does not step over them. A null text is treated as
    // empty.
    for (const char* c = text ? text : ""; *c != '\0'; ++c)
        if (*c != ' ')
            work += *c;
    // An empty definition becomes the constant "0" and returns 1, so the caller can tell it from a
    // translated one, which returns 0.
    if (work.empty()) {
        lstrcpynA(output, "0", capacity);
        return 1;
    }
    VqArithmetic translation(owner, work.c_str(), fullForm != 0, capacity);
    const unsigned stop = translation.Run();
    // Copied before the result is tested, so after a failure the output holds the part translated
    // up to that point, the same text the message shows.
    lstrcpynA(output, translation.Out().c_str(), capacity);
    if (stop != 0) {
        ShowMessageText(owner, stop, translation.Out().c_str(), WarningBox);
        return -1;
    }
    return 0;
}
