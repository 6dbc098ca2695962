// Ci3 import: an export of three files of one name (.tab SPSS syntax with the
// variable list and the data, .alp labels, .asc roster lines) becomes a new
// questionnaire with one question per exported variable, and the exported
// answers become a data file in this program's fixed-column layout.
//
// Everything is read and decided before any output file is made, so that a
// faulty export leaves nothing behind but the boxes that say why.

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "project/ImportFrame.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
// A longer run of characters is split, and each piece then counts as a token of its own in
// ReadVariableList.
constexpr int TokenLimit = 32;
// Bounds the data lines per respondent, and with them the line buffers that ReadGroup blank-fills.
constexpr int RecordLimit = 100;
constexpr int SourceColumnLimit = 350000;
constexpr int OutputColumnLimit = 350000;
constexpr size_t TextLimit = 255;

// The values from 0 up go unchanged to ImportWriteQuestionHead, whose TypeLine picks the type line
// by number, so they must stay in step with it. KindNarrow is provisional: fields of one or two
// columns carry it until Decide turns it into single, flags or codes.
enum Ci3Kind { KindNarrow = -1, KindSingle = 0, KindFlags = 1, KindNumber = 3, KindText = 4,
               KindCodes = 6 };

// One field of the DATA LIST. Items of a group are linked by their index in Ci3Run::Vars, so
// nothing may be inserted, removed or sorted there once Group has run. The group's first item
// stands for all of them: it alone carries the label, the codes and the output column.
struct Ci3Variable {
    // Highest value seen in the field or, on a group's first item, in the whole group. It starts
    // at 0, so negative values never count.
    int Highest = 0;
    int Record = 0;
    int Start = 0;
    int Width = 0;
    int Kind = KindNarrow;
    // Set on every group item but the first, and by Decide on a variable that is left out. The
    // writers skip whatever has it set.
    bool Merged = false;
    int Next = 0; // next item of the group; -1 on the last; 0 without group
    // On a group's first item, the number of items after it; 0 elsewhere.
    int Further = 0;
    bool Labelled = false;
    std::string Label;
    std::vector<std::string> CodeLabels;
    // For flags and codes this is also the width in output columns; a single question packs ten
    // codes into each column.
    int Codes = 0;
    int OutputColumn = 0;
    bool Roster = false;
    std::string Name;
    std::string OutputName;
};

struct Ci3Run {
    HWND Owner;
    ImportWorkspace* Work;
    std::vector<Ci3Variable> Vars;
    int Records = 0;
    // Last source column used by the list. ReadGroup fills each line to it, which is what lets
    // Field cut without looking at the line's length.
    int HighestColumn = 0;
    int DataStart = -1; // offset of the first data line in the .tab file
    int TabIndex = -1;
};

bool BeginsNoCase(const char* line, const char* word) {
    const size_t n = std::strlen(word);
    return std::strlen(line) >= n && _strnicmp(line, word, n) == 0;
}

void Box(HWND owner, const char* text) { HostMessageBox(owner, text, "TAVIR", WarningBox); }

// The line's tokens at blanks, runs longer than a token cut into pieces.
std::vector<std::string> Tokens(const char* line) {
    std::vector<std::string> tokens;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        // A run of 70 characters gives pieces of 32, 32 and 6.
        for (const char* piece = start; piece < p; piece += TokenLimit)
            tokens.emplace_back(piece, static_cast<size_t>(std::min<ptrdiff_t>(TokenLimit, p - piece)));
    }
    return tokens;
}

// A number at the text's start, saturated far above any column.
int LeadingInt(const char* text, const char** end) {
    long long v = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        // Once v has nine digits, further ones are skipped but not added. The largest result is
        // 999999999, which fits an int, and the end pointer still lands behind the whole number.
        if (v < 100000000)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (end)
        *end = p;
    return static_cast<int>(v);
}

