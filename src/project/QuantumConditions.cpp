// Quantum conditions and data locations: column-and-punch conditions become
// condition texts over entries that stand for the data locations, so that
// later conditions on the same location name the same response.

#include <cstdio>
#include <cstring>

#include "core/MessageBox.h"
#include "project/ImportQuantum.h"

namespace {
// Position in this string is the zero-based punch row that QuantumPunchRow returns, so both must
// keep one order. Rows 10 and 11, read from '-' and '&', are printed as X and V in entry names and
// texts.
constexpr char CodeOrder[] = "1234567890XV";

// Reads forward through a string that it holds by reference, so the string must outlive the
// cursor. A failed read may already have passed blanks, a sign or a column letter, and callers
// give up then instead of trying another form from the same place.
struct Cursor {
    const std::string& S;
    size_t P = 0;
    // The end of the text reads as '\0', which matches no expected character, so callers can test
    // the next character without a bounds check.
    char Peek() const { return P < S.size() ? S[P] : '\0'; }
    void Blanks() {
        while (P < S.size() && (S[P] == ' ' || S[P] == '\t'))
            ++P;
    }
    // Matches without regard to case and moves only on a match. It neither skips blanks nor asks
    // for a word boundary, so "c" matches in "c10" and callers skip blanks themselves where these
    // are allowed.
    bool Word(const char* word) {
        const size_t n = std::strlen(word);
        if (S.size() - P >= n && _strnicmp(S.c_str() + P, word, n) == 0) {
            P += n;
            return true;
        }
        return false;
    }
    bool Number(int* value) {
        Blanks();
        if (Peek() < '0' || Peek() > '9')
            return false;
        long long v = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            // Digits past the ninth significant one are passed over but not added, which keeps the
            // value within int: 1234567890123 is read as 123456789, and the cursor still ends
            // after the whole number.
            if (v < 100000000)
                v = v * 10 + (S[P] - '0');
            ++P;
        }
        *value = static_cast<int>(v);
        return true;
    }
    // Number skips blanks of its own, so "- 5" is read as -5 just like "-5".
    bool SignedNumber(int* value) {
        Blanks();
        const bool negative = Peek() == '-';
        if (negative)
            ++P;
        if (!Number(value))
            return false;
        if (negative)
            *value = -*value;
        return true;
    }
    // An optional letter whose column value is added, then a number.
    bool Column(const QuantumTables& q, int* column) {
        Blanks();
        int offset = 0;
        const char c = Peek();
        // With a value of 100 stored for b, both "b05" and "B05" give column 105. A plain "105"
        // keeps the offset of 0 and gives the same column.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            offset = q.ColumnValues[(c | 0x20) - 'a'];
            ++P;
        }
        if (!Number(column))
            return false;
        *column += offset;
        return true;
    }
};

// The text grows only within its limit; past it the condition ends.
bool Append(std::string& text, const std::string& piece, bool* overflow) {
    // A piece is added whole or not at all, and the text always stays shorter than the limit. The
    // flag tells callers that length ended the condition and not its syntax.
    if (text.size() + piece.size() >= QuantumConditionLimit) {
        *overflow = true;
        return false;
    }
    text += piece;
    return true;
}

// Writes the numeric data-location entry of a column when it is missing.
std::string NumericEntry(HWND owner, ImportWorkspace* work, int column, int width) {
    QuantumTables& q = *work->Quantum;
    // The name depends on the column alone, so later references to that column share one entry,
    // and the width written is the one of the first reference. The name is returned even when
    // nothing is written, because callers build their terms from it.
    const std::string name = ImportFormat("_L%d_I", column);
    if (q.Mode != 0 && q.Writing && QuantumEntityFind(q, name) == 0) {
        if (!QuantumEntityAdd(q, 2, name))
            return name;
        const std::string text = ImportFormat("Data location %d width %d", column, width);
        ImportWriteQuestionHead(owner, work, name.c_str(), text.c_str(), "", 3, column, width, 0);
        ImportWriteQuestionEnd(owner, work);
    }
    return name;
}
} // namespace

