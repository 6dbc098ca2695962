/*
 * Turns a questionnaire project into readable report lines, each listing opened with ReportOpen,
 * filled through Line and Plain, and finished with ReportClose. The settings listing reads the
 * global record and the control settings. The summary walks the entry directory and loads an
 * entry's stored blocks just when data locations are asked for. The detail listing goes back to
 * the master text, reads statements from an entry's text position and turns each into lines by its
 * tag letter, with a small state carried from one statement to the next. Line and Switch work on
 * TheGlobal, so it must be set, and a report must be open before a line is written.
 */
#include "view/Listings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "view/ViewFiles.h"

namespace {
// Labels of the seven page settings, keyed by their letter in the master
// file, in the order of the global record's page settings.
constexpr char PageLetters[] = "WLCSRGN";
// The order matters twice: DetailStatement uses a letter's place in PageLetters as the index here,
// and ViewProjectSettings pairs these labels with its values by position.
constexpr const char* PageLabels[] = {
    "Width of questionnaire page (characters)",
    "Length of questionnaire page (lines)",
    "Columns on questionnaire page",
    "Width of report or table page (characters)",
    "Length of report or table page (lines)",
    "Grid column width (characters)",
    "Empty lines before entry",
};
// PageLetters counts its closing NUL, so 8 - 1 must equal the 7 labels.
static_assert(sizeof PageLabels / sizeof PageLabels[0] == sizeof PageLetters - 1);

// A text chosen by a letter, with the text for any other letter last.
struct LetterText {
    char Letter;
    const char* Text;
};
// The last row is the fallback and its letter is never compared, so a table needs at least that
// row. With LayoutTexts, 'D' gives "Dashes line" and 'Z' gives "Unknown layout".
template <size_t N> const char* ByLetter(const LetterText (&table)[N], char letter) {
    for (size_t i = 0; i + 1 < N; ++i)
        if (table[i].Letter == letter)
            return table[i].Text;
    return table[N - 1].Text;
}

// Looked up by the third character of an S statement whose first is 'L'; the tables below go by
// the first character of their X, T or O statement.
constexpr LetterText LayoutTexts[] = {
    {'B', "Blank line"}, {'D', "Dashes line"}, {'U', "Underlines line"}, {0, "Unknown layout"}};
constexpr LetterText TextLabels[] = {{'B', "Text before"},
                                     {'A', "Text after"},
                                     {'P', "Punching instruction"},
                                     {'R', "Routing instruction"},
                                     {'Q', "Question routing"},
                                     {'I', "Interviewer instructions"},
                                     {'C', "Code to"},
                                     {0, "Unknown text"}};
constexpr LetterText ResponseTypes[] = {{'S', "Single response only if present"},
                                        {'R', "Reject category"},
                                        {'U', "User defined reject category"},
                                        {'P', "Print only, no data"},
                                        {'F', "Fixed position, no randomise"},
                                        {'I', "Ignore response filter"},
                                        {'K', "Refuse input"},
                                        {'D', "Suspend input"},
                                        {0, "Unknown special"}};
constexpr LetterText QuestionTypes[] = {{'S', "Single code only"},
                                        {'M', "Multiple coding allowed"},
                                        {'W', "Weight with decimal point"},
                                        {'I', "Integer without decimal point"},
                                        {'C', "Character"},
                                        {'T', "Text for interviewer"},
                                        {'V', "Verbatim"},
                                        {'Y', "Date"},
                                        {'H', "Time"},
                                        {0, "Unknown type"}};
constexpr LetterText OptionLabels[] = {{'B', "Base for following response"},
                                       {'R', "Row ranking begins"},
                                       {'E', "End row ranking"},
                                       {'P', "New page"},
                                       {'V', "Score value"},
                                       {'Z', "Suppress if zero"},
                                       {'S', "Suppress always"},
                                       {'C', "Sum"},
                                       {'Q', "Ignore"},
                                       {'X', "No figures"},
                                       {0, "Unknown type"}};

// Positions (from 0) of the "C U" project switches the listings read.
enum SwitchPosition : int {
    SwitchDataExists = 0,
    SwitchLocationsFixed = 1,
    SwitchDatabaseMaster = 2,
    SwitchDbcs = 3,
    SwitchDataType = 6,
    SwitchQuestionNames = 7,
    SwitchRecordForm = 11,
    SwitchFullWidth = 15,
};
char Switch(int position) {
    return TheGlobal->ProjectSwitches[position];
}

void Line(int code, const std::string& text) {
    ViewReportWrite(TheGlobal, code, text.c_str());
}
void Plain(const std::string& text) {
    Line(0, text);
}

// Both ends are inclusive: start 5 and width 3 give "5-7". Width 1 gives "5-5", which is why the
// card location handles a single column by itself.
std::string Range(int start, int width) {
    return std::to_string(start) + "-" + std::to_string(start + width - 1);
}

// " 1 (3)": every card in use, optional cards in parentheses; the list stops
// after the card that found it already longer than the catalogue allows.
std::string CardTypeList() {
    std::string list;
    for (int card = 1; card <= CardTypeCount; ++card) {
        // Cards are counted from 1 but stored from 0. Type 0 is a card not in use, type 2 an
        // optional one.
        const int type = TheGlobal->CardTypes[card - 1];
        if (type == 0)
            continue;
        list += type == 2 ? " (" : " ";
        // Taken before the number is added but acted on after it, so the last card listed still
        // gets its number and closing parenthesis.
        const bool full = list.size() > 2049;
        list += std::to_string(card);
        if (type == 2)
            list += ")";
        if (full)
            break;
    }
    return list;
}

// The buffer holds 1003 characters and a NUL, the same limit SummaryLocations puts on texts, and
// starts empty so that there is a valid string if nothing is written to it.
std::string EntryText(HWND owner, const char* name, const EntryHeader& entry) {
    char text[1004] = "";
    EntryTitleTextOf(owner, 0, name, entry, text, sizeof text);
    return text;
}

// Leave `d` null for a format with three conversions or fewer. Arguments beyond those the format
// uses are ignored, so a shorter format can pass "" for `c`.
std::string Formatted(const char* format, const char* a, const char* b, const char* c,
                      const char* d = nullptr) {
    // The 64 extra bytes must cover the format's own characters, its padding and the NUL. The
    // widest format here, "%-10s %-30s %6s %-s", needs 10 + 30 + 6 + 3 blanks + 1 = 50 even when
    // the texts are empty; a wider format needs a larger reserve.
    std::string out(
        std::strlen(a) + std::strlen(b) + std::strlen(c) + (d ? std::strlen(d) : 0) + 64, '\0');
    const int n = d ? std::snprintf(out.data(), out.size(), format, a, b, c, d)
                    : std::snprintf(out.data(), out.size(), format, a, b, c);
    // Cuts off the unused tail of the buffer; a formatting error gives an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Element k of a grid is named with the grid's name, "%" and a letter
// counted by character code from "a".
std::string ElementName(const char* grid, int k) {
    // For a grid "AGE", element 0 is "AGE%a" and element 2 is "AGE%c".
    return std::string(grid) + "%" + static_cast<char>('a' + k);
}

// Decides which entries a location summary shows. Filters, variables and markers are left out, and
// so are questions and grids of the display and verbatim types.
bool ListsLocations(const EntryHeader& e) {
    return (e.Kind == KindGrid || e.Kind == KindQuestion) && e.ValueType != TypeDisplay &&
           e.ValueType != TypeVerbatim;
}

// Mode 1 of the summary: the question's location and text, or a grid's
// elements with their locations.
void SummaryLocations(HWND owner, const EntryHeader& entry, const char* code) {
    // Zeroed first because EntryStorageFree is called on it on each way out, including after a
    // failed read.
    EntryHeader loaded{};
    // A copy, because the read takes the position by address and the caller's header must stay as
    // it is.
    int position = entry.TextPosition;
    const bool read = EntryReadIn(owner, LineMft, nullptr, &position, &loaded, &entry, 1) == 0;
    if (entry.Kind == KindQuestion) {
        // Both stay empty when the entry cannot be read or its block cannot be locked, so the
        // question still gets its row with code and name.
        std::string location, text;
        if (read) {
            BlockLock<QuestionBlock> q(loaded.hQDS);
            if (q) {
                location = std::to_string(q->LocationColumn);
                text.assign(q->Text, strnlen(q->Text, 1003));
            }
        }
        Plain(Formatted("%-10s %-30s %6s %-s", code, entry.Name, location.c_str(), text.c_str()));
        EntryStorageFree(owner, &loaded);
        return;
    }
    // The grid's own row has no location, since the elements carry them. It is written before the
    // read is checked, so an unreadable grid still appears.
    Plain(Formatted("%-10s %-30s %6s %-s", code, entry.Name, "", ""));
    if (!read) {
        EntryStorageFree(owner, &loaded);
        return;
    }
    {
        // The inner braces end this lock before EntryStorageFree releases the storage it points
        // into.
        BlockLock<QuestionBlock> questions(loaded.hQDS);
        // Runs on across the question blocks: blocks of 2 and 3 elements are lettered a, b and
        // then c, d, e. Blocks without elements use up no letter.
        int letter = 0;
        for (int i = 0; questions && i < loaded.QuestionBlocks; ++i) {
            const QuestionBlock& q = questions[static_cast<size_t>(i)];
            if (q.ElementCount <= 0)
                continue;
            BlockLock<ElementText> texts(q.hGEDS);
            if (!texts) {
                ShowMessageText(owner, MsgOutOfMemory, "lpgeds", MB_OK | MB_ICONWARNING);
                continue;
            }
            for (int k = 0; k < q.ElementCount; ++k) {
                const std::string name = ElementName(entry.Name, letter++);
                // Elements of a block lie side by side from its first column: with column 101 and
                // width 2, element k = 3 starts at 101 + 3 * 2 = 107. The count restarts with each
                // block, unlike the letter.
                const std::string location = std::to_string(q.LocationColumn + k * q.ElementWidth);
                const std::string text(texts[static_cast<size_t>(k)].Text,
                                       strnlen(texts[static_cast<size_t>(k)].Text, 1003));
                Plain(Formatted("           %-8s %6s %-s", name.c_str(), location.c_str(),
                                text.c_str(), nullptr));
            }
        }
    }
    EntryStorageFree(owner, &loaded);
}

// Detail listing ------------------------------------------------------------

// The letter whose line start code is `code` (0 when none).
char TagOf(int code) {
    // The first letter with a matching code wins. A result of 0 has no case in DetailStatement, so
    // such a statement is listed as faulty.
    for (int c = 0; c < 26; ++c)
        if (TheGlobal->LineStartCodes[c] == code)
            return static_cast<char>('A' + c);
    return 0;
}

// "[name] title": the name up to the first "]" within the first 33
// characters (a 30-character name in brackets and a blank), the title after
// the "]" and one more character.  Without a "]" there both are the rest.
void BracketNameTitle(const char* data, std::string* name, std::string* title) {
    const char* close = nullptr;
    for (int i = 0; i < 33 && data[i]; ++i)
        if (data[i] == ']') {
            close = data + i;
            break;
        }
    if (!close) {
        *name = *title = data[0] ? data + 1 : "";
        return;
    }
    // Expects `data` to start with "[". For "[AGE] How old" the "]" is at index 4, the name is
    // "AGE" and the title "How old". The character after "]" is dropped unseen, and testing it for
    // NUL first keeps the title from starting beyond the end of the string.
    name->assign(data + 1, close);
    *title = close[1] ? close + 2 : "";
}

// What one entry's statements leave behind for later ones. The counters number the responses and
// elements from 1, and the flags decide how a T statement is read; once set, a flag holds until
// the entry ends.
struct DetailState {
    int Responses = 0;
    int Elements = 0;
    bool ResponseFlag = false;
    bool NameFlag = false;
};

// Locations are shown once data exists or the locations are fixed, that is, when either switch is
// not blank, but not for a database master.
bool LocationsShown() {
    return !(Switch(SwitchDataExists) == ' ' && Switch(SwitchLocationsFixed) == ' ') &&
           Switch(SwitchDatabaseMaster) != 'M';
}

// Splits the data at the first 'L' within 30 characters: in "101L2" the location is 101 and the
// width 2. Without an 'L' the data is taken as a location alone and is not tested for zero.
void DetailLocation(const char* data) {
    const char* l = nullptr;
    for (int i = 0; i < 30 && data[i]; ++i)
        if (data[i] == 'L') {
            l = data + i;
            break;
        }
    if (!l) {
        if (LocationsShown())
            Line(ListDataLocation, data);
        return;
    }
    // atoi stops at the 'L', so "101L2" is tested as 101, while the line receives the whole text.
    // The width below does not depend on LocationsShown and is left out just when it is zero.
    if (std::atoi(data) != 0 && LocationsShown())
        Line(ListDataLocation, data);
    if (std::atoi(l + 1) != 0)
        Line(ListDataLocationWidth, l + 1);
}

// Writes the lines of one statement; true when it ends the entry.
bool DetailStatement(char tag, const char* data, DetailState& s) {
    // Statement data is a sub-letter, one separator and the rest: "P W 80" gives sub 'P', third
    // 'W' and text "W 80". The tests on the first two characters keep short data from being read
    // past its NUL.
    const char sub = data[0];
    const char* text = sub && data[1] ? data + 2 : "";
    const char third = sub && data[1] ? data[2] : '\0';
    auto faulty = [&](const char* prefix) { Line(ListFaultyLine, std::string(prefix) + data); };
    // Shared by the Q, V and F statements: 'B' writes nothing, 'E' ends the entry and "[" starts a
    // name and title. The result is passed on as DetailStatement's own. Filters leave NameFlag
    // alone, so it is a question or variable name that makes a later T statement a question type.
    auto named = [&](unsigned nameLabel, unsigned titleLabel, const char* prefix, bool setsFlag) {
        if (sub == 'B')
            return false;
        if (sub == 'E')
            return true;
        if (sub != '[') {
            faulty(prefix);
            return false;
        }
        std::string name, title;
        BracketNameTitle(data, &name, &title);
        Line(nameLabel, name);
        Line(titleLabel, title);
        if (setsFlag)
            s.NameFlag = true;
        return false;
    };
    switch (tag) {
    case 'S':
        if (sub == 'L')
            Plain(ByLetter(LayoutTexts, third));
        else if (sub == 'P') {
            // strchr also finds the closing NUL, so a missing letter would give index 7, one past
            // the last label; testing `third` below prevents that.
            const char* at = std::strchr(PageLetters, third);
            const bool known = third && at;
            // The value starts at index 4: "P W 80" becomes "Width of questionnaire page
            // (characters): 80". Data of 4 characters or fewer leaves the value empty.
            Plain(std::string(known ? PageLabels[at - PageLetters] : "Unknown layout") + ": " +
                  (std::strlen(data) > 4 ? data + 4 : ""));
        } else if (sub == 'X')
            Line(ListAdditionalText, text);
        else if (sub == 'E') {
            // Other letters write no line here, not even a faulty one.
            if (third == 'B')
                Plain("Blank allowed");
            else if (third == 'R')
                Plain("Randomise responses");
        } else
            faulty("S ");
        return false;
    case 'X':
        Plain(std::string(ByLetter(TextLabels, sub)) + ": " + text);
        return false;
    case 'Q':
        return named(ListQuestionName, ListQuestionTitle, "Q ", true);
    case 'V':
        return named(ListVariableName, ListVariableTitle, "V ", true);
    case 'F':
        return named(ListFilterName, ListFilterText, "F ", false);
    case 'G':
        if (sub == 'E')
            return true;
        if (sub == 'B' || sub == 'Q' || sub == 'R') {
            Plain("");
            if (sub == 'B')
                Line(ListGrid, text);
            else if (sub == 'Q')
                Line(ListGridQuestion, "");
            else
                Line(ListGridResponses, text);
        } else
            faulty("G ");
        return false;
    case 'T':
        // The order of these tests matters. Once a response has been read in a question, both
        // flags are set, and testing NameFlag first would list the response's type as a question
        // type. With neither flag set the statement describes a grid.
        if (s.ResponseFlag)
            Line(ListResponseType, ByLetter(ResponseTypes, sub));
        else if (s.NameFlag)
            Line(ListQuestionType, ByLetter(QuestionTypes, sub));
        else {
            // Just the first character is tested, so a width that begins with '0' gets no line. "H
            // 12" gives a width of 12 and "Horizontal".
            if (text[0] != '0')
                Line(ListGridColumnWidth, text);
            Line(ListGridType, sub == 'H' ? "Horizontal" : "Vertical");
        }
        return false;
    case 'L':
        DetailLocation(data);
        return false;
    case 'R':
        ++s.Responses;
        // From here to the end of the entry, T statements describe responses.
        s.ResponseFlag = true;
        Plain("");
        Line(ListResponse, std::to_string(s.Responses) + " " + data);
        return false;
    case 'E':
        ++s.Elements;
        Plain("");
        Line(ListElement, std::to_string(s.Elements) + " " + data);
        return false;
    case 'D':
        Line(ListBaseText, data);
        return false;
    case 'B':
        Line(ListFilterName, data);
        return false;
    case 'Y':
        Line(ListBaseDefinition, data);
        return false;
    case 'O':
        Plain(std::string(ByLetter(OptionLabels, sub)) + ": " + text);
        return false;
    case 'P':
        Plain(data);
        return false;
    default:
        // Reached for tag 0 and for letters without a case of their own. No tag is put in front,
        // unlike in the faulty lines above.
        Line(ListFaultyLine, data);
        return false;
    }
}

// Lists one entry from its text position up to its end statement, or to the
// end of the master text.
void DetailEntry(const EntryHeader& entry) {
    // Created anew for each entry, so response and element numbers restart at 1.
    DetailState state;
    // Passed by address to each read, so the loop goes on from one statement to the next while the
    // header's own position stays unchanged.
    int position = entry.TextPosition;
    char data[2049];
    for (;;) {
        const int code = MFTStatementIn(&position, data, sizeof data);
        if (code == 99)
            return; // the master text ended without an end statement
        if (DetailStatement(TagOf(code), data, state))
            return;
    }
}
} // namespace

void EntryTypeCode(int kind, int valueType, int responses, int width, char* code, int size) {
    std::string out;
    switch (kind) {
    case KindGrid:
        out = "G";
        break;
    case KindQuestion:
        out = "Q";
        break;
    case KindFilter:
        out = "F";
        break;
    case KindVariable:
        out = "V";
        break;
    case KindMarker:
        out = "P";
        break;
    default:
        out = "?";
    }
    if (kind == KindGrid || kind == KindQuestion || kind == KindVariable) {
        // Value types count from 1, so type 1 takes the first letter; a type outside 1 to 9 shows
        // '?' and does not index the letters.
        const char letter =
            valueType >= 1 && valueType <= 9 ? ValueTypeLetters[valueType - 1] : '?';
        out += std::string(" ") + letter + " ";
        // Coded types show their number of responses, other types with data their width. Variables
        // get no width, which is why "V I " ends in a blank.
        if (valueType == TypeSingle || valueType == TypeMulti)
            out += std::to_string(responses);
        else if (kind != KindVariable &&
                 (valueType == TypeReal || valueType == TypeInteger || valueType == TypeText ||
                  valueType == TypeDate || valueType == TypeTime))
            out += std::to_string(width);
    }
    // Cuts the code to size - 1 characters and ends it with NUL: "Q S 5" needs a size of at least
    // 6.
    lstrcpynA(code, out.c_str(), size);
}

// Values are taken from `global`, but Line and Switch use TheGlobal, so the listing is consistent
// only when both are the same record.
void ViewProjectSettings(GlobalRecord* global) {
    const ControlSettings& c = TheState->Control;
    ViewReportWrite(global, ReportOpen, "");
    Line(ListProgramFolder, global->ProgramFolder);
    Line(ListProjectFolder, global->ProjectFolder);
    Line(ListQuestionnaireName, TheState->QuestionnaireName);
    Line(ListQuestionnaireTitle, c.Title1);
    if (c.Title3[0])
        Line(ListFootnote, c.Title3);
    Plain("");
    // The location is nested here because its width is the length of the job number: "1234" at
    // column 1 is listed as "1-4".
    if (c.JobNumber[0]) {
        Line(ListJobNumber, c.JobNumber);
        if (global->JobNumberLocation != 0)
            Line(ListJobNumberLocations,
                 Range(global->JobNumberLocation, static_cast<int>(std::strlen(c.JobNumber))));
    }
    if (c.Title2[0])
        Line(ListJobTitle, c.Title2);
    Line(ListSerialWidth, std::to_string(global->SerialWidth));
    // A start of 0 means that no location is set; the card lines below follow the same rule.
    if (global->SerialStart != 0)
        Line(ListSerialLocation, Range(global->SerialStart, global->SerialWidth));
    if (global->CardStart != 0) {
        Line(ListCardWidth, std::to_string(global->CardWidth));
        Line(ListCardLocation, global->CardWidth <= 1
                                   ? std::to_string(global->CardStart)
                                   : Range(global->CardStart, global->CardWidth));
        Line(ListCardTypes, CardTypeList());
    }
    Line(ListCodeOrder, global->CodeOrder);
    Plain("");
    Line(Switch(SwitchDataType) == 'A' ? ListFixedCharacter : ListColumnBinary, " ");
    if (Switch(SwitchDataExists) == 'D')
        Line(ListDataFileExists, " ");
    if (Switch(SwitchLocationsFixed) == 'L')
        Line(ListLocationsFixed, " ");
    if (Switch(SwitchDbcs) == 'D')
        Line(ListDbcs, " ");
    if (Switch(SwitchQuestionNames) == 'Q')
        Line(ListQuestionNamesOnTables, " ");
    if (Switch(SwitchDatabaseMaster) == 'M')
        Line(ListDatabaseMaster, " ");
    if (Switch(SwitchRecordForm) == 'S')
        Plain("Each questionnaire stored in one long record");
    else if (Switch(SwitchRecordForm) == 'M')
        Plain("Each questionnaire stored in lines of 80-99 columns (cards)");
    if (Switch(SwitchFullWidth) == 'W')
        Plain("Use full width for response keys");
    if (global->DataFileName[0])
        Line(ListDataFileName, global->DataFileName);
    Plain("");
    const PageSettings& p = global->Page;
    // Must stay in the order of PageLabels. The static_assert there checks the number of labels,
    // not this pairing.
    const int values[] = {p.Width,        p.Length,     p.Columns,   p.ReportWidth,
                          p.ReportLength, p.GridColumn, p.EmptyLines};
    for (int i = 0; i < 7; ++i)
        Plain(std::string(PageLabels[i]) + ": " + std::to_string(values[i]));
    Plain("");
    Line(ListEntryCount, std::to_string(EntryCount()));
    ViewReportWrite(global, ReportClose, "");
}

void ViewEntriesSummary(HWND owner, int mode) {
    ViewReportWrite(TheGlobal, ReportOpen, "");
    int listed = 0;
    const int count = EntryCount();
    for (int i = 0; i < count; ++i) {
        EntryHeader entry{};
        // Entries that cannot be read are skipped and not counted.
        if (EntryGetByIndex(i, &entry) < 0)
            continue;
        if (mode > 0 && !ListsLocations(entry))
            continue;
        // Counts entries, not lines: a grid counts once however many elements follow it.
        ++listed;
        char code[32];
        EntryTypeCode(entry.Kind, entry.ValueType, entry.Responses, entry.Width, code, sizeof code);
        if (mode > 0) {
            SummaryLocations(owner, entry, code);
            continue;
        }
        Plain(Formatted("%-10s %-30s %-s", code, entry.Name,
                        EntryText(owner, entry.Name, entry).c_str()));
        if (entry.Kind != KindGrid)
            continue;
        // Here the number of elements comes from the directory header, so no stored blocks need
        // loading. The letters start at "a" for each grid.
        for (int j = 0; j < entry.GridElements; ++j) {
            const std::string name = ElementName(entry.Name, j);
            Plain(Formatted("           %-30s %-s", name.c_str(),
                            EntryText(owner, name.c_str(), entry).c_str(), ""));
        }
    }
    Plain("");
    Line(ListEntryCount, std::to_string(listed));
    ViewReportWrite(TheGlobal, ReportClose, "");
}

void ViewEntriesDetail(int index, const EntrySelection* selection) {
    ViewReportWrite(TheGlobal, ReportOpen, "");
    const int count = EntryCount();
    // For a single entry it serves as a marker that the entry has been handed out.
    int next = 0; // place in the selection, or the directory index
    auto take = [&](int* entryIndex) {
        if (index == -2) {
            if (!selection || next >= selection->Count)
                return false;
            *entryIndex = selection->Indexes[next++];
            return true;
        }
        if (index == -1) {
            if (next >= count)
                return false;
            *entryIndex = next++;
            return true;
        }
        // The first call sees 0 and goes on; the second sees 1 and ends the loop.
        if (next++ > 0)
            return false;
        *entryIndex = index;
        return true;
    };
    int entryIndex = 0;
    // `count` is tested before `take`, so an empty directory gives a report without entries,
    // whatever `index` is.
    for (bool first = true; count > 0 && take(&entryIndex); first = false) {
        EntryHeader entry{};
        // Ends the listing at the first entry that cannot be read, where the summary would skip
        // it. The report is still closed below.
        if (EntryGetByIndex(entryIndex, &entry) < 0)
            break;
        if (!first)
            Plain("");
        DetailEntry(entry);
    }
    ViewReportWrite(TheGlobal, ReportClose, "");
}