// Reads the DATA LIST; 0, or -1 after the box that says what is wrong.
int ReadVariableList(Ci3Run& run) {
    ImportWorkspace* work = run.Work;
    ImportCacheEntry& tab = work->Cache[static_cast<size_t>(run.TabIndex)];
    tab.ReadPosition = 0;
    char line[ImportLineLimit + 1];
    // States: 0 before DATA LIST, 1 a name is due, 2 a name was read and its columns are due, 3
    // columns were read and a name or a bracket may follow, 8 ended by a full stop, 9 ended by
    // BEGIN DATA.
    int state = 0;
    int record = 0;
    while (state < 8 && ImportReadLine(run.Owner, work, run.TabIndex, line, sizeof line) >= 0) {
        // A list may end here without a full stop. The line has already been read, so ReadPosition
        // is the offset of the first data line.
        if (BeginsNoCase(line, "BEGIN DATA")) {
            state = 9;
            run.DataStart = tab.ReadPosition;
            break;
        }
        // The DATA LIST line itself only switches the state; names are taken from the lines after
        // it.
        if (state == 0) {
            if (BeginsNoCase(line, "DATA LIST"))
                state = 1;
            continue;
        }
        for (const std::string& token : Tokens(line)) {
            if (token == ".") {
                state = 8;
                break;
            }
            // A slash moves on to the next record. With a slash before the first name that name is
            // in record 1, and the test below gives the same number when the list has none.
            if (token == "/") {
                ++record;
                state = 1;
                continue;
            }
            if (record < 1)
                record = 1;
            // A bracket belongs to the variable before it. One that begins with A makes it text,
            // whatever its width; other formats are passed over.
            if (token[0] == '(') {
                if (token.size() > 1 && (token[1] == 'A' || token[1] == 'a') && !run.Vars.empty())
                    run.Vars.back().Kind = KindText;
                state = 1;
            } else if (state == 1 || state == 3) {
                Ci3Variable v;
                v.Record = record;
                v.Name = token;
                // Digits right behind the @ are dropped, so "@12AGE" becomes "@AGE". Narrow
                // variables that differ only in these digits thus get one name and are grouped
                // later.
                if (v.Name[0] == '@') {
                    size_t digits = 1;
                    while (digits < v.Name.size() && v.Name[digits] >= '0' && v.Name[digits] <= '9')
                        ++digits;
                    v.Name.erase(1, digits - 1);
                }
                run.Vars.push_back(std::move(v));
                state = 2;
            } else {
                // State 2 is reached only after a push_back, so there is a last variable to take
                // the columns.
                Ci3Variable& v = run.Vars.back();
                const char* end = nullptr;
                const int a = LeadingInt(token.c_str(), &end);
                int b = a;
                if (end[0] == '-' && end[1] >= '0' && end[1] <= '9')
                    b = LeadingInt(end + 1, nullptr);
                v.Start = a;
                // "12-14" gives start 12 and width 3, "7" gives width 1, and a range that runs
                // backwards is also held at width 1.
                v.Width = b - a + 1 < 1 ? 1 : b - a + 1;
                // One or two columns stay narrow and may become a coded question; 3 to 32 make a
                // number, more than 32 a text.
                if (v.Width > 2 && v.Kind == KindNarrow)
                    v.Kind = KindNumber;
                if (v.Width > 32)
                    v.Kind = KindText;
                const int last = v.Start + v.Width - 1;
                // Later code cuts fields and sizes buffers by these columns without checking
                // again, so a bad range has to stop the import here.
                if (v.Start < 1 || last > SourceColumnLimit) {
                    ImportReportFaulty(run.Owner, v.Name + " " + token + ": column past " +
                                                      std::to_string(SourceColumnLimit));
                    return -1;
                }
                if (last > run.HighestColumn)
                    run.HighestColumn = last;
                state = 3;
            }
        }
    }
    if (run.Vars.empty()) {
        Box(run.Owner, "No variables found in SPSS file");
        return -1;
    }
    // The file ran out before a full stop or BEGIN DATA closed the list.
    if (state < 8) {
        Box(run.Owner, "End of variable list not found in SPSS file");
        return -1;
    }
    // A name with no column token after it still has start 0. Field subtracts 1 from the start,
    // which would wrap to a huge offset.
    for (const Ci3Variable& v : run.Vars)
        if (v.Start < 1) {
            ImportReportFaulty(run.Owner, v.Name + ": no columns");
            return -1;
        }
    // At least 1 here, since reading any name raises record to 1. ReadGroup needs that: with no
    // records it would return true for ever without moving on.
    run.Records = record;
    if (run.Records > RecordLimit) {
        Box(run.Owner, "Too much data");
        return -1;
    }
    // The data begins after the line that opens it (with or without its
    // full stop).
    if (run.DataStart < 0) {
        // The list ended at a full stop, so other commands may stand before the data; they are
        // skipped.
        while (ImportReadLine(run.Owner, work, run.TabIndex, line, sizeof line) >= 0)
            if (BeginsNoCase(line, "BEGIN DATA")) {
                run.DataStart = tab.ReadPosition;
                break;
            }
        if (run.DataStart < 0) {
            Box(run.Owner, "Begin data not found in SPSS file");
            return -1;
        }
    }
    return 0;
}

