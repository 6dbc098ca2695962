/*
 * Converts project entries between their tagged text lines and the memory blocks behind an
 * EntryHeader. EntryReadIn finds an entry's begin line, sets up storage for its kind and passes
 * control to the reader of that kind; EntryWriteTo produces the lines again. All readers advance
 * one shared position, and a line that belongs to the next part is put back for whoever reads
 * next. A question or grid is read before its responses, because its type, width and location
 * decide how these are understood. Responses without a width take a running data location, which
 * reader and writer must advance alike, since the writer leaves out locations the reader can work
 * out.
 */
#include "project/QuestionEntries.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "project/FilterEntries.h"
#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "core/DataLocations.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// Only these two types carry a response list; entries of other types have their responses neither
// read nor written.
bool IsCoded(int valueType) {
    return valueType == TypeSingle || valueType == TypeMulti;
}

// The place of a punch-row letter in the code order, from 1; 0 when the
// letter is not there (upper case is looked for first, then lower case).
int CodeRow(char letter) {
    const char* order = TheGlobal->CodeOrder;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // The test for '\0' is needed because strchr finds the terminator of the string, which would
    // give a row one past the last code. The result counts from 1, so 0 is free to mean not found.
    if (const char* p = upper ? std::strchr(order, upper) : nullptr)
        return static_cast<int>(p - order) + 1;
    if (const char* p = lower ? std::strchr(order, lower) : nullptr)
        return static_cast<int>(p - order) + 1;
    return 0;
}

// A one-letter flag line of a response ("O x", "T x"): sets the flag of
// its letter; a second line of the same letter is reported and the flag
// stays set.  False when the letter is not one of `letters`.
bool LetterFlagLine(HWND owner, const char* line, const char* letters, int* flags) {
    // The index found in the letter list is also the slot in flags, so the array needs a slot for
    // every letter in that list.
    const int index = LetterIndex(letters, line[2]);
    if (index < 0)
        return false;
    if (flags[index])
        ReportLine(owner, MsgDuplicateSetting, line);
    flags[index] = 1;
    return true;
}

int OptionIndex(char letter) {
    return letter ? LetterIndex(OptionLetters, letter) : -1;
}

// Reads one end of a range, where U stands for no bound and is stored as MissingInt64; BoundText
// does the reverse. The pointer is left after what was read, so the caller can go on from there.
bool ParseBound(const char** p, int64_t* value) {
    while (**p == ' ')
        ++*p;
    if (**p == 'U' || **p == 'u') {
        *value = MissingInt64;
        ++*p;
        return true;
    }
    return ReadNumber(p, value);
}

// "S E V low<>high extra..." of a numeric, date or time question.
void ParseRange(const char* text, QuestionBlock* question) {
    const char* p = text;
    int64_t value = 0;
    if (ParseBound(&p, &value))
        question->LowBound = value;
    // The search starts after the low bound. Without a ">" the high bound and the extra values
    // stay as they were. For "1<>99 5 6" the low bound is 1, the high bound 99, and 5 and 6 become
    // the two extra values.
    const char* greater = std::strchr(p, '>');
    if (!greater)
        return;
    p = greater + 1;
    if (ParseBound(&p, &value))
        question->HighBound = value;
    question->ExtraCount = 0;
    while (question->ExtraCount < 3 && ReadNumber(&p, &value))
        question->Extra[question->ExtraCount++] = value;
}

// Reads the page-setting letter and number of an "S P" line.
bool ParsePage(const char* text, int* slot, int* value) {
    while (*text == ' ')
        ++text;
    // The slot is the letter's position in PageLetters, and WritePageLines goes from slot back to
    // letter. Both outputs are set only when letter and number have been read.
    const int index = *text ? LetterIndex(PageLetters, *text) : -1;
    if (index < 0)
        return false;
    const char* p = text + 1;
    if (!ReadInt(&p, value))
        return false;
    *slot = index;
    return true;
}

int ElementAppend(HWND owner, QuestionBlock* question, const char* text) {
    // The block grows by one element for each line, allocated on the first and resized after that.
    // The handle is passed by address because a resize may replace it.
    const size_t size = sizeof(ElementText) * static_cast<size_t>(question->ElementCount + 1);
    if (!question->hGEDS) {
        question->hGEDS = BlockAllocate(size);
        if (!question->hGEDS) {
            ShowMessageText(owner, MsgOutOfMemory, "Element allocate", WarningBox);
            return -1;
        }
    } else if (!BlockResize(&question->hGEDS, size)) {
        ShowMessageText(owner, MsgOutOfMemory, "Element reallocate", WarningBox);
        return -1;
    }
    BlockLock<ElementText> elements(question->hGEDS);
    if (!elements) {
        ShowMessageText(owner, MsgOutOfMemory, "Element lock", WarningBox);
        return -1;
    }
    CopyTrimmed(elements[static_cast<size_t>(question->ElementCount)].Text, 501, text);
    // Counted only after the text is stored, so a failed allocation or lock leaves the count
    // matching the elements present.
    ++question->ElementCount;
    return 0;
}

// Moves past the rest of an entry whose responses are not read: up to and
// including its end line, or back before the next entry.
void SkipToEnd(LineReader& reader, const char* endTag) {
    while (reader.Next()) {
        if (TagIs(reader.Line, endTag))
            return;
        // When the end line is missing, the next entry's begin line or the Z line is put back, so
        // that the next reader still finds it.
        if (IsBeginLine(reader.Line) || reader.Line[0] == 'Z') {
            reader.Back();
            return;
        }
    }
}

void QuestionBlockStart(QuestionBlock* question) {
    // An entry without a T line is therefore read as multi, and a range counts as unbounded until
    // a V option sets it.
    question->ValueType = TypeMulti;
    question->LowBound = MissingInt64;
    question->HighBound = MissingInt64;
}
} // namespace