// Returns a zero-based row, or -1 for a character that is no punch, which ends a code list in
// Translate. '1' gives 0, '9' gives 8 and '0' gives 9.
int QuantumPunchRow(char c) {
    if (c >= '1' && c <= '9')
        return c - '1';
    if (c == '0' || c == '{')
        return 9;
    if (c == '-')
        return 10;
    if (c == '&')
        return 11;
    return -1;
}

// Entity numbers start at 1 so that 0 can mean not found; the record itself is at Entities[number
// - 1]. Lookup is by upper-cased name, matching how QuantumEntityAdd files it.
int QuantumEntityFind(const QuantumTables& q, const std::string& name) {
    const auto found = q.EntityByName.find(ImportUpper(name));
    return found == q.EntityByName.end() ? 0 : found->second;
}

bool QuantumEntityAdd(QuantumTables& q, int kind, const std::string& name) {
    if (static_cast<int>(q.Entities.size()) >= QuantumEntityLimit) {
        // Only the first reason for stopping is kept; later refusals leave it as it is.
        if (q.Stop.empty())
            q.Stop = ImportFormat("more than %d entries", QuantumEntityLimit);
        return false;
    }
    q.Entities.push_back(QuantumEntity{kind, name});
    // The size after the push is the new entity's number. Adding a name a second time would point
    // the map at the newer record, so callers look the name up or make it unique first.
    q.EntityByName[ImportUpper(name)] = static_cast<int>(q.Entities.size());
    // The name is also reserved here, so that generated location names can be tested against it
    // and do not collide.
    q.Names.Take(ImportUpper(name));
    return true;
}

// Returns 1 when the column is valid and now marked as used, 0 when it is out of range. Variant 1
// counts columns straight through and stretches the record length to the highest one; otherwise
// the number combines card and column.
int QuantumMarkColumn(ImportWorkspace* work, int column) {
    QuantumTables& q = *work->Quantum;
    if (column < 1)
        return 0;
    if (q.Variant == 1) {
        if (column > QuantumColumnLimit)
            return 0;
        if (column > work->RecordLength)
            work->RecordLength = column;
    } else {
        // The last two digits are the column within the card: 215 is card 2, column 15. 200 is
        // refused because its column would be 0, and 15 because its card would be 0.
        const int card = column / 100, inCard = column % 100;
        if (card < 1 || card > ImportCardLimit || inCard < 1 || inCard > 99)
            return 0;
    }
    if (static_cast<size_t>(column) >= q.Used.size())
        q.Used.resize(static_cast<size_t>(column) + 1);
    q.Used[static_cast<size_t>(column)] = 1;
    return 1;
}