// Variables of one name (cut at its last full stop) form a group; only
// narrow numeric fields group, so that no number or text is lost in one.
void Group(Ci3Run& run) {
    // "Q5.1" becomes "Q5" and "Q5.1.2" becomes "Q5.1". A full stop in first place is not a cut, as
    // it would leave no name. Variables that find no partner are shortened too.
    for (Ci3Variable& v : run.Vars) {
        const size_t dot = v.Name.rfind('.');
        if (v.Kind == KindNarrow && dot != std::string::npos && dot > 0)
            v.Name.resize(dot);
    }
    std::unordered_map<std::string, int> last; // group head's last item, by name
    std::unordered_map<std::string, int> head;
    // Three items named Q5 at 4, 5 and 6 end up as follows: 4 is the head with Next 5 and Further
    // 2, 5 has Next 6, and 6 has Next -1. The items need not be neighbours in the list.
    for (int i = 0; i < static_cast<int>(run.Vars.size()); ++i) {
        Ci3Variable& v = run.Vars[static_cast<size_t>(i)];
        if (v.Kind != KindNarrow)
            continue;
        const std::string key = ImportUpper(v.Name);
        auto found = head.find(key);
        if (found == head.end()) {
            head.emplace(key, i);
            last[key] = i;
            continue;
        }
        Ci3Variable& first = run.Vars[static_cast<size_t>(found->second)];
        v.Merged = true;
        // A linked item always comes after its head, so its index is at least 1. That leaves 0
        // free for "no group", and the loops over a group can stop at any Next of 0 or less.
        v.Next = -1;
        ++first.Further;
        // Uses the previous last item, so it has to come before last is moved on to this one.
        run.Vars[static_cast<size_t>(last[key])].Next = i;
        last[key] = i;
    }
}

// One group of data lines, one per record, each blank-filled to the highest
// column; false at the end of the data or when the last group is cut short.
bool ReadGroup(Ci3Run& run, std::vector<std::string>& lines) {
    char line[ImportLineLimit + 1];
    std::vector<char> longLine;
    for (int r = 0; r < run.Records; ++r) {
        ImportCacheEntry& tab = run.Work->Cache[static_cast<size_t>(run.TabIndex)];
        // Also ends the pass in the middle of a group; the callers then drop the lines already
        // read, so an incomplete respondent is neither counted nor written.
        if (tab.ReadPosition >= tab.Size)
            return false;
        // Lines are read whole: data lines may be longer than the list's.
        const int start = tab.ReadPosition;
        const char* data = tab.Data.data() + start;
        const char* feed =
            static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(tab.Size - start)));
        // The last line may lack its line feed; it then runs to the end of the file.
        size_t length = feed ? static_cast<size_t>(feed - data) : static_cast<size_t>(tab.Size - start);
        tab.LineStart = start;
        tab.ReadPosition = start + static_cast<int>(length) + (feed ? 1 : 0);
        if (length > 0 && data[length - 1] == '\r')
            --length;
        // Only the beginning is copied, enough for the END DATA test. The full line is taken from
        // the cached data below.
        std::snprintf(line, sizeof line, "%.*s", static_cast<int>(std::min<size_t>(length, 20)), data);
        if (BeginsNoCase(line, "END DATA"))
            return false;
        std::string& target = lines[static_cast<size_t>(r)];
        // Blank-filling also wipes the previous respondent's text, and it makes columns past the
        // end of a short line read as blanks.
        target.assign(static_cast<size_t>(run.HighestColumn) + 1, ' ');
        std::memcpy(target.data(), data, std::min(length, static_cast<size_t>(run.HighestColumn)));
    }
    return true;
}

// Relies on ReadVariableList: start at least 1, last column within HighestColumn, and a record
// number no higher than Records. Under these the line exists and substr stays inside it.
std::string Field(const std::vector<std::string>& lines, const Ci3Variable& v) {
    const std::string& line = lines[static_cast<size_t>(v.Record - 1)];
    return line.substr(static_cast<size_t>(v.Start - 1), static_cast<size_t>(v.Width));
}