// Reads a grid heading (PassGrid) or the body of one question or variable. Returns 0 when that
// part is done, 1 when another question of the same grid follows, and -1 when the entry cannot be
// used. The caller's name buffer is filled as soon as the name line is read, so later messages can
// name the entry.
int ReadInQuestion(HWND owner, int source, HGLOBAL block, char* name, int* position, int pass,
                   int gridQuestion, int* elementCount, GridBlock* grid, QuestionBlock* question) {
    LineReader reader(owner, source, block, position);
    OnceReporter unknown{owner};
    const bool inGrid = gridQuestion > 0;
    bool nameRead = false;
    bool seenType = false, seenLocation = false, seenD = false, seenY = false;
    bool seenXC = false, seenXI = false, seenRouting = false;
    bool seenPage[7] = {};
    int localElements = 0;
    if (!elementCount)
        elementCount = &localElements;

    // Reporting a repeated setting does not reject it: the callers go on to store the new value,
    // so the last line wins.
    auto duplicate = [&](bool* seen, const char* line) {
        if (*seen)
            ReportLine(owner, MsgDuplicateSetting, line);
        *seen = true;
    };
    // A line that belongs to the next entry or part: the position goes back.
    auto endHere = [&](bool report) -> int {
        reader.Back();
        if (report || !nameRead)
            ReportLine(owner, MsgEntryIncomplete, name);
        // Once the name is known the entry is kept even without its proper end line. Without a
        // name nothing can refer to it, so reading fails.
        return nameRead ? 0 : -1;
    };
    auto finish = [&](int result) {
        // In projects with the M switch, a coded question without codes per column loses its
        // width. Width 0 then puts its responses on the running location.
        if (TheGlobal->ProjectSwitches[2] == 'M' && IsCoded(question->ValueType) &&
            question->CodesPerColumn == 0)
            question->Width = 0;
        return result;
    };

    for (;;) {
        if (!reader.Next()) {
            ReportLine(owner, MsgEntryIncomplete, name);
            return -1;
        }
        const char* line = reader.Line;
        const char c = line[0];

        // The heading pass fills only the grid block and leaves the question block alone. Each
        // line either continues the loop or returns within this branch, so the question rules
        // below never see a heading line.
        if (pass == PassGrid) {
            if (TagIs(line, "G Q")) {
                if (nameRead)
                    return 0;
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            if (TagIs(line, "G B")) {
                const char* rest = "";
                if (BracketName(TagText(line, "G B"), grid->Name, sizeof grid->Name, &rest)) {
                    CopyTrimmed(grid->Text, sizeof grid->Text, rest);
                    CopyTrimmed(name, EntryNameMax + 1, grid->Name);
                    nameRead = true;
                } else {
                    unknown.Line(line);
                }
                continue;
            }
            if (TagIs(line, "T V") || TagIs(line, "T H")) {
                // H gives layout 2 and V layout 1. A number after the letter goes into page slot
                // 5, which WriteOutGrid puts back on the same line.
                grid->Layout = line[2] == 'H' ? 2 : 1;
                const char* p = line + 3;
                int value = 0;
                if (ReadInt(&p, &value))
                    grid->Page[5] = value;
                continue;
            }
            if (TagIs(line, "S P")) {
                int slot = 0, value = 0;
                if (ParsePage(TagText(line, "S P"), &slot, &value) && value > 0)
                    grid->Page[slot] = value;
                else
                    unknown.Line(line);
                continue;
            }
            // None of these letters belongs in a heading. The line is put back and reading fails,
            // because the "G Q" that should close the heading has not come.
            if (c == 'Z' || std::strchr("EFGKMPQRV", c)) {
                reader.Back();
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            unknown.Line(line);
            continue;
        }

        // Within a grid the element lines come last in each question. An option, X or name line
        // after them therefore starts the next question: it is put back and 1 is returned, and the
        // next call reads it again into a new block.
        const bool afterElements = inGrid && question->ElementCount > 0;
        if (TagIs(line, "S D")) {
            const char* p = TagText(line, "S D");
            int value = 0;
            if (ReadInt(&p, &value) && value >= 1 && value <= 18)
                question->SDValue = value;
            else
                ReportLine(owner, MsgFaultySD, line);
        } else if (TagIs(line, "S N")) {
            CopyTrimmed(question->Note, sizeof question->Note, TagText(line, "S N"));
        } else if (TagIs(line, "S P")) {
            int slot = 0, value = 0;
            if (ParsePage(TagText(line, "S P"), &slot, &value) && value > 0) {
                duplicate(&seenPage[slot], line);
                question->Page[slot] = value;
            } else {
                unknown.Line(line);
            }
        } else if (TagIs(line, "S F B")) {
            // Held in memory as an absolute path; WriteOutQuestion turns it back into one relative
            // to the project.
            CopyTrimmed(question->MediaFile, sizeof question->MediaFile,
                        PathAbsoluteInProject(TagText(line, "S F B")).c_str());
        } else if (pass == PassVariable && TagIs(line, "S V F")) {
            // This flag shares the Options array but has a line of its own. The option branch
            // below refuses its index, so an "S E" line cannot set it.
            question->Options[OptionVariableFlag] = 1;
        } else if (c == 'S' && line[1] == ' ' && line[2] == 'E' && (line[3] == ' ' || !line[3])) {
            if (afterElements) {
                reader.Back();
                return finish(1);
            }
            const char letter = line[3] ? line[4] : '\0';
            const int index = OptionIndex(letter);
            // The order of the tests matters: a line that ends at "S E" gives the letter '\0' and
            // the index -1, so line[5], which would lie past its end, is not looked at.
            if (index < 0 || index >= OptionVariableFlag || (line[5] != ' ' && line[5] != '\0')) {
                unknown.Line(line);
                continue;
            }
            if (question->Options[index])
                ReportLine(owner, MsgDuplicateSetting, line);
            question->Options[index] = 1;
            const char* text = line[5] ? line + 6 : "";
            switch (letter) {
            case 'R':
                BracketName(text, question->SERText, sizeof question->SERText, nullptr);
                break;
            case 'V':
                ParseRange(text, question);
                break;
            // P, A and Y store their text in the same field, so with more than one of them the
            // text read last is kept, while each still sets its own flag.
            case 'P':
            case 'A':
                BracketName(text, question->OptionText, sizeof question->OptionText, nullptr);
                break;
            case 'X':
                CopyTrimmed(question->SEXText, sizeof question->SEXText, text);
                break;
            case 'Y':
                CopyTrimmed(question->OptionText, sizeof question->OptionText, text);
                break;
            default:
                break;
            }
        } else if (c == 'X' && line[1] == ' ' && line[2] && line[2] != ' ') {
            if (afterElements) {
                reader.Back();
                return finish(1);
            }
            const char letter = line[2];
            // A line that ends after its letter gives an empty text here, since line + 3 is then
            // the terminator.
            const char* text = line[3] == ' ' ? line + 4 : line + 3;
            switch (letter) {
            case 'C':
                duplicate(&seenXC, line);
                // The name normally stands in brackets; when none can be read, the whole rest of
                // the line is taken instead.
                if (!BracketName(text, question->XCText, sizeof question->XCText, nullptr))
                    CopyTrimmed(question->XCText, sizeof question->XCText, text);
                break;
            case 'I': {
                duplicate(&seenXI, line);
                const char* p = text;
                int value = 0;
                // "X I 5 Age" gives the number 5 and the text "Age". If no number leads, the whole
                // text is kept and the number stays unchanged.
                if (ReadInt(&p, &value)) {
                    question->XINumber = value;
                    CopyTrimmed(question->XIText, sizeof question->XIText, *p == ' ' ? p + 1 : p);
                } else {
                    CopyTrimmed(question->XIText, sizeof question->XIText, text);
                }
                break;
            }
            case 'Q':
                // Q and R lines set the same routing fields and share one marker, so a second line
                // of either letter is reported and then replaces the first.
                duplicate(&seenRouting, line);
                question->RoutingMode = 3;
                BracketName(text, question->RoutingName, sizeof question->RoutingName, nullptr);
                break;
            case 'R':
                duplicate(&seenRouting, line);
                question->RoutingMode = 4;
                CopyTrimmed(question->RoutingName, sizeof question->RoutingName, text);
                break;
            case 'B':
            case 'A':
            case 'P':
                // The stored kind is the letter's place counted from 1; WriteAddTexts subtracts 1
                // again to find the letter.
                if (AddTextAppend(owner, &question->hADD, &question->AddCount,
                                  LetterIndex(AddTextLetters, letter) + 1, text) != 0)
                    return -1;
                break;
            default:
                unknown.Line(line);
                break;
            }
        } else if (c == 'B' && line[1] == ' ') {
            // The short form "B [Age]" means kind Q and T. "B R F [Age]" gives R and F, with the
            // name starting six characters in. The tests run from left to right and stop at the
            // first mismatch, so a short line is not read past its end.
            char kind[2] = {'Q', 'T'};
            const char* text = line + 2;
            if ((line[2] == 'R' || line[2] == 'Q') && line[3] == ' ' &&
                (line[4] == 'T' || line[4] == 'F') && line[5] == ' ') {
                kind[0] = line[2];
                kind[1] = line[4];
                text = line + 6;
            }
            // Variables keep no items of kind R. They are dropped without a message, and the
            // writer leaves them out as well.
            if (kind[0] == 'R' && pass == PassVariable)
                continue;
            char itemName[31];
            // The name goes into a local buffer first, so a faulty line uses up no place in the
            // list. A line beyond FilterListMax is reported and dropped in the same way.
            if (!BracketName(text, itemName, sizeof itemName, nullptr) ||
                question->FilterCount >= FilterListMax) {
                unknown.Line(line);
                continue;
            }
            FilterListItem& item = question->FilterList[question->FilterCount++];
            item.Kind[0] = kind[0];
            item.Kind[1] = kind[1];
            std::memcpy(item.Name, itemName, sizeof item.Name);
        } else if (c == 'D' && (line[1] == ' ' || !line[1])) {
            duplicate(&seenD, line);
            CopyTrimmed(question->DText, sizeof question->DText, TagText(line, "D"));
        } else if (c == 'L' && (line[1] == ' ' || !line[1])) {
            const char* p = TagText(line, "L");
            // Width and codes start from the present values, so "L 105" changes only the column,
            // while "L 105L2R3" gives column 105, width 2 and 3 codes per column. Nothing is
            // stored until the whole line has been read.
            int column = 0, width = question->Width, codes = question->CodesPerColumn;
            bool parsed = ReadInt(&p, &column) && column >= 0;
            if (parsed && (*p == 'L' || *p == 'l')) {
                ++p;
                parsed = ReadInt(&p, &width) && width >= 0;
                if (parsed && (*p == 'R' || *p == 'r')) {
                    ++p;
                    parsed = ReadInt(&p, &codes) && codes >= 0;
                }
            }
            if (!parsed || !AtEnd(p)) {
                unknown.Line(line);
                continue;
            }
            duplicate(&seenLocation, line);
            question->HasLocation = 1;
            // Column 0 counts as a location line but leaves the column already held in place.
            if (column > 0)
                question->LocationColumn = column;
            question->Width = width;
            question->CodesPerColumn = codes;
        } else if (c == 'Y' && (line[1] == ' ' || !line[1]) && pass == PassVariable) {
            duplicate(&seenY, line);
            CopyTrimmed(question->Formula, sizeof question->Formula, TagText(line, "Y"));
        } else if (c == 'T' && line[1] == ' ' && line[2] && (line[3] == ' ' || !line[3])) {
            // The value type is the letter's position in ValueTypeLetters plus 1, and
            // WriteOutQuestion indexes the same string with the type less 1.
            const int index = LetterIndex(ValueTypeLetters, line[2]);
            if (index < 0) {
                unknown.Line(line);
                continue;
            }
            duplicate(&seenType, line);
            question->ValueType = index + 1;
        } else if ((pass == PassQuestion && c == 'Q') || (pass == PassVariable && c == 'V')) {
            if (line[1] == ' ' && line[2] == '[') {
                if (afterElements) {
                    reader.Back();
                    return finish(1);
                }
                const char* rest = "";
                char newName[31];
                if (!BracketName(line + 2, newName, sizeof newName, &rest)) {
                    unknown.Line(line);
                    continue;
                }
                // A second name line outside the element rule is reported, and its name and text
                // replace the first ones.
                if (nameRead)
                    ReportLine(owner, MsgDuplicateSetting, line);
                std::memcpy(question->Name, newName, sizeof newName);
                CopyTrimmed(question->Text, sizeof question->Text, rest);
                CopyTrimmed(name, EntryNameMax + 1, newName);
                nameRead = true;
            } else if (TagIs(line, c == 'Q' ? "Q E" : "V E") && !inGrid) {
                if (!nameRead) {
                    ReportLine(owner, MsgEntryIncomplete, name);
                    return -1;
                }
                return finish(0);
            } else if (IsBeginLine(line)) {
                return finish(endHere(true));
            } else {
                unknown.Line(line);
            }
        } else if (inGrid && c == 'E' && (line[1] == ' ' || !line[1])) {
            if (!nameRead) {
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            if (ElementAppend(owner, question, TagText(line, "E")) != 0)
                return -1;
            // Counts the elements of this question only; ReadGridEntry adds them up over all
            // questions of the grid.
            ++*elementCount;
        } else if (inGrid && c == 'G') {
            // "G R" opens the response list and so closes the last question of the grid. It is
            // consumed, and ReadResponses starts at the first R line.
            if (TagIs(line, "G R")) {
                if (nameRead)
                    return finish(0);
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            // "G E" straight after the questions is accepted as a grid without responses; any
            // other G line is reported. Either way the line is put back for the next reader.
            return finish(endHere(!TagIs(line, "G E")));
        } else if (c == 'R' && !inGrid && !IsCoded(question->ValueType) && seenType) {
            // Responses of an entry that has none are not kept.
            unknown.Line(line);
        } else if (IsBeginLine(line) || std::strchr("FKMPV", c)) {
            return finish(endHere(true));
        } else if (std::strchr("EGQR", c)) {
            // Usually an R line, the first response. It is put back so that ReadInResponses meets
            // it as its opening line.
            return finish(endHere(false));
        } else if (c == 'Z') {
            // The Z line ends the text. Within a grid it passes without a message here.
            return finish(endHere(!inGrid));
        } else {
            unknown.Line(line);
        }
    }
}

// Reads one response for each call: 1 means that another R line follows and has been put back, 0
// that the list has ended, and -1 that nothing usable was read. The column and row pointers carry
// the running location from one response to the next.
int ReadInResponses(HWND owner, int source, HGLOBAL block, const char* name, int* position,
                    int pass, int valueType, int width, int* column, int* row, int response,
                    ResponseBlock* r) {
    (void)response;
    LineReader reader(owner, source, block, position);
    OnceReporter unknown{owner};
    const char* endTag = pass == PassGrid ? "G E" : pass == PassVariable ? "V E" : "Q E";
    bool started = false, ownLocation = false;
    bool seenLinked = false, seenCondition = false, seenLocation = false;
    const bool balwent = TheGlobal->ProjectSwitches[2] == 'M';

    // The running data location of responses without a width.
    auto finish = [&](int result) {
        // The running location is kept only for questions and grids without a width; otherwise the
        // response's own location stays untouched.
        if (pass == PassVariable || width > 0)
            return result;
        // A response with the U or P flag and no L line takes no location and does not advance the
        // running one.
        const bool silent = r->Special[LetterIndex(SpecialLetters, 'U')] ||
                            r->Special[LetterIndex(SpecialLetters, 'P')];
        // An explicit location also moves the running one, so the responses after it continue from
        // there and not from the old place.
        if (ownLocation) {
            *column = r->LocationColumn;
            *row = r->LocationRow;
        } else if (silent) {
            return result;
        } else {
            r->LocationColumn = *column;
            r->LocationRow = *row;
        }
        NextDataLocation(owner, pass == PassGrid ? 1 : 2, valueType, column, row);
        return result;
    };
    auto endHere = [&](bool report) -> int {
        reader.Back();
        // A response already begun is kept when the list breaks off, and the running location
        // still moves on; with none begun the call fails.
        if (report || !started)
            ReportLine(owner, MsgEntryIncomplete, name);
        return started ? finish(0) : -1;
    };

    for (;;) {
        if (!reader.Next()) {
            // An entry cut off by the end of the text is not complete.
            ReportLine(owner, MsgEntryIncomplete, name);
            return -1;
        }
        const char* line = reader.Line;
        const char c = line[0];
        if (c == 'R' && (line[1] == ' ' || !line[1])) {
            if (started) {
                reader.Back();
                return finish(1);
            }
            started = true;
            CopyTrimmed(r->Text, sizeof r->Text, TagText(line, "R"));
            continue;
        }
        if (TagIs(line, endTag)) {
            if (!started) {
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            return finish(0);
        }
        // These lines mean that the end line is missing, so the entry is reported. The group below
        // is put back without a message.
        if (IsBeginLine(line) || std::strchr("FKMP", c))
            return endHere(true);
        if (std::strchr("EGQV", c))
            return endHere(false);
        // Text read under the name "{clip}" may end at the Z line without an end line; for other
        // names that is reported.
        if (c == 'Z')
            return endHere(std::strcmp(name, "{clip}") != 0);
        if (!started) {
            unknown.Line(line);
            continue;
        }
        if (c == 'O' && line[1] == ' ' && line[2] && (line[3] == ' ' || !line[3])) {
            if (!LetterFlagLine(owner, line, TableOptionLetters, r->TableOptions)) {
                unknown.Line(line);
                continue;
            }
            if (line[2] == 'V') {
                const char* text = line[3] ? line + 4 : "";
                char* end = nullptr;
                const double score = std::strtod(text, &end);
                // The score counts only when the number takes up the whole rest of the line. "O V
                // 2.5" gives 2.5, while "O V" or "O V 2x" still sets the flag but leaves the score
                // missing.
                r->Score = end != text && AtEnd(end) ? score : MissingReal;
            }
        } else if (TagIs(line, "T N")) {
            CopyTrimmed(r->TNText, sizeof r->TNText, TagText(line, "T N"));
        } else if (c == 'T' && line[1] == ' ' && line[2] && (line[3] == ' ' || !line[3])) {
            if (!LetterFlagLine(owner, line, SpecialLetters, r->Special)) {
                unknown.Line(line);
                continue;
            }
        } else if (c == 'S' && line[1] == ' ' && line[2] == 'L' && line[3] == ' ' && line[4]) {
            const int index = LetterIndex(LayoutLetters, line[4]);
            if (index < 0)
                unknown.Line(line);
            else
                r->Layout[index] = 1;
        } else if (TagIs(line, "X Q")) {
            r->RoutingMode = 3;
            BracketName(TagText(line, "X Q"), r->RoutingName, sizeof r->RoutingName, nullptr);
        } else if (TagIs(line, "X R")) {
            const char* text = TagText(line, "X R");
            // Two fixed words stand for modes of their own, and only their leading characters are
            // compared. Any other text is mode 4 and is kept as the target's name.
            // WriteOutResponse turns 1 and 2 back into the same words.
            r->RoutingMode = std::strncmp(text, "<close>", 7) == 0         ? 1
                             : std::strncmp(text, "<ineligible>", 12) == 0 ? 2
                                                                           : 4;
            if (r->RoutingMode == 4)
                CopyTrimmed(r->RoutingName, sizeof r->RoutingName, text);
        } else if (TagIs(line, "X B") || TagIs(line, "X A") || TagIs(line, "X P")) {
            if (AddTextAppend(owner, &r->hADD, &r->AddCount,
                              LetterIndex(AddTextLetters, line[2]) + 1,
                              TagText(line, std::string(line, 3).c_str())) != 0)
                return -1;
        } else if (c == 'B' && line[1] == ' ') {
            char linked[31];
            if (!BracketName(line + 2, linked, sizeof linked, nullptr)) {
                unknown.Line(line);
                continue;
            }
            if (seenLinked)
                ReportLine(owner, MsgDuplicateSetting, line);
            seenLinked = true;
            std::memcpy(r->LinkedEntry, linked, sizeof linked);
        } else if (c == 'L' && (line[1] == ' ' || !line[1])) {
            // Projects with the M switch skip location lines of responses without a message, so
            // these responses take the running location.
            if (balwent)
                continue;
            // With a width the code follows from the field itself, and variables use conditions,
            // so a punch location has no meaning in either case.
            if (pass == PassVariable || width > 0) {
                unknown.Line(line);
                continue;
            }
            const char* p = TagText(line, "L");
            int location = 0;
            bool parsed = true;
            // A grid gives the column as an offset from the start of the element: "L +2/1" is
            // offset 2 and "L /1" offset 0. A question gives a full column, as in "L 105/3", which
            // must also pass DataLocationCheck.
            if (pass == PassGrid) {
                if (*p == '+') {
                    ++p;
                    parsed = ReadInt(&p, &location) && location >= 0;
                }
            } else {
                parsed = ReadInt(&p, &location) && DataLocationCheck(location) == 0;
            }
            const int codeRow = parsed && *p == '/' && p[1] ? CodeRow(p[1]) : 0;
            // The row is tested first, because a row other than 0 proves that p[1] exists and so
            // makes p + 2 a valid place to look for the end.
            if (codeRow == 0 || !AtEnd(p + 2)) {
                unknown.Line(line);
                continue;
            }
            if (seenLocation)
                ReportLine(owner, MsgDuplicateSetting, line);
            seenLocation = true;
            ownLocation = true;
            r->LocationColumn = location;
            r->LocationRow = codeRow;
        } else if (c == 'Y' && (line[1] == ' ' || !line[1]) && pass == PassVariable) {
            if (seenCondition)
                ReportLine(owner, MsgDuplicateSetting, line);
            seenCondition = true;
            CopyTrimmed(r->CodeCondition, sizeof r->CodeCondition, TagText(line, "Y"));
        } else {
            unknown.Line(line);
        }
    }
}

// Shows a message and returns -1 when an entry has more than one reject response. The readers here
// do not use the result, so the entry stays loaded and the user is only told.
int EntryRejectCheck(HWND owner, const EntryHeader* header) {
    if (header->Responses <= 0)
        return 0;
    BlockLock<ResponseBlock> responses(header->hRDS);
    if (!responses)
        return 0;
    int count = 0;
    for (int i = 0; i < header->Responses; ++i) {
        const ResponseBlock& r = responses[static_cast<size_t>(i)];
        // The R and U flags both count, so one response carrying the two is enough to reach the
        // limit.
        if (header->Kind == KindGrid || header->Kind == KindQuestion) {
            count += r.Special[LetterIndex(SpecialLetters, 'R')] ? 1 : 0;
            count += r.Special[LetterIndex(SpecialLetters, 'U')] ? 1 : 0;
        } else if (header->Kind == KindVariable && header->ValueType == TypeSingle) {
            // In a single-coded variable the condition "r", in either case, marks the reject
            // response.
            count += _stricmp(r.CodeCondition, "r") == 0 ? 1 : 0;
        }
    }
    if (count > 1) {
        ShowMessageText(owner, MsgRejectCategories, header->Name, WarningBox);
        return -1;
    }
    return 0;
}

namespace {
// Past 4,000 responses (far beyond any real question) the array grows by
// half its size instead of by 500, since every growth moves the whole
// array: a file of tens of thousands of response lines would otherwise take
// time in the square of its length to load.
int ResponseGrowStep(int count) {
    // From the starting 5 the array grows by 5 up to 50, then goes to 75 and on by 25 up to 300.
    // At 4,000 the step is 2,000, which gives 6,000.
    return count < 50 ? 5 : count < 300 ? 25 : count < 1000 ? 100 : count < 4000 ? 500 : count / 2;
}

// Reads the responses of a question, variable or grid into the header.
int ReadResponses(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header,
                  const EntryHeader* expected, int pass, int width, int column) {
    // When an entry is read again, the known number of responses sizes the array in one step, and
    // growth is needed only if the text now holds more.
    const int first = expected && expected->Responses > 0 ? expected->Responses : 5;
    if (EntryResponsesGrow(owner, header, first) != 0)
        return -1;
    // Column and row live across the loop, which is what lets each response continue from the
    // location of the one before.
    int row = 1;
    for (;;) {
        if (header->Responses >= header->ResponseCapacity &&
            EntryResponsesGrow(owner, header,
                               header->ResponseCapacity +
                                   ResponseGrowStep(header->ResponseCapacity)) != 0)
            return -1;
        int result = 0;
        {
            // The lock lasts for this inner block only, so the array is unlocked again before the
            // next turn may have to grow it.
            BlockLock<ResponseBlock> responses(header->hRDS);
            if (!responses) {
                ShowMessageText(owner, MsgOutOfMemory, "Response lock", WarningBox);
                return -1;
            }
            result = ReadInResponses(owner, source, block, header->Name, position, pass,
                                     header->ValueType, width, &column, &row, header->Responses + 1,
                                     &responses[static_cast<size_t>(header->Responses)]);
        }
        if (result < 0)
            return -1;
        // Raised only after a successful read, so the count covers complete responses alone, and
        // it is also the index of the next free slot.
        ++header->Responses;
        if (result == 0)
            return 0;
    }
}

bool Differs(const EntryHeader* expected, int a, int b) {
    return expected && a != b;
}

int ReadQuestionEntry(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header,
                      const EntryHeader* expected, int withResponses) {
    const bool variable = header->Kind == KindVariable;
    char name[EntryNameMax + 1];
    // A stand-by name for messages until the name line has been read.
    std::strcpy(name, expected ? expected->Name : "unknown");
    int column = 0;
    {
        BlockLock<QuestionBlock> question(header->hQDS);
        if (!question) {
            ShowMessageText(owner, MsgOutOfMemory, variable ? "Variable lock" : "Question lock",
                            WarningBox);
            return -1;
        }
        if (ReadInQuestion(owner, source, block, name, position,
                           variable ? PassVariable : PassQuestion, 0, nullptr, nullptr,
                           question.Get()) != 0)
            return -1;
        header->ValueType = question->ValueType;
        // Display and verbatim questions have no coded width to pass on, and for variables the
        // header's width is not taken from the question either.
        if (!variable && question->ValueType != TypeDisplay && question->ValueType != TypeVerbatim)
            header->Width = question->Width;
        std::memcpy(header->Name, question->Name, sizeof header->Name);
        // Saved before the lock is released: the first response's running location starts at the
        // question's own column.
        column = question->LocationColumn;
    }
    // A changed type, width or name is only reported here. A different name also makes EntryReadIn
    // fail afterwards, while a changed type or width alone does not.
    if (expected && (Differs(expected, expected->ValueType, header->ValueType) ||
                     Differs(expected, expected->Width, header->Width) ||
                     std::strcmp(expected->Name, header->Name) != 0))
        ReportLine(owner, MsgEntryNotLoaded, expected->Name);
    LineReader rest(owner, source, block, position);
    // The position must still move past the entry, or the next read would begin among its response
    // lines.
    if (!withResponses || !IsCoded(header->ValueType)) {
        SkipToEnd(rest, variable ? "V E" : "Q E");
        return 0;
    }
    if (ReadResponses(owner, source, block, position, header, expected,
                      variable ? PassVariable : PassQuestion, header->Width, column) != 0)
        return -1;
    EntryRejectCheck(owner, header);
    if (!variable)
        ResponseCodeWidth(owner, header);
    if (expected && expected->Responses != header->Responses)
        ReportLine(owner, MsgEntryNotLoaded, expected->Name);
    return 0;
}

int ReadGridEntry(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header,
                  const EntryHeader* expected, int withResponses) {
    char name[EntryNameMax + 1];
    std::strcpy(name, expected ? expected->Name : "unknown");
    // A grid keeps its questions in an array that starts with one block. The heading is read into
    // the grid block first, then each question into a block of its own, and last the responses
    // that all questions share.
    header->hQDS = BlockAllocate(sizeof(QuestionBlock));
    if (!header->hQDS) {
        ShowMessageText(owner, MsgOutOfMemory, "Question allocate", WarningBox);
        return -1;
    }
    BlockLock<GridBlock> grid(header->hGDS);
    if (!grid) {
        ShowMessageText(owner, MsgOutOfMemory, "Grid lock", WarningBox);
        return -1;
    }
    {
        BlockLock<QuestionBlock> questions(header->hQDS);
        if (!questions) {
            ShowMessageText(owner, MsgOutOfMemory, "Grid detail lock", WarningBox);
            return -1;
        }
        QuestionBlockStart(questions.Get());
        if (ReadInQuestion(owner, source, block, name, position, PassGrid, 0, nullptr, grid.Get(),
                           questions.Get()) != 0)
            return -1;
    }
    std::memcpy(header->Name, grid->Name, sizeof header->Name);
    header->QuestionBlocks = 1;
    // Numbers start at 1 because ReadInQuestion takes a number above 0 as the sign that it is
    // reading inside a grid.
    for (int number = 1;; ++number) {
        int result = 0;
        {
            // Locked again for each question and released at the end of the inner block, because
            // the resize below may move the array.
            BlockLock<QuestionBlock> questions(header->hQDS);
            if (!questions) {
                ShowMessageText(owner, MsgOutOfMemory, "Grid question lock", WarningBox);
                return -1;
            }
            QuestionBlock& question = questions[static_cast<size_t>(number - 1)];
            int elements = 0;
            result = ReadInQuestion(owner, source, block, name, position, PassQuestion, number,
                                    &elements, grid.Get(), &question);
            header->GridElements += elements;
        }
        if (result < 0)
            return -1;
        if (result == 0)
            break;
        // A result of 1 means that the next question's first line has been put back, so one more
        // block is made ready before reading on.
        if (!BlockResize(&header->hQDS, sizeof(QuestionBlock) * static_cast<size_t>(number + 1))) {
            ShowMessageText(owner, MsgOutOfMemory, "Grid question reallocate", WarningBox);
            return -1;
        }
        header->QuestionBlocks = number + 1;
        BlockLock<QuestionBlock> questions(header->hQDS);
        if (questions)
            QuestionBlockStart(&questions[static_cast<size_t>(number)]);
    }
    int codesPerColumn = 0;
    {
        BlockLock<QuestionBlock> questions(header->hQDS);
        if (!questions)
            return -1;
        // The first question speaks for the whole grid: its type and width go into the header and
        // decide how the shared responses are read.
        header->SubType = grid->Layout;
        header->ValueType = questions[0].ValueType;
        header->Width = questions[0].Width;
        codesPerColumn = questions[0].CodesPerColumn;
    }
    if (expected && (expected->ValueType != header->ValueType || expected->Width != header->Width ||
                     std::strcmp(expected->Name, header->Name) != 0))
        ReportLine(owner, MsgEntryNotLoaded, expected->Name);
    int elementWidth = 0;
    LineReader rest(owner, source, block, position);
    if (withResponses && IsCoded(header->ValueType)) {
        // The running location starts at column 0, since grid responses hold offsets within one
        // element and not columns of the record.
        if (ReadResponses(owner, source, block, position, header, expected, PassGrid, header->Width,
                          0) != 0)
            return -1;
        EntryRejectCheck(owner, header);
        ResponseCodeWidth(owner, header);
        if (expected && expected->Responses != header->Responses)
            ReportLine(owner, MsgEntryNotLoaded, expected->Name);
        if (header->Width > 0) {
            elementWidth = header->Width;
            // With several codes per column the element needs that many fields: width 2 and 3
            // codes give 6.
            if (header->ValueType == TypeMulti && codesPerColumn > 0)
                elementWidth *= codesPerColumn;
        } else {
            BlockLock<ResponseBlock> responses(header->hRDS);
            for (int i = 0; responses && i < header->Responses; ++i) {
                const ResponseBlock& r = responses[static_cast<size_t>(i)];
                if (r.Special[LetterIndex(SpecialLetters, 'U')] ||
                    r.Special[LetterIndex(SpecialLetters, 'P')])
                    continue;
                // Offsets count from 0, so the width is the highest one plus 1: responses at
                // offsets 0, 1 and 2 give an element width of 3. Responses with the U or P flag
                // hold no data position and are left out.
                if (r.LocationColumn + 1 > elementWidth)
                    elementWidth = r.LocationColumn + 1;
            }
        }
    } else {
        SkipToEnd(rest, "G E");
    }
    BlockLock<QuestionBlock> questions(header->hQDS);
    // Every question of the grid gets the same element width; it is 0 when the responses were
    // skipped.
    for (int i = 0; questions && i < header->QuestionBlocks; ++i)
        questions[static_cast<size_t>(i)].ElementWidth = elementWidth;
    return 0;
}

// "P R B [name] [seed] Set begin" or "P R E [name] Set end".
int ReadMarker(HWND owner, const char* line, EntryHeader* header) {
    // The length is tested first, so that the five characters examined after it are sure to exist.
    // The sixth is either a blank or the terminator.
    if (std::strlen(line) < 5 || line[1] != ' ' || line[2] != 'R' || line[3] != ' ' ||
        (line[4] != 'B' && line[4] != 'E') || (line[5] != ' ' && line[5] != '\0')) {
        ReportLine(owner, MsgLineNotRecognised, line);
        return -1;
    }
    header->SubType = line[4] == 'B' ? 0 : 1;
    const char* rest = line + 5;
    // For "P R B [Wave] [Age] Set begin" the first name is Wave and rest is moved past it, so the
    // next bracket found gives the seed Age. A marker without a second bracket keeps no seed name.
    if (BracketName(rest, header->Name, sizeof header->Name, &rest) && line[4] == 'B') {
        // The seed entry is the first bracketed name after the marker's own.
        if (const char* open = std::strchr(rest, '['))
            BracketName(open, header->SeedName, sizeof header->SeedName, nullptr);
    }
    return 0;
}
} // namespace

// Reads the next entry into the header, whose earlier storage is released first. Returns 0 on
// success and -1 on failure. When the text ends and no particular entry was expected it returns
// -2, so a loop over all entries can tell the normal end from an error.
int EntryReadIn(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header,
                const EntryHeader* expected, int withResponses) {
    EntryStorageFree(owner, header);
    const char* messageName = expected ? expected->Name : "unknown";
    LineReader reader(owner, source, block, position);
    bool reported = false;
    for (;;) {
        if (!reader.Next() || reader.Line[0] == 'Z') {
            // The Z line is put back, so a further call finds the end of the text again.
            if (reader.Line[0] == 'Z')
                reader.Back();
            if (!expected)
                return -2;
            ReportLine(owner, MsgNotEntryBeginning, "{end}");
            return -1;
        }
        if (IsBeginLine(reader.Line))
            break;
        // Only the first stray line before an entry is reported; the others up to the next begin
        // line are passed over.
        if (!reported)
            ReportLine(owner, MsgNotEntryBeginning, reader.Line);
        reported = true;
    }
    const char* line = reader.Line;
    int kind = 0;
    switch (line[0]) {
    case 'P':
        kind = KindMarker;
        break;
    case 'M':
        kind = KindSyntax;
        break;
    case 'F':
        kind = KindFilter;
        break;
    case 'G':
        kind = KindGrid;
        break;
    case 'K':
        kind = KindTable;
        break;
    case 'Q':
        kind = KindQuestion;
        break;
    default:
        kind = KindVariable;
        break;
    }
    // Noted before any line is put back or read on, so that TextPosition points at the entry's
    // begin line.
    const int begin = reader.LineStart;
    // The first line of these two kinds carries content, the grid's name or the syntax text, so
    // their readers must see it again. For a marker the line is handed over directly.
    if (kind == KindGrid || kind == KindSyntax)
        reader.Back();
    if (expected && expected->Kind != kind && !(expected->Kind == KindSyntax && kind == KindTable))
        ReportLine(owner, MsgEntryNotLoaded, messageName);
    int result = EntryStorageInit(owner, header, kind);
    if (result == 0) {
        header->TextPosition = begin;
        switch (kind) {
        case KindQuestion:
        case KindVariable:
            result =
                ReadQuestionEntry(owner, source, block, position, header, expected, withResponses);
            break;
        case KindGrid:
            result = ReadGridEntry(owner, source, block, position, header, expected, withResponses);
            break;
        case KindFilter: {
            char name[EntryNameMax + 1];
            std::strcpy(name, messageName);
            result = ReadInFilter(owner, source, block, name, position, header->hFDS);
            if (result == 0) {
                BlockLock<FilterBlock> filter(header->hFDS);
                if (filter) {
                    // Name and hold flag are copied into the header, where they can be used
                    // without locking the filter block.
                    std::memcpy(header->Name, filter->Name, sizeof header->Name);
                    header->SubType = filter->HoldInput;
                }
            }
            break;
        }
        case KindMarker:
            result = ReadMarker(owner, line, header);
            break;
        case KindSyntax:
            result = ReadInSyntax(owner, source, block, position, header);
            break;
        default: {
            char name[EntryNameMax + 1];
            std::strcpy(name, messageName);
            result = ReadInTable(owner, source, block, name, position, header);
            break;
        }
        }
    }
    // Re-reading an entry of the directory must find that very entry: a
    // different one in its place would be written twice, and this one lost.
    if (result == 0 && expected &&
        ((expected->Kind != header->Kind) || _stricmp(expected->Name, header->Name) != 0))
        result = -1;
    if (result != 0) {
        if (expected)
            ReportLine(owner, MsgEntryNotLoaded, messageName);
        // A failed read leaves no half-filled storage behind in the header.
        EntryStorageFree(owner, header);
        return -1;
    }
    header->TextPosition = begin;
    return 0;
}

namespace {

std::string BoundText(int64_t value) {
    return value == MissingInt64 ? std::string("U") : std::to_string(value);
}

void WritePageLines(LineWriter& out, const int* page) {
    // Treats the project's page settings as an array of int beginning at Width, so those fields
    // must stay next to each other and in the order of PageLetters. A setting equal to the
    // project's, or 0, is not written.
    const int* project = &TheGlobal->Page.Width;
    for (int slot : {0, 1, 2, 5, 6})
        if (page[slot] != 0 && page[slot] != project[slot])
            out.Put(std::string("S P ") + PageLetters[slot] + " " + std::to_string(page[slot]));
}

void WriteAddTexts(LineWriter& out, HGLOBAL block, int count) {
    BlockLock<AddText> items(block);
    for (int i = 0; items && i < count; ++i) {
        const AddText& item = items[static_cast<size_t>(i)];
        // The kind counts letters from 1, so it must be in range before it is used as an index; an
        // item outside the range is skipped.
        if (item.Kind < 1 || item.Kind > 7)
            continue;
        const char letter = AddTextLetters[item.Kind - 1];
        if (letter == 'Q')
            out.Put(std::string("X Q [") + item.Text + "]");
        else
            out.Put(std::string("X ") + letter + " " + item.Text);
    }
}
} // namespace

// Writes the body of one question, variable or grid question without its begin and end lines,
// which the callers add. The name line must come first and the element lines last, because
// ReadInQuestion takes an option, X or name line after elements as the start of the next grid
// question.
int WriteOutQuestion(HWND owner, int kind, int valueType, const QuestionBlock* q, int destination,
                     HGLOBAL* block, int* position) {
    LineWriter out{owner, destination, block, position};
    const bool variable = kind == KindVariable;
    out.Put(std::string(variable ? "V [" : "Q [") + q->Name + "] " + q->Text);
    if (!variable) {
        if (q->XCText[0])
            out.Put(std::string("X C [") + q->XCText + "]");
        if (q->XINumber != 0 || q->XIText[0])
            out.Put("X I " + std::to_string(q->XINumber) + " " + q->XIText);
        if (q->RoutingMode == 3)
            out.Put(std::string("X Q [") + q->RoutingName + "]");
        else if (q->RoutingMode == 4)
            out.Put(std::string("X R ") + q->RoutingName);
        WriteAddTexts(out, q->hADD, q->AddCount);
    }
    if (q->Note[0])
        out.Put(std::string("S N ") + q->Note);
    if (valueType >= 1 && valueType <= 9)
        out.Put(std::string("T ") + ValueTypeLetters[valueType - 1]);
    // A variable gets a location line only if it had one when it was read, while questions always
    // state theirs.
    if (valueType != TypeDisplay && valueType != TypeVerbatim && (!variable || q->HasLocation)) {
        // Only a multi question with a width has codes per column to state: column 105, width 2
        // and 3 codes give "L 105L2R3". Other entries stop after the width.
        if (valueType == TypeMulti && q->Width > 0)
            out.Put(Format("L %iL%iR%i", q->LocationColumn, q->Width, q->CodesPerColumn));
        else
            out.Put(Format("L %iL%i", q->LocationColumn, q->Width < 1 ? 0 : q->Width));
    }
    if (q->SDValue > 0)
        out.Put(Format("S D %i", q->SDValue));
    // A grid's page settings belong to the grid as a whole, and WriteOutGrid has already written
    // them in the heading.
    if (kind == KindQuestion)
        WritePageLines(out, q->Page);
    for (int i = 0; i < 18; ++i) {
        if (!q->Options[i])
            continue;
        const char letter = OptionLetters[i];
        std::string line = std::string("S E ") + letter;
        if ((letter == 'R' && q->SERText[0]))
            line += std::string(" [") + q->SERText + "]";
        else if ((letter == 'P' || letter == 'A') && q->OptionText[0])
            line += std::string(" [") + q->OptionText + "]";
        else if (letter == 'V' && (valueType == TypeReal || valueType == TypeInteger ||
                                   valueType == TypeDate || valueType == TypeTime)) {
            // Builds the form that ParseRange reads: a low bound of 1, no high bound and one extra
            // value 5 give "S E V 1<>U 5". For types without a range the flag is written alone.
            line += ' ';
            line += BoundText(q->LowBound);
            line += "<>";
            line += BoundText(q->HighBound);
            for (int e = 0; e < q->ExtraCount && e < 3; ++e) {
                line += ' ';
                line += std::to_string(q->Extra[e]);
            }
        } else if (letter == 'X' && valueType == TypeDisplay)
            line += std::string(" ") + q->SEXText;
        out.Put(line);
    }
    if (valueType == TypeDisplay && q->MediaFile[0])
        out.Put("S F B " + PathRelativeToProject(q->MediaFile));
    if (variable && q->Options[OptionVariableFlag])
        out.Put("S V F");
    for (int i = 0; i < q->FilterCount && i < FilterListMax; ++i) {
        const FilterListItem& item = q->FilterList[i];
        // Kind Q with T is what the reader assumes when no letters are given, so the short form is
        // enough.
        if (item.Kind[0] == 'Q' && item.Kind[1] == 'T')
            out.Put(std::string("B [") + item.Name + "]");
        else if (!(variable && item.Kind[0] == 'R'))
            out.Put(std::string("B ") + item.Kind[0] + " " + item.Kind[1] + " [" + item.Name + "]");
    }
    if (q->DText[0])
        out.Put(std::string("D ") + q->DText);
    if (variable && (valueType == TypeReal || valueType == TypeInteger))
        out.Put(std::string("Y ") + q->Formula);
    if (kind == KindGrid && q->ElementCount > 0) {
        BlockLock<ElementText> elements(q->hGEDS);
        if (!elements) {
            ShowMessageText(owner, MsgOutOfMemory, "WriteOutQuestion lpgeds", WarningBox);
            return -1;
        }
        for (int i = 0; i < q->ElementCount; ++i)
            out.Put(std::string("E ") + elements[static_cast<size_t>(i)].Text);
    }
    return out.Result();
}

// Writes one response and moves the running location on. Variables get their condition; questions
// and grids get flags, links, locations, layout and routing instead.
int WriteOutResponse(HWND owner, int kind, int valueType, int width, const ResponseBlock* r,
                     int* column, int* row, int destination, HGLOBAL* block, int* position) {
    LineWriter out{owner, destination, block, position};
    const bool questionLike = kind == KindQuestion || kind == KindGrid;
    const bool silent = r->Special[LetterIndex(SpecialLetters, 'U')] ||
                        r->Special[LetterIndex(SpecialLetters, 'P')];
    out.Put(std::string("R ") + r->Text);
    if (kind == KindVariable && r->CodeCondition[0])
        out.Put(std::string("Y ") + r->CodeCondition);
    if (r->TNText[0])
        out.Put(std::string("T N ") + r->TNText);
    if (questionLike) {
        for (int i = 0; i < 8; ++i)
            if (r->Special[i])
                out.Put(std::string("T ") + SpecialLetters[i]);
        if (r->LinkedEntry[0])
            out.Put(std::string("B [") + r->LinkedEntry + "]");
        const GlobalRecord* g = TheGlobal;
        const int orderLength = static_cast<int>(std::strlen(g->CodeOrder));
        // The location is written only where the reader could not work it out: if column and row
        // equal the running ones, no line is needed. The row is also checked against the length of
        // the code order, because it serves as an index there.
        if ((g->ProjectSwitches[0] != ' ' || g->ProjectSwitches[1] != ' ') && width == 0 &&
            !silent && r->LocationRow > 0 && r->LocationRow <= orderLength &&
            (r->LocationColumn != *column || r->LocationRow != *row)) {
            const char letter = g->CodeOrder[r->LocationRow - 1];
            // The offset form of a grid leaves out a zero, giving "L /1" where offset 2 gives "L
            // +2/1"; ReadInResponses takes a missing offset as 0.
            if (kind == KindGrid)
                out.Put(r->LocationColumn > 0 ? Format("L +%i/%c", r->LocationColumn, letter)
                                              : Format("L /%c", letter));
            else
                out.Put(Format("L %i/%c", r->LocationColumn > 0 ? r->LocationColumn : 0, letter));
        }
        for (int i = 0; i < 3; ++i)
            if (r->Layout[i])
                out.Put(std::string("S L ") + LayoutLetters[i]);
        switch (r->RoutingMode) {
        case 1:
            out.Put("X R <close>");
            break;
        case 2:
            out.Put("X R <ineligible>");
            break;
        case 3:
            out.Put(std::string("X Q [") + r->RoutingName + "]");
            break;
        case 4:
            out.Put(std::string("X R ") + r->RoutingName);
            break;
        default:
            break;
        }
        WriteAddTexts(out, r->hADD, r->AddCount);
    }
    for (int i = 0; i < 10; ++i) {
        if (!r->TableOptions[i])
            continue;
        // A missing score falls through to the plain flag line, which the reader turns back into a
        // flag with a missing score.
        if (TableOptionLetters[i] == 'V' && r->Score != MissingReal) {
            char score[NumberTextSize];
            DoubleToText(r->Score, score);
            out.Put(std::string("O V ") + score);
        } else {
            out.Put(std::string("O ") + TableOptionLetters[i]);
        }
    }
    // The running location follows what the reader will work out itself.
    if (width > 0) {
        *column = 0;
        *row = 0;
    } else if (!silent) {
        *column = r->LocationColumn;
        *row = r->LocationRow;
        // Continues from this response's actual location, as the reader does. If the two advanced
        // differently, lines left out above would be read back as other locations.
        NextDataLocation(owner,
                         kind == KindGrid       ? 1
                         : kind == KindQuestion ? 2
                                                : 4,
                         valueType, column, row);
    }
    return out.Result();
}

namespace {
int WriteResponses(HWND owner, const EntryHeader* header, int kind, int column, int destination,
                   HGLOBAL* block, int* position, const char* label) {
    if (!IsCoded(header->ValueType) || header->Responses <= 0)
        return 0;
    BlockLock<ResponseBlock> responses(header->hRDS);
    if (!responses) {
        ShowMessageText(owner, MsgOutOfMemory, label, WarningBox);
        return -1;
    }
    // Row 1 and the column passed in are the same start that the reader uses, so both begin the
    // running location at one place.
    int row = 1;
    for (int i = 0; i < header->Responses; ++i)
        if (WriteOutResponse(owner, kind, header->ValueType, header->Width,
                             &responses[static_cast<size_t>(i)], &column, &row, destination, block,
                             position) != 0)
            return -1;
    return 0;
}
} // namespace

int WriteOutGrid(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                 int* position) {
    BlockLock<GridBlock> grid(header->hGDS);
    BlockLock<QuestionBlock> questions(header->hQDS);
    // A grid needs at least one question, because its codes per column are taken from the first.
    if (!grid || !questions || header->QuestionBlocks < 1) {
        ShowMessageText(owner, MsgOutOfMemory, "WriteOutGrid lpgds", WarningBox);
        return -1;
    }
    LineWriter out{owner, destination, block, position};
    out.Put(std::string("G B [") + grid->Name + "] " + grid->Text);
    WritePageLines(out, grid->Page);
    std::string layout = header->SubType == 2 ? "T H" : "T V";
    if (grid->Page[5] != 0) {
        layout += ' ';
        layout += std::to_string(grid->Page[5]);
    }
    out.Put(layout);
    // Ends the heading for the reader. The failure check comes next because the questions are
    // written through writers of their own, which know nothing of an earlier failure in this one.
    out.Put("G Q");
    if (out.Failed)
        return -1;
    const int codesPerColumn = questions[0].CodesPerColumn;
    for (int i = 0; i < header->QuestionBlocks; ++i) {
        // Works on a copy, so that the header's width and the first question's codes per column
        // can be written for every question without changing the stored blocks. The handles in the
        // copy still refer to the original element and text blocks.
        QuestionBlock question = questions[static_cast<size_t>(i)];
        question.Width = header->Width;
        question.CodesPerColumn = codesPerColumn;
        if (WriteOutQuestion(owner, KindGrid, header->ValueType, &question, destination, block,
                             position) != 0)
            return -1;
    }
    out.Put("G R");
    if (out.Failed || WriteResponses(owner, header, KindGrid, 0, destination, block, position,
                                     "WriteOutGrid lprds") != 0)
        return -1;
    out.Put("G E");
    return out.Result();
}

// Writes a whole entry of any kind in the form that EntryReadIn takes back, and returns 0 or -1.
// Begin and end lines of questions and variables are added here; grids, filters and tables are
// handed to writers of their own.
int EntryWriteTo(HWND owner, EntryHeader* header, int destination, HGLOBAL* block, int* position) {
    // Must be taken before the first line goes out, while the length of the master text is still
    // the place where this entry will start.
    if (destination == LineMft)
        header->TextPosition = TheGlobal->MasterTextLength;
    LineWriter out{owner, destination, block, position};
    switch (header->Kind) {
    case KindQuestion:
    case KindVariable: {
        const bool variable = header->Kind == KindVariable;
        BlockLock<QuestionBlock> question(header->hQDS);
        if (!question) {
            ShowMessageText(owner, MsgOutOfMemory, "EntryWriteTo lpqds", WarningBox);
            return -1;
        }
        out.Put(variable ? "V B" : "Q B");
        if (out.Failed ||
            WriteOutQuestion(owner, header->Kind, header->ValueType, question.Get(), destination,
                             block, position) != 0 ||
            WriteResponses(owner, header, header->Kind, question->LocationColumn, destination,
                           block, position, "EntryWriteTo lprds") != 0)
            return -1;
        out.Put(variable ? "V E" : "Q E");
        return out.Result();
    }
    case KindGrid:
        return WriteOutGrid(owner, header, destination, block, position);
    case KindFilter:
        return WriteOutFilter(owner, header, destination, block, position);
    case KindTable:
        return WriteOutTable(owner, header, destination, block, position);
    case KindMarker:
        if (header->SubType == 0) {
            std::string line = std::string("P R B [") + header->Name + "] ";
            // The seed is optional. Written as the second bracketed name, it is found again by
            // ReadMarker.
            if (header->SeedName[0])
                line += std::string("[") + header->SeedName + "] ";
            out.Put(line + "Set begin");
            return out.Result();
        }
        if (header->SubType == 1) {
            out.Put(std::string("P R E [") + header->Name + "] Set end");
            return out.Result();
        }
        break;
    case KindSyntax:
        if (header->ValueType == TypeSyntaxText || header->ValueType == TypeSyntaxMacro) {
            std::string line = header->ValueType == TypeSyntaxText ? "M T " : "M M ";
            if (header->hSYN) {
                BlockLock<char> text(header->hSYN);
                // The length is limited to the size of the block, so a text that fills it without
                // a terminator is not read past its end. Without a block only the tag is written.
                if (text)
                    line.append(text.Get(), strnlen(text.Get(), BlockSize(header->hSYN)));
            }
            out.Put(line);
            return out.Result();
        }
        break;
    default:
        break;
    }
    // Nothing is written for an entry that cannot be written: an end line in
    // its place would end every later reading of the file.
    ShowMessageText(owner, MsgInternalError, "EntryWriteTo", WarningBox);
    return -1;
}