namespace {
// One run over the condition.  A dry run only finds whether the condition
// is compound anywhere, so that the real run judges it whole.
void Translate(HWND owner, ImportWorkspace* work, const std::string& source, size_t start, bool dry,
               bool compound, QuantumConditionResult& out, bool* compoundSeen) {
    QuantumTables& q = *work->Quantum;
    Cursor c{source, start};
    std::string& text = out.Text;
    text.clear();
    bool overflow = false;
    // Each turn takes one bracket, connective or column reference. Anything unexpected leaves the
    // loop, and the text built up to there stays as the result.
    for (;;) {
        c.Blanks();
        if (c.P >= source.size())
            break;
        if (c.Word("(")) {
            *compoundSeen = true;
            if (!dry && !Append(text, "(", &overflow))
                break;
            continue;
        }
        if (c.Word(")")) {
            *compoundSeen = true;
            if (!dry && !Append(text, ")", &overflow))
                break;
            continue;
        }
        // The connectives become single characters in the condition text: "." for and, "+" for or.
        // They also mark the condition as compound, as brackets do.
        if (c.Word(".and.")) {
            *compoundSeen = true;
            if (!dry && !Append(text, ".", &overflow))
                break;
            continue;
        }
        if (c.Word(".or.")) {
            *compoundSeen = true;
            if (!dry && !Append(text, "+", &overflow))
                break;
            continue;
        }
        if (c.Peek() != 'c' && c.Peek() != 'C')
            break;
        ++c.P;
        // A bracket straight after the c belongs to the column reference and is consumed here, so
        // "c(10,12)" alone does not count as compound.
        const bool bracket = c.Peek() == '(';
        if (bracket)
            ++c.P;
        int column = 0, last = 0;
        if (!c.Column(q, &column))
            break;
        int width = 0;
        if (bracket) {
            c.Blanks();
            if (!c.Word(","))
                break;
            if (!c.Column(q, &last))
                break;
            c.Blanks();
            if (!c.Word(")"))
                break;
            // Both ends are included: c(10,12) gives 3. A reference without a bracket keeps width
            // 0, which the numeric branch treats as one column.
            width = last - column + 1;
        }
        // The dry run stops short of marking columns, writing entries or adding text; it has only
        // to step over the reference so that connectives after it are seen.
        if (dry) {
            // Skip the rest of this reference: a comparison or a code list.
            c.Blanks();
            if (c.Peek() == '.') {
                const size_t dot = source.find('.', c.P + 1);
                if (dot == std::string::npos)
                    break;
                c.P = dot + 1;
                c.Blanks();
                if (c.Peek() == '(') {
                    const size_t close = source.find(')', c.P);
                    if (close == std::string::npos)
                        break;
                    c.P = close + 1;
                } else {
                    int n = 0;
                    if (!c.SignedNumber(&n))
                        break;
                }
                continue;
            }
            c.Word("=");
            if (c.Peek() != '\'')
                break;
            // Jumping straight to the closing quote keeps characters inside the code list from
            // being taken for brackets or connectives.
            const size_t close = source.find('\'', c.P + 1);
            if (close == std::string::npos)
                break;
            c.P = close + 1;
            continue;
        }
        if (!QuantumMarkColumn(work, column))
            break;
        out.Column = column;
        out.Width = width;
        // A comparison makes the column a numeric field.
        c.Blanks();
        // The position in this table selects the case in the switch below, and 5 is the form with
        // a bracketed value or range, so the order must not change.
        static const char* comparisons[] = {".eq.", ".gt.", ".lt.", ".ge.", ".le.", ".in."};
        int comparison = -1;
        for (int k = 0; k < 6 && comparison < 0; ++k)
            if (c.Word(comparisons[k]))
                comparison = k;
        if (comparison >= 0 || bracket) {
            const int w = width > 0 ? width : 1;
            for (int k = 1; k < w; ++k)
                QuantumMarkColumn(work, column + k);
            const std::string name = NumericEntry(owner, work, column, w);
            // A bracketed field without a comparison gets its numeric entry but adds no term. When
            // it is the whole condition, the caller learns the field from Column and Width, and
            // the text becomes "F".
            if (comparison < 0)
                break;
            int a = 0, b = 0;
            bool range = false;
            if (comparison == 5) {
                c.Blanks();
                if (!c.Word("("))
                    break;
                if (!c.SignedNumber(&a))
                    break;
                c.Blanks();
                if (c.Word(":")) {
                    range = true;
                    if (!c.SignedNumber(&b))
                        break;
                }
                c.Blanks();
                if (!c.Word(")"))
                    break;
            } else if (!c.SignedNumber(&a)) {
                break;
            }
            std::string term;
            switch (comparison) {
            case 0:
                term = ImportFormat("$%s/%d", name.c_str(), a);
                break;
            case 1:
                term = ImportFormat("$%s/>%d", name.c_str(), a);
                break;
            case 2:
                term = ImportFormat("$%s/<%d", name.c_str(), a);
                break;
            case 3:
                // Whole numbers let "at least" be written as "greater than one less": .ge.5
                // becomes />4, and in the next case .le.5 becomes /<6.
                term = ImportFormat("$%s/>%d", name.c_str(), a - 1);
                break;
            case 4:
                term = ImportFormat("$%s/<%d", name.c_str(), a + 1);
                break;
            default:
                term = range ? ImportFormat("$%s/%d..%d", name.c_str(), a, b) : ImportFormat("$%s/%d", name.c_str(), a);
                break;
            }
            if (text.size() >= 980 || !Append(text, term, &overflow))
                break;
            continue;
        }
        // The codes: an optional "=" and a quoted list of punches.
        c.Word("=");
        // A column with no code list adds no term. AxisSingle is set and the column is handed back
        // in the result.
        if (c.Peek() != '\'') {
            q.AxisSingle = true;
            out.Column = column;
            break;
        }
        ++c.P;
        std::vector<int> rows;
        bool rangeNext = false;
        while (c.P < source.size() && rows.size() < 12) {
            const char ch = source[c.P];
            if (ch == '\'') {
                ++c.P;
                break;
            }
            if (ch == '/') {
                // A slash before the first code has no start to run from and is ignored.
                rangeNext = !rows.empty();
                ++c.P;
                continue;
            }
            const int row = ch == 'p' || ch == 'P' ? q.PunchValue : QuantumPunchRow(ch);
            if (row < 0)
                break;
            ++c.P;
            if (rangeNext) {
                // Fills in the rows between the two ends: for '1/4' the list holds row 0, rows 1
                // and 2 are added here, and row 3 follows below. Stopping at 11 leaves room for
                // the end row among the 12 possible.
                for (int r = rows.back() + 1; r < row && rows.size() < 11; ++r)
                    rows.push_back(r);
                rangeNext = false;
            }
            rows.push_back(row);
        }
        if (rows.empty())
            break;
        // One code needs no brackets and is also reported through Row and Single; several are
        // joined with "+" inside brackets, so that a surrounding "." applies to the whole group.
        if (rows.size() == 1) {
            out.Column = column;
            out.Row = rows[0];
            out.Single = true;
        } else if (!Append(text, "(", &overflow)) {
            break;
        }
        std::vector<int> unowned;
        bool first = true;
        auto ownerOf = [&](int row) -> QuantumOwner {
            // The lookup uses find so that asking about a column does not create an owner table
            // for it. A default owner, with entity 0, stands for a punch nobody owns yet.
            const auto found = q.Owners.find(column);
            return found == q.Owners.end() ? QuantumOwner{} : found->second[static_cast<size_t>(row)];
        };
        for (int row : rows) {
            const QuantumOwner o = ownerOf(row);
            if (o.Entity == 0) {
                unowned.push_back(row);
                continue;
            }
            const std::string term =
                ImportFormat("%s$%s/%d", first ? "" : "+", q.Entities[static_cast<size_t>(o.Entity - 1)].Name.c_str(),
                       o.Response);
            if (!Append(text, term, &overflow))
                break;
            first = false;
        }
        if (overflow)
            break;
        // One unowned code standing alone is noted for the axis. Unless the mode is 2 it gets no
        // entry here; inside a compound condition it needs one, because the text must have a
        // response to name.
        if (unowned.size() == 1 && !compound)
            q.AxisSingle = true;
        if (unowned.size() == 1 && !compound && q.Mode != 2) {
            // left for the axis's question to own
        } else if (!unowned.empty() && q.Mode != 0 && q.Writing) {
            // One new entry takes all the unowned codes and is named after the first: codes 1 and
            // 2 of column 10 give _L10_1 with responses 1 and 2, and the terms $_L10_1/1 and
            // $_L10_1/2.
            std::string name = ImportFormat("_L%d_%c", column, CodeOrder[unowned[0]]);
            if (q.Names.Taken(ImportUpper(name)))
                name = q.Names.Unique(ImportUpper(name), 30);
            if (QuantumEntityAdd(q, 2, name)) {
                const int entity = static_cast<int>(q.Entities.size());
                const std::string head = ImportFormat("Data location %d code %c", column, CodeOrder[unowned[0]]);
                ImportWriteQuestionHead(owner, work, name.c_str(), head.c_str(), "", 1, column, 0, 0);
                int number = 0;
                for (int row : unowned) {
                    ImportResponse r;
                    r.Text = ImportFormat("Data location %d code %c", column, CodeOrder[row]);
                    r.Column = column;
                    r.CodeIndex = row;
                    ImportWriteResponse(owner, work, r);
                    // Recording the owner is what makes a later condition on the same punch name
                    // this response instead of creating another entry.
                    q.Owners[column][static_cast<size_t>(row)] = QuantumOwner{entity, ++number};
                    if (Append(text, ImportFormat("%s$%s/%d", first ? "" : "+", name.c_str(), number), &overflow))
                        first = false;
                }
                ImportWriteQuestionEnd(owner, work);
            }
        }
        if (rows.size() > 1 && !Append(text, ")", &overflow))
            break;
        if (overflow)
            break;
    }
    if (overflow && !dry)
        ImportReportFaulty(owner, "Condition longer than 1000 characters: " + source.substr(0, 80));
}
} // namespace