int FieldInt(const std::vector<std::string>& lines, const Ci3Variable& v) {
    std::string text = Field(lines, v);
    if (text.size() > 32)
        text.resize(32);
    return TextToInt(text.c_str());
}

// First of two passes over the data. It needs the links made by Group, and its result has to be
// there before ReadRosters copies it and Decide derives the code counts from it.
void HighestValues(Ci3Run& run) {
    ImportCacheEntry& tab = run.Work->Cache[static_cast<size_t>(run.TabIndex)];
    tab.ReadPosition = run.DataStart;
    std::vector<std::string> lines(static_cast<size_t>(run.Records));
    while (ReadGroup(run, lines)) {
        for (Ci3Variable& v : run.Vars) {
            // Numbers and texts keep their source width, so only narrow fields need a highest
            // value.
            if (v.Merged || v.Kind != KindNarrow)
                continue;
            for (const Ci3Variable* item = &v;;) {
                const int value = FieldInt(lines, *item);
                if (value > v.Highest)
                    v.Highest = value;
                if (item->Next <= 0)
                    break;
                item = &run.Vars[static_cast<size_t>(item->Next)];
            }
        }
    }
}

void ReadLabels(Ci3Run& run, int alpIndex) {
    std::unordered_map<std::string, int> byName;
    // Runs backwards so that of several variables with one key the first in the list wins. The key
    // is cut at the first full stop, whereas Group cuts at the last: a variable "Q5.1" is found
    // here as "Q5".
    for (int i = static_cast<int>(run.Vars.size()) - 1; i >= 0; --i) {
        const Ci3Variable& v = run.Vars[static_cast<size_t>(i)];
        if (!v.Merged)
            byName[ImportUpper(v.Name.substr(0, v.Name.find('.')))] = i;
    }
    char line[ImportLineLimit + 1];
    while (ImportReadLine(run.Owner, run.Work, alpIndex, line, sizeof line) >= 0) {
        // Only a line that starts with a quote opens an entry. Lines of an entry whose name is
        // unknown fall through to this test one by one.
        if (line[0] != '"')
            continue;
        size_t nameLength = std::strcspn(line + 1, " ");
        if (nameLength > 29)
            nameLength = 29;
        const std::string name(line + 1, nameLength);
        const auto found = byName.find(ImportUpper(name));
        if (found == byName.end())
            continue;
        Ci3Variable& v = run.Vars[static_cast<size_t>(found->second)];
        const size_t length = std::strlen(line);
        v.Labelled = true;
        v.Label = length <= nameLength + 3 ? name : std::string(line + nameLength + 2, length - nameLength - 3);
        // A later entry of the same name replaces the labels of an earlier one.
        v.CodeLabels.clear();
        if (ImportReadLine(run.Owner, run.Work, alpIndex, line, sizeof line) < 0)
            break;
        // The line after the name holds the number of code lines; its first 32 characters are
        // enough. A count of 0 or less gives no code labels.
        line[32] = '\0';
        const int count = TextToInt(line);
        for (int k = 0; k < count; ++k) {
            if (ImportReadLine(run.Owner, run.Work, alpIndex, line, sizeof line) < 0)
                break;
            const char* quote = std::strchr(line, '"');
            if (quote == nullptr) {
                v.CodeLabels.emplace_back(line);
                continue;
            }
            // Skips the word that begins with the quote, then the blanks, and drops the last
            // character as the closing quote. A quoted "1 Male" gives Male. If nothing follows the
            // first word, the whole line becomes the label, so the label still keeps its place in
            // the list.
            const char* p = quote;
            while (*p != '\0' && *p != ' ' && *p != '\t')
                ++p;
            while (*p == ' ' || *p == '\t')
                ++p;
            const size_t rest = std::strlen(p);
            v.CodeLabels.emplace_back(rest == 0 ? std::string(line) : std::string(p, rest - 1));
        }
    }
}