QuantumConditionResult QuantumCondition(HWND owner, ImportWorkspace* work, const std::string& text) {
    QuantumConditionResult out;
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    // Without a leading "c=" in either case the default result is returned, before the fallback to
    // "F" below.
    if (text.size() - p < 2 || _strnicmp(text.c_str() + p, "c=", 2) != 0)
        return out;
    bool compound = false;
    QuantumConditionResult dry;
    // An operator may follow the first reference, as in c10'1'.and.c11'2', yet that reference is
    // handled differently when it stands alone. The first run therefore settles compound before
    // the second one writes anything.
    Translate(owner, work, text, p + 2, true, false, dry, &compound);
    bool seen = false;
    Translate(owner, work, text, p + 2, false, compound, out, &seen);
    // The result held the last reference read, which does not describe a condition made of several
    // parts, so the single-location fields are cleared.
    if (compound) {
        out.Column = out.Width = 0;
        out.Row = -1;
        out.Single = false;
    }
    // A text without "$" names no response, whether it is empty or holds only brackets, and is
    // replaced by "F".
    if (out.Text.find('$') == std::string::npos)
        out.Text.assign(1, 'F');
    return out;
}

namespace {
int HighestCode(int width) { return width == 1 ? 9 : width == 2 ? 99 : width == 3 ? 999 : 9999; }

// Writes one response for each code from 1 up, so response number and code agree: width 2 gives 99
// responses. Code 0 gets none.
void WritePlaceholders(HWND owner, ImportWorkspace* work, int highest) {
    for (int d = 1; d <= highest; ++d) {
        ImportResponse r;
        r.Text = ImportFormat("<?> %d", d);
        ImportWriteResponse(owner, work, r);
    }
}
} // namespace

// Reads column items separated by "/", then ":" and the field width, as in "c10,c14/c20,c24:2".
// Returns -1 for text it cannot read or a column that is refused, and 0 otherwise, even when the
// mode means that nothing is written.
int QuantumFieldStatement(HWND owner, ImportWorkspace* work, const std::string& text) {
    QuantumTables& q = *work->Quantum;
    Cursor c{text};
    struct Item {
        int First, Last;
    };
    std::vector<Item> items;
    for (;;) {
        c.Blanks();
        if (!(c.Word("c")))
            return -1;
        Item item{};
        if (!c.Column(q, &item.First))
            return -1;
        item.Last = item.First;
        c.Blanks();
        if (c.Word(",")) {
            c.Blanks();
            if (!c.Word("c") || !c.Column(q, &item.Last))
                return -1;
        }
        // Items past the tenth are still parsed, so the text must be well formed, but they are
        // dropped.
        if (items.size() < 10)
            items.push_back(item);
        c.Blanks();
        if (!c.Word("/"))
            break;
    }
    c.Blanks();
    int width = 0;
    if (!c.Word(":") || !c.Number(&width) || width < 1 || width > 4)
        return -1;
    std::vector<int> fields;
    for (const Item& item : items) {
        const int span = item.Last - item.First + 1;
        // Rounds up to whole fields: columns 10 to 14 with width 2 span 5 and give 3 fields, so
        // columns 10 to 15 are marked. An item that runs backwards gives no fields.
        const int count = span < 1 ? 0 : (span + width - 1) / width;
        for (int k = 0; k < count * width; ++k)
            if (!QuantumMarkColumn(work, item.First + k))
                return -1;
        fields.push_back(count);
    }
    const int highest = HighestCode(width);
    const std::string main = ImportFormat("_L%d_M", items[0].First);
    // Set before the test for writing, so that the current location is known in runs that write no
    // entries too.
    q.CurrentLocation = main;
    if (q.Mode == 0 || !q.Writing)
        return 0;
    if (items.size() == 1) {
        if (QuantumEntityFind(q, main) == 0 && QuantumEntityAdd(q, 2, main)) {
            const std::string head = ImportFormat("Data location %d multi field", items[0].First);
            ImportWriteQuestionHead(owner, work, main.c_str(), head.c_str(), "", 1, items[0].First, width,
                                    fields[0]);
            WritePlaceholders(owner, work, highest);
            ImportWriteQuestionEnd(owner, work);
        }
        return 0;
    }
    std::vector<std::string> parts;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string part = ImportFormat("_L%d_P", items[i].First);
        // The name is listed before the check, so a part that already exists from an earlier
        // statement still counts in the combined variable.
        parts.push_back(part);
        if (QuantumEntityFind(q, part) != 0 || !QuantumEntityAdd(q, 2, part))
            continue;
        const std::string head = ImportFormat("Data location %d multi field (part) ", items[i].First);
        ImportWriteQuestionHead(owner, work, part.c_str(), head.c_str(), "", 1, items[i].First, width, fields[i]);
        WritePlaceholders(owner, work, highest);
        ImportWriteQuestionEnd(owner, work);
    }
    if (QuantumEntityFind(q, main) == 0 && QuantumEntityAdd(q, 4, main)) {
        const std::string head = ImportFormat("Data location %d multi field", items[0].First);
        ImportWriteVariableHead(owner, work, main.c_str(), head.c_str(), "", 1);
        for (int d = 1; d <= highest; ++d) {
            ImportResponse r;
            r.Text = ImportFormat("<?> %d", d);
            // Each code is the union of that code in the parts: with items at columns 10 and 20,
            // response 5 gets $_L10_P/5+$_L20_P/5.
            for (size_t i = 0; i < parts.size(); ++i)
                r.YText += ImportFormat("%s$%s/%d", i ? "+" : "", parts[i].c_str(), d);
            ImportWriteResponseY(owner, work, r);
        }
        ImportWriteVariableEnd(owner, work);
    }
    return 0;
}