void ReadRosters(Ci3Run& run, int ascIndex) {
    char line[ImportLineLimit + 1];
    while (ImportReadLine(run.Owner, run.Work, ascIndex, line, sizeof line) >= 0) {
        if (line[0] == '\0' || !BeginsNoCase(line, "ROSTER"))
            continue;
        // Without the trim a blank at the line's end would be found as the last one, and the name
        // behind it would be empty.
        TrimRight(line);
        const char* word = std::strrchr(line, ' ');
        std::string name = word ? word + 1 : line;
        if (name.size() > 29)
            name.resize(29);
        for (Ci3Variable& v : run.Vars)
            if (!v.Merged && lstrcmpiA(v.Name.c_str(), name.c_str()) == 0) {
                v.Roster = true;
                break;
            }
    }
    // Breaks up a group that is a roster: Q5 with two further items becomes three separate
    // questions Q5.1, Q5.2 and Q5.3. A roster variable without further items stays as it is.
    for (size_t i = 0; i < run.Vars.size(); ++i) {
        if (!run.Vars[i].Roster || run.Vars[i].Further == 0)
            continue;
        // A copy, because the first round of the loop below already changes the name and the links
        // of the original.
        const Ci3Variable first = run.Vars[i];
        int item = static_cast<int>(i);
        for (int k = 1; item >= 0; ++k) {
            Ci3Variable& v = run.Vars[static_cast<size_t>(item)];
            // Must be read before Next is cleared, or the rest of the group is lost.
            const int next = v.Next;
            v.Name = first.Name;
            v.Name += '.';
            v.Name += std::to_string(k);
            v.Merged = false;
            v.Next = 0;
            v.Further = 0;
            if (k > 1) {
                // All items take the labels and the highest value of the whole group, so they get
                // equal code counts even if the data of one item stays lower.
                v.Labelled = first.Labelled;
                v.Label = first.Label;
                v.CodeLabels = first.CodeLabels;
                v.Highest = first.Highest;
            }
            item = next > 0 ? next : -1;
        }
    }
}

// Kinds, code counts and output columns; -1 after message 501 when the
// data record would pass its limit.
int Decide(Ci3Run& run) {
    // Next free output column, counted from 1.
    int column = 1;
    ImportNameTable names;
    std::string leftOut;
    for (Ci3Variable& v : run.Vars) {
        if (v.Merged)
            continue;
        const int labels = static_cast<int>(v.CodeLabels.size());
        // Labels fix the code count where there are any. Otherwise three grouped items holding
        // only 0 and 1 become flags with 3 codes, one per item, while the same items with values
        // up to 12 become codes with 12, one per value. An ungrouped field becomes a single
        // question with its highest value as count.
        if (v.Kind == KindNarrow) {
            if (labels > 0) {
                v.Codes = labels;
                v.Kind = v.Further > 0 ? (v.Highest > 1 ? KindCodes : KindFlags) : KindSingle;
            } else if (v.Further > 0) {
                v.Kind = v.Highest > 1 ? KindCodes : KindFlags;
                v.Codes = v.Highest > 1 ? v.Highest : v.Further + 1;
            } else {
                v.Kind = KindSingle;
                v.Codes = v.Highest > 0 ? v.Highest : 0;
            }
        }
        if ((v.Kind == KindSingle || v.Kind == KindFlags || v.Kind == KindCodes) && v.Codes < 1) {
            // A coded question without codes cannot be loaded.
            leftOut += (leftOut.empty() ? "" : "; ") + v.Name;
            // Reuses the mark of grouped items so that WriteMaster and WriteData pass the variable
            // over. It gets no output column.
            v.Merged = true;
            continue;
        }
        v.OutputColumn = column;
        int width = 0;
        switch (v.Kind) {
        case KindFlags:
        case KindCodes:
            width = v.Codes;
            break;
        case KindSingle:
            // Ten codes share a column: 10 codes need 1 column, 11 need 2. WriteData places its
            // characters by the same division.
            width = (v.Codes + 9) / 10;
            break;
        default:
            width = v.Width;
            break;
        }
        if (column - 1 + width > OutputColumnLimit) {
            ImportReportFaulty(run.Owner, v.Name + ": column past " + std::to_string(OutputColumnLimit));
            return -1;
        }
        column += width;
        std::string name = ImportCleanName(v.Name);
        // The end of the name is kept rather than the beginning, because that is where ReadRosters
        // puts the item number.
        if (name.size() > 30)
            name = name.substr(name.size() - 30);
        if (name.empty())
            name.assign(1, 'V');
        v.OutputName = names.Unique(name, 30);
    }
    // ImportWriteControl writes this length and WriteData builds its records by it, so Decide has
    // to run before both.
    run.Work->RecordLength = column - 1;
    // Only a notice; the import goes on with the other variables.
    if (!leftOut.empty())
        ImportReportDefinitionFaulty(run.Owner,
                                     "Variables left out, no codes in the data: " + leftOut.substr(0, 900));
    return 0;
}

int WriteMaster(Ci3Run& run) {
    HWND owner = run.Owner;
    ImportWorkspace* work = run.Work;
    if (ImportWriteControl(owner, work) != 0)
        return -1;
    char text[32];
    for (const Ci3Variable& v : run.Vars) {
        if (v.Merged)
            continue;
        const bool coded = v.Kind == KindSingle || v.Kind == KindFlags || v.Kind == KindCodes;
        const std::string label = (v.Labelled ? v.Label : v.Name).substr(0, TextLimit);
        // Coded questions pass width 0; only numbers and texts state their field width.
        if (ImportWriteQuestionHead(owner, work, v.OutputName.c_str(), label.c_str(), "", v.Kind,
                                    v.OutputColumn, coded ? 0 : v.Width, 0) != 0)
            return -1;
        for (int k = 1; coded && k <= v.Codes; ++k) {
            ImportResponse r;
            // The label list can be shorter than the code count, or empty; code 7 without a label
            // is written as "CODE 7".
            if (k <= static_cast<int>(v.CodeLabels.size())) {
                r.Text = v.CodeLabels[static_cast<size_t>(k - 1)].substr(0, TextLimit);
            } else {
                std::snprintf(text, sizeof text, "CODE %d", k);
                r.Text = text;
            }
            // Flags and codes have one column per response, marked with the first character of the
            // code order. For a question at column 20, response 3 is written as "L 22/1", which
            // matches the '1' that WriteData puts there.
            if (v.Kind != KindSingle) {
                r.Column = v.OutputColumn + k - 1;
                r.CodeIndex = 0;
            }
            if (ImportWriteResponse(owner, work, r) != 0)
                return -1;
        }
        if (ImportWriteQuestionEnd(owner, work) != 0)
            return -1;
    }
    return ImportWriteEnd(owner, work);
}

// A number's field: leading blanks become zeros and a minus among them moves
// to the field's first column.
void PutNumber(std::string& out, size_t at, std::string field) {
    // "  -5" becomes "-005" and " 42" becomes "042". The field keeps its length, so the
    // replacement does not shift the columns behind it.
    bool minus = false;
    for (char& c : field) {
        if (c == ' ') {
            c = '0';
        } else if (c == '-') {
            minus = true;
            c = '0';
        } else {
            break;
        }
    }
    if (minus && !field.empty())
        field[0] = '-';
    out.replace(at, field.size(), field);
}

// Writes the data file; false when a write failed.
bool WriteData(Ci3Run& run, HANDLE data) {
    ImportCacheEntry& tab = run.Work->Cache[static_cast<size_t>(run.TabIndex)];
    // HighestValues has left the read position at the end of the data, so it is set back for this
    // second pass.
    tab.ReadPosition = run.DataStart;
    std::vector<std::string> lines(static_cast<size_t>(run.Records));
    const size_t length = static_cast<size_t>(run.Work->RecordLength);
    std::string out, pending;
    bool ok = true;
    auto flush = [&]() {
        // After a failed write ok stays false: later blocks are thrown away unwritten, and the
        // buffer does not grow.
        if (ok && !pending.empty())
            ok = FileWriteAll(data, pending.data(), static_cast<DWORD>(pending.size())).Ok();
        pending.clear();
    };
    while (ReadGroup(run, lines)) {
        // Starts out blank, so a question without a valid answer leaves its columns blank.
        out.assign(length, ' ');
        for (const Ci3Variable& v : run.Vars) {
            if (v.Merged)
                continue;
            const size_t column = static_cast<size_t>(v.OutputColumn - 1);
            switch (v.Kind) {
            case KindSingle: {
                const int value = FieldInt(lines, v);
                // Value 13 goes to the second column as '3', value 10 to the first as '0'. The
                // range test also keeps the index inside the columns Decide set aside.
                if (value >= 1 && value <= v.Codes)
                    out[column + static_cast<size_t>((value - 1) / 10)] = "1234567890"[(value - 1) % 10];
                break;
            }
            case KindFlags:
            case KindCodes: {
                int k = 1;
                // k counts the items of the group. With flags, item k holding 1 marks column k;
                // with codes, the value picks the column, so 7 marks the seventh whichever item
                // holds it, and a repeated value marks the same column again.
                for (const Ci3Variable* item = &v;; ++k) {
                    const int value = FieldInt(lines, *item);
                    if (v.Kind == KindFlags && value == 1 && k <= v.Codes)
                        out[column + static_cast<size_t>(k - 1)] = '1';
                    if (v.Kind == KindCodes && value >= 1 && value <= v.Codes)
                        out[column + static_cast<size_t>(value - 1)] = '1';
                    if (item->Next <= 0)
                        break;
                    item = &run.Vars[static_cast<size_t>(item->Next)];
                }
                break;
            }
            case KindNumber:
                PutNumber(out, column, Field(lines, v));
                break;
            default:
                out.replace(column, static_cast<size_t>(v.Width), Field(lines, v));
                break;
            }
        }
        pending += out;
        pending += "\r\n";
        if (pending.size() >= (1 << 16))
            flush();
    }
    flush();
    return ok;
}
} // namespace