// Takes "c10" or "c(10,14)", makes its numeric entry the current location and returns 0, or -1
// when the text or first column is refused.
int QuantumValueStatement(HWND owner, ImportWorkspace* work, const std::string& text) {
    QuantumTables& q = *work->Quantum;
    Cursor c{text};
    c.Blanks();
    if (!c.Word("c"))
        return -1;
    const bool bracket = c.Word("(");
    int first = 0, last = 0;
    if (!c.Column(q, &first))
        return -1;
    int width = 1;
    if (bracket) {
        c.Blanks();
        if (!c.Word(",") || !c.Column(q, &last))
            return -1;
        c.Blanks();
        if (!c.Word(")"))
            return -1;
        width = last - first + 1;
        // An end one below the start is read as a single column, as in c(10,9); an end further
        // below gives a negative width and is refused.
        if (width == 0)
            width = 1;
    }
    if (width < 0)
        return -1;
    if (!QuantumMarkColumn(work, first))
        return -1;
    // Unlike the first column, a refused later one only ends the marking and does not fail the
    // statement.
    for (int k = 1; k < width; ++k)
        if (!QuantumMarkColumn(work, first + k))
            break;
    if (width > 30000)
        return -1;
    q.CurrentLocation = NumericEntry(owner, work, first, width);
    return 0;
}