// Returns 0, or -1 after a failure or when the user declines. The workspace is released on every
// way out, and its destructor closes the master file and restores the cursor.
int ImportCi3(HWND owner, const char* masterPath) {
    std::unique_ptr<ImportWorkspace> work = ImportBegin(owner, masterPath);
    if (!work)
        return -1;
    if (ImportSelectFile(owner, work.get(), ImporterCi3) != 0)
        return -1;
    char folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    // The user picks one file; the other two are looked for in the same folder under the same
    // name.
    PathSplit(work->SourceFile, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
    char tabPath[MAX_PATH], alpPath[MAX_PATH], ascPath[MAX_PATH];
    MakePath(tabPath, sizeof tabPath, folder, name, "tab");
    MakePath(alpPath, sizeof alpPath, folder, name, "alp");
    MakePath(ascPath, sizeof ascPath, folder, name, "asc");
    for (const char* path : {tabPath, alpPath, ascPath})
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            ShowMessageText(owner, MsgFileNotOpened, path, WarningBox);
            return -1;
        }
    char dataPath[MAX_PATH];
    MakePath(dataPath, sizeof dataPath, work->ProjectFolder, work->ProjectName, "asc");
    if (GetFileAttributesA(dataPath) != INVALID_FILE_ATTRIBUTES) {
        ShowMessageText(owner, MsgExportFileExists, dataPath, WarningBox);
        // No is the default button, so a hasty Enter does not give up the existing data file.
        if (ShowMessageText(owner, MsgReplaceFileContents, dataPath,
                            MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
            return -1;
    }
    // Has to agree with the digits WriteData uses: its first character is the '1' that marks flags
    // and codes.
    work->CodeOrder = "1234567890";
    work->Switches = "DL    A  E S F";
    work->CardLength = 80;
    work->Title = "From Ci3";
    work->SerialStart = 1;
    work->SerialWidth = 9;
    work->DataFileName = dataPath;
    ImportWaitCursor(work.get());

    Ci3Run run{owner, work.get(), {}, 0, 0, -1, -1};
    run.TabIndex = ImportCacheFile(owner, work.get(), tabPath);
    if (run.TabIndex < 0 || ReadVariableList(run) != 0)
        return -1;
    // The order matters: Group shortens the names and links the items that the next steps look up
    // and walk, ReadRosters copies the highest values and labels it finds, and Decide needs all of
    // them.
    Group(run);
    HighestValues(run);
    const int alpIndex = ImportCacheFile(owner, work.get(), alpPath);
    if (alpIndex >= 0)
        ReadLabels(run, alpIndex);
    const int ascIndex = ImportCacheFile(owner, work.get(), ascPath);
    if (ascIndex >= 0)
        ReadRosters(run, ascIndex);
    if (Decide(run) != 0)
        return -1;

    FileStatus status;
    // From here on output exists: CREATE_ALWAYS empties a data file that is already there.
    HANDLE data = FileOpen(dataPath, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, &status);
    if (data == INVALID_HANDLE_VALUE) {
        ShowMessageText(owner, MsgFileNotOpenedForWriting, dataPath, WarningBox);
        return -1;
    }
    if (ImportCreateMaster(owner, work.get()) != 0) {
        FileClose(&data);
        return -1;
    }
    bool failed = WriteMaster(run) != 0;
    // The close stands before the "||" so that it runs even when WriteMaster has failed.
    failed = ImportCloseMaster(work.get()) != 0 || failed;
    if (!WriteData(run, data))
        failed = true;
    if (!FileClose(&data).Ok())
        failed = true;
    if (failed) {
        ImportDiskErrorBox(owner);
        return -1;
    }
    return 0;
}
