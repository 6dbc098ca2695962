// Parsing conditions, and checking and rendering them against the entry
// directory (ParseLogicCondition).
#include "project/ConditionParser.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

namespace {
struct FaultNumbers {
    int Fault;
    unsigned Message;
};
// Indexed by the fault's own value. The enum and this table expand the same list, which keeps
// their order and length equal.
constexpr FaultNumbers FaultTable[] = {
#define TAVIR_CONDITION_FAULT_ROW(name, fault, message) {fault, message},
    TAVIR_CONDITION_FAULTS(TAVIR_CONDITION_FAULT_ROW)
#undef TAVIR_CONDITION_FAULT_ROW
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares the beginning only and asks for no word end, because the blanks are gone by now: in
// "Q1/2ANDAGE/3" the keyword runs straight into the next name.
bool KeywordAt(const char* p, const char* word) {
    return _strnicmp(p, word, std::strlen(word)) == 0;
}

bool Numeric(int type) {
    return type == TypeReal || type == TypeInteger || type == TypeDate || type == TypeTime;
}

// Single codes in the evaluator's sense: single-coded entries and filters.
bool SingleLike(const ConditionEntry& e) {
    return e.Kind == KindFilter || e.ValueType == TypeSingle;
}

// Reads the text once from left to right, with p_ as the only cursor. Each step moves p_ past what
// it accepted and returns the first fault, which every caller passes straight up. Nesting is not
// built as a tree: parentheses are only counted on the terms they touch.
class Parser {
  public:
    // The text, resolver and both outputs are held by pointer or reference and must live as long
    // as the parser.
    Parser(const char* text, ConditionResolver& resolver, ParsedCondition* parsed,
           ConditionError* error)
        : text_(text), p_(text), resolver_(resolver), parsed_(parsed), error_(error) {}

    // Makes a flat list of terms. "(A/1.B/2)+C/3" gives A with Open 1 and Connector 0, B with
    // Connector 1 and Close 1, and C with Connector 2. Terms read before a fault stay in the list,
    // so it is complete only with ConditionOk.
    ConditionFault Run() {
        int depth = 0;
        int connector = 0;
        for (;;) {
            ConditionTerm term;
            term.Connector = connector;
            while (*p_ == '(') {
                ++term.Open;
                ++p_;
                // depth runs on across terms, so this limits how many parentheses are open at one
                // time, not how many the condition has.
                if (++depth > ConditionDepthMax)
                    return Fail(ConditionParens, p_);
            }
            if (ConditionFault f = Term(&term); f != ConditionOk)
                return f;
            while (*p_ == ')') {
                ++term.Close;
                ++p_;
                // A ")" without an open partner is caught here at once; one left open shows only
                // at the end, when depth is not back to 0.
                if (--depth < 0)
                    return Fail(ConditionParens, p_);
            }
            parsed_->Terms.push_back(std::move(term));
            if (*p_ == '\0')
                break;
            if (KeywordAt(p_, "AND")) {
                connector = 1;
                p_ += 3;
            } else if (KeywordAt(p_, "OR")) {
                connector = 2;
                p_ += 2;
            } else if (*p_ == '.') {
                connector = 1;
                ++p_;
            } else if (*p_ == '+') {
                connector = 2;
                ++p_;
            } else {
                return Fail(ConditionSyntax, p_);
            }
            // A connector must be followed by another term, so "Q1/2+" is refused here and not as
            // a missing name.
            if (*p_ == '\0')
                return Fail(ConditionSyntax, p_);
        }
        if (depth != 0)
            return Fail(ConditionParens, p_);
        return ConditionOk;
    }

  private:
    // Sets the fault and its place but leaves Name alone; callers that want another entry named in
    // the message set it before or after.
    ConditionFault Fail(ConditionFault fault, const char* at) {
        error_->Fault = fault;
        error_->Position = static_cast<int>(at - text_);
        return fault;
    }

    // A name in brackets or quotes closes within 32 characters; a bare
    // name runs to "/" or the end.
    ConditionFault Name(std::string* name, const char* stops) {
        const char* start = p_;
        if (*p_ == '[' || *p_ == '\'') {
            const char closer = *p_ == '[' ? ']' : '\'';
            const char* q = p_ + 1;
            // The closer may stand at most 33 characters after the opening one, which stops the
            // search early in an unclosed name. The exact length limit is the EntryNameMax test
            // below.
            while (*q && *q != closer && q - p_ <= 32)
                ++q;
            if (*q != closer)
                return Fail(ConditionBadName, start);
            name->assign(p_ + 1, q);
            p_ = q + 1;
        } else {
            // A bare name swallows connectors too: "FA.Q1/2" gives the name "FA.Q1". A filter
            // standing alone before another term therefore needs brackets or quotes.
            const char* q = p_;
            while (*q && std::strchr(stops, *q) == nullptr)
                ++q;
            name->assign(p_, q);
            p_ = q;
        }
        if (name->empty() || name->size() > EntryNameMax)
            return Fail(ConditionBadName, start);
        return ConditionOk;
    }

    ConditionFault Resolve(const std::string& name, bool right, ConditionEntry* entry,
                           const char* at) {
        const ConditionFault f = resolver_.Resolve(name, right, entry);
        if (f != ConditionOk) {
            // No project spelling is known for a name that was refused, so the error carries it as
            // typed.
            error_->Name = name;
            return Fail(f, at);
        }
        return ConditionOk;
    }

    bool Negation() {
        // The whole word is tried before the single letter; otherwise "NOT" would lose its N and
        // leave "OT" to be read as the test.
        if (KeywordAt(p_, "NOT")) {
            p_ += 3;
            return true;
        }
        if (*p_ == 'N' || *p_ == 'n') {
            ++p_;
            return true;
        }
        return false;
    }

    // A number of the entry's kind: decimals only for real entries.
    bool Number(const ConditionEntry& e, int64_t* whole, double* real) {
        const char* start = p_;
        const char* q = p_;
        if (*q == '-')
            ++q;
        if (!IsDigit(*q))
            return false;
        while (IsDigit(*q))
            ++q;
        // A point counts as a decimal point only when a digit follows. In "1.5..2.5" the first
        // number therefore ends after 1.5 and leaves the two dots for the range, and in "5.Q2/1"
        // the point stays an AND.
        if (e.ValueType == TypeReal && e.Kind != KindFilter && *q == '.' && IsDigit(q[1])) {
            ++q;
            while (IsDigit(*q))
                ++q;
        }
        std::string digits(start, q);
        char* end = nullptr;
        *real = std::strtod(digits.c_str(), &end);
        // strtoll reports overflow through errno and does not clear it on success, so an old value
        // has to go first.
        errno = 0;
        *whole = std::strtoll(digits.c_str(), &end, 10);
        // For a real entry the whole part may overflow, since its value is taken from the double.
        if (errno == ERANGE && e.ValueType != TypeReal)
            return false;
        // The cursor moves only on success.
        p_ = q;
        return true;
    }

    // Reads one term: the name, then "/" and a test. The order of the branches matters: a
    // comparison with an entry comes before one with a number, numbers before quoted text, and the
    // single letters last, as the first branch that fits takes the term.
    ConditionFault Term(ConditionTerm* term) {
        if (*p_ == '$')
            ++p_;
        const char* nameAt = p_;
        // Noted before the name is read, so that a bad name can be shown from its first character.
        error_->NameAt = static_cast<int>(p_ - text_);
        std::string name;
        if (ConditionFault f = Name(&name, "/"); f != ConditionOk)
            return f;
        if (ConditionFault f = Resolve(name, false, &term->Left, nameAt); f != ConditionOk)
            return f;
        const ConditionEntry& e = term->Left;
        // From here on faults name the entry in the project's spelling, if the resolver gave one.
        error_->Name = e.Spelling.empty() ? name : e.Spelling;
        if (*p_ != '/') {
            if (e.Kind != KindFilter)
                return Fail(ConditionSyntax, p_);
            // Without "/" the negation stands directly behind the name's closer, as in "[FA]N".
            term->Negate = Negation();
            term->Test = TestFilterAlone;
            // A filter alone is given the value 1, the same code the compact form writes for it.
            term->Low = term->High = 1;
            return ConditionOk;
        }
        ++p_;
        term->Negate = Negation();
        // Taken after the negation, so the faults below point at the test itself and not at its
        // "N".
        const char* at = p_;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p_)));
        // Only a "[" right after the sign makes this a comparison of entries. Without it "<" and
        // ">" want a number, and "=" is merely an optional sign before a code.
        if ((c == '<' || c == '>' || c == '=') && p_[1] == '[') {
            term->Test = c == '<' ? TestLessThan : c == '>' ? TestMoreThan : TestEqualTo;
            if (!SingleLike(e) && !Numeric(e.ValueType))
                return Fail(ConditionWrongType, at);
            ++p_;
            const char* rightAt = p_;
            std::string other;
            // The "[" was already seen, so the name ends at its "]" and the empty stop list does
            // not come into play.
            if (ConditionFault f = Name(&other, ""); f != ConditionOk)
                return f;
            if (ConditionFault f = Resolve(other, true, &term->Right, rightAt); f != ConditionOk)
                return f;
            // A right-hand entry must hold a single number.
            const ConditionEntry& r = term->Right;
            if (!(SingleLike(r) || Numeric(r.ValueType) || r.ValueType == TypeVerbatim)) {
                // The fault lies with the right-hand entry, so its name replaces the left one in
                // the error.
                error_->Name = r.Spelling.empty() ? other : r.Spelling;
                return Fail(ConditionWrongType, rightAt);
            }
            term->Written = other;
            return ConditionOk;
        }
        if (c == '<' || c == '>') {
            term->Test = c == '<' ? TestBelow : TestAbove;
            ++p_;
            if (!SingleLike(e) && !Numeric(e.ValueType))
                return Fail(ConditionWrongType, at);
            if (!IsDigit(*p_) && *p_ != '-')
                return Fail(ConditionWrongType, p_);
            const char* numberAt = p_;
            if (!Number(e, &term->Low, &term->LowReal))
                return Fail(ConditionOutOfRange, numberAt);
            term->Written.assign(numberAt, p_);
            // For a coded entry the limit must itself be a possible code: with 5 responses "<5"
            // passes and "<6" is refused.
            if (SingleLike(e) && term->Low > e.Size)
                return Fail(ConditionOutOfRange, numberAt);
            return ConditionOk;
        }
        // "Q1/=3" means the same as "Q1/3". Written starts after the sign, so both give the same
        // compact form.
        if (c == '=' && (IsDigit(p_[1]) || p_[1] == '-'))
            ++p_;
        if (IsDigit(*p_) || *p_ == '-')
            return NumberTest(term);
        if (*p_ == '\'') {
            term->Test = TestText;
            // The next quote ends the text, so a value cannot contain one. A missing quote is
            // reported before the entry's type is looked at.
            const char* close = std::strchr(p_ + 1, '\'');
            if (close == nullptr)
                return Fail(ConditionOpenQuote, p_);
            if (e.ValueType != TypeText || e.Kind == KindFilter)
                return Fail(ConditionWrongType, at);
            std::string value(p_ + 1, close);
            // Trailing blanks do not count against the width: 'abc ' fits an entry 3 wide.
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            if (static_cast<int>(value.size()) > e.Size)
                return Fail(ConditionTextLong, at);
            term->Written = value;
            p_ = close + 1;
            return ConditionOk;
        }
        ++p_;
        // The capital letter is kept as the written value; the readable form prints it, while the
        // compact form has letters of its own.
        term->Written.assign(1, c);
        switch (c) {
        case 'B':
            term->Test = TestBlank;
            if (e.ValueType == TypeDisplay && e.Kind != KindFilter)
                return Fail(ConditionWrongType, at);
            return ConditionOk;
        case 'M':
        case 'S':
            term->Test = c == 'M' ? TestSeveral : TestOne;
            // Several or one answer can be asked only of a multi-coded entry, since a single-coded
            // one has no such difference.
            if (e.ValueType != TypeMulti || e.Kind == KindFilter)
                return Fail(ConditionWrongType, at);
            return ConditionOk;
        case 'U':
            term->Test = TestUnknown;
            if (!Numeric(e.ValueType) || e.Kind == KindFilter)
                return Fail(ConditionWrongType, at);
            return ConditionOk;
        default:
            return Fail(ConditionSyntax, at);
        }
    }

    // Handles a number or a range for coded and numeric entries alike. Codes are checked against
    // the responses at the end; values of numeric entries have no limit here beyond what Number
    // accepts.
    ConditionFault NumberTest(ConditionTerm* term) {
        const ConditionEntry& e = term->Left;
        const char* at = p_;
        const bool coded = SingleLike(e) || e.ValueType == TypeMulti;
        if (!coded && !Numeric(e.ValueType))
            return Fail(ConditionWrongType, at);
        if (!Number(e, &term->Low, &term->LowReal))
            return Fail(ConditionOutOfRange, at);
        // A single number is stored as a range of one, so the checks below need not tell the two
        // tests apart.
        term->High = term->Low;
        term->HighReal = term->LowReal;
        term->Test = TestCode;
        if (p_[0] == '.' && p_[1] == '.') {
            p_ += 2;
            term->Test = TestRange;
            if (!IsDigit(*p_) && *p_ != '-')
                return Fail(ConditionWrongType, p_);
            if (!Number(e, &term->High, &term->HighReal))
                return Fail(ConditionOutOfRange, at);
            // Real ranges must be compared as doubles: "1.7..1.2" has the whole parts 1 and 1 and
            // would otherwise pass as in order.
            const bool reversed = e.ValueType == TypeReal && e.Kind != KindFilter
                                      ? term->HighReal < term->LowReal
                                      : term->High < term->Low;
            if (reversed)
                return Fail(ConditionRangeOrder, at);
        }
        term->Written.assign(at, p_);
        if (coded) {
            // Low is not above High by now, so testing High against the top and Low against 0
            // covers the whole range. With 5 responses "2..6" fails.
            if (term->High > e.Size || term->Low < 0)
                return Fail(ConditionOutOfRange, at);
            // Code 0 is accepted for single codes and filters, but the codes of a multi start at
            // 1.
            if (e.ValueType == TypeMulti && e.Kind != KindFilter && term->Low < 1)
                return Fail(ConditionOutOfRange, at);
        }
        return ConditionOk;
    }

    const char* text_;
    const char* p_;
    ConditionResolver& resolver_;
    ParsedCondition* parsed_;
    ConditionError* error_;
};

// Names looked up in the entry directory, for ParseLogicCondition.
class DirectoryResolver : public ConditionResolver {
  public:
    // highest is the last directory index a condition may use; entries after it are refused as
    // later ones.
    explicit DirectoryResolver(int highest) : highest_(highest) {}
    ConditionFault Resolve(const std::string& name, bool, ConditionEntry* entry) override {
        EntryHeader header{};
        const int index = EntryFindByName(name.c_str(), &header);
        // The serial has no place in the entry order, so it skips the test against highest_ and
        // does not count in Referenced().
        if (index == -1) { // the serial
            entry->Index = -1;
            entry->Kind = KindQuestion;
            entry->ValueType = TypeInteger;
            entry->Size = header.Width;
            entry->Spelling = "iobs";
            return ConditionOk;
        }
        if (index < 0)
            return ConditionNotFound;
        // Tested before the order of entries, so a grid named without an element gives this fault
        // even if it also stands too late.
        if (header.Kind == KindGrid && header.ElementLetter == 0)
            return ConditionWholeGrid;
        if (index > highest_)
            return ConditionLater;
        entry->Index = index;
        // One element of a grid behaves as a question of its own, so the parser does not meet the
        // grid kind from here.
        entry->Kind = header.Kind == KindGrid ? KindQuestion : header.Kind;
        entry->ValueType = header.Kind == KindFilter ? TypeSingle : header.ValueType;
        // Size means different things by type: 1 for a filter, which allows the codes 0 and 1, the
        // width for text and numeric entries, and the number of responses for the others.
        entry->Size = header.Kind == KindFilter ? 1
                      : header.ValueType == TypeText || Numeric(header.ValueType)
                          ? header.Width
                          : header.Responses;
        entry->Spelling = header.Name;
        if (header.Kind == KindGrid) {
            entry->Spelling += '%';
            // Element letters count from 1: ElementLetter 3 adds "%c" to the grid's name.
            entry->Spelling += static_cast<char>('a' + header.ElementLetter - 1);
        }
        // Reached only by accepted entries, so the result is the highest index really used, or -1
        // if there was none but the serial.
        if (index > referenced_)
            referenced_ = index;
        return ConditionOk;
    }
    int Referenced() const { return referenced_; }

  private:
    int highest_;
    int referenced_ = -1;
};

// Gives the code's number wherever no response text is to be had: for the serial, for filters,
// when the entry cannot be read and when its text is empty.
std::string DirectoryResponseText(const ConditionEntry& entry, int64_t code) {
    if (entry.Index < 0 || entry.Kind == KindFilter)
        return std::to_string(code);
    EntryHeader header{};
    if (EntryGetByIndex(entry.Index, &header) < 0)
        return std::to_string(code);
    char text[512] = "";
    EntryResponseText(nullptr, &header, static_cast<int>(code), 0, text, sizeof text);
    return text[0] ? std::string(text) : std::to_string(code);
}

std::string VqName(const std::string& name) {
    char out[80];
    QuoteVariableName(name.c_str(), out, sizeof out);
    return out;
}

// Indexed by ConditionTest, so the order must follow the enum. The nine empty places are the tests
// before TestBlank, which the compact form writes in other ways.
const char* const CompactLetters[] = {"", "", "", "", "", "", "", "", "", "b", "m", "s", "U"};
} // namespace

// Splits off one name: "$AGE*2" gives "AGE" and leaves *p at the "*". If a bracket or quote is not
// closed, *p stays where it was; after an empty or overlong name it has already moved.
bool FormulaName(const char** p, std::string* name) {
    const char* q = *p;
    if (*q == '$')
        ++q;
    if (*q == '[' || *q == '\'') {
        const char* close = std::strchr(q + 1, *q == '[' ? ']' : '\'');
        if (close == nullptr)
            return false;
        name->assign(q + 1, close);
        q = close + 1;
    } else {
        const char* end = q;
        while (*end && std::strchr(" +-*/),", *end) == nullptr)
            ++end;
        name->assign(q, end);
        q = end;
    }
    *p = q;
    return !name->empty() && name->size() <= EntryNameMax;
}

// The fault is used as an index without a check, so it must be one of the enum's values.
int ConditionFaultNumber(ConditionFault fault) {
    return FaultTable[fault].Fault;
}
unsigned ConditionFaultMessage(ConditionFault fault) {
    return FaultTable[fault].Message;
}

ConditionFault ParseCondition(const char* text, bool allowRest, ConditionResolver& resolver,
                              ParsedCondition* parsed, ConditionError* error) {
    *parsed = ParsedCondition{};
    *error = ConditionError{};
    if (text[0] == '\0') {
        error->Fault = ConditionSyntax;
        return ConditionSyntax;
    }
    // A lone F or T is the constant even if an entry has that name; "[F]" reaches the entry. Any
    // other single letter, and R where allowRest is false, goes to the parser as a name.
    if (text[1] == '\0') {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (c == 'F' || c == 'T' || (c == 'R' && allowRest)) {
            parsed->Constant = c;
            return ConditionOk;
        }
    }
    Parser parser(text, resolver, parsed, error);
    return parser.Run();
}

// Writes the terms back in one fixed spelling, with the project's names and "." and "+" as
// connectors. "[FA] AND Q1/2..4" becomes "$FA/1.$Q1/2..4".
std::string ConditionCompactForm(const ParsedCondition& parsed, bool vqForm) {
    if (parsed.Constant)
        return std::string(1, parsed.Constant);
    std::string out;
    for (const ConditionTerm& t : parsed.Terms) {
        if (t.Connector)
            out += t.Connector == 1 ? "." : "+";
        out.append(static_cast<size_t>(t.Open), '(');
        // The "$" also keeps a point before it an AND: without it, a name starting with a digit
        // would be read as decimals of a real number.
        out += vqForm ? VqName(t.Left.Spelling) : "$" + t.Left.Spelling;
        switch (t.Test) {
        case TestLessThan:
        case TestMoreThan:
        case TestEqualTo:
            if (vqForm) {
                static const char* const plain[] = {".LT.", ".GT.", ".EQ."};
                static const char* const negated[] = {".GE.", ".LE.", ".NE."};
                // Both tables follow the enum's order from TestLessThan on, so the difference is
                // the index: TestEqualTo gives 2, ".EQ." or ".NE.".
                const int k = t.Test - TestLessThan;
                // The VQ form has no separate negation here; it is folded into the opposite
                // operator, so a negated "<" becomes ".GE.".
                out += t.Negate ? negated[k] : plain[k];
                out += VqName(t.Right.Spelling);
            } else {
                out += t.Negate ? "/n" : "/";
                out += t.Test == TestLessThan ? '<' : t.Test == TestMoreThan ? '>' : '=';
                out += "[" + t.Right.Spelling + "]";
            }
            break;
        default:
            // Written holds only the bare value, so the signs and quotes are put back around it. A
            // code or a range is written as it was typed.
            out += t.Negate ? "/n" : "/";
            if (t.Test == TestFilterAlone)
                out += "1";
            else if (t.Test == TestBelow || t.Test == TestAbove)
                out += (t.Test == TestBelow ? "<" : ">") + t.Written;
            else if (t.Test == TestText)
                out += "'" + t.Written + "'";
            else if (t.Test >= TestBlank)
                out += CompactLetters[t.Test];
            else
                out += t.Written;
            break;
        }
        out.append(static_cast<size_t>(t.Close), ')');
    }
    return out;
}

// Writes the condition for people: words for the connectors, and response texts in place of codes
// when a source for them is given.
std::string ConditionReadableForm(const ParsedCondition& parsed, ResponseTextSource responseText) {
    if (parsed.Constant)
        return parsed.Constant == 'F' ? "False" : parsed.Constant == 'T' ? "True" : "Reject";
    std::string out;
    for (size_t i = 0; i < parsed.Terms.size(); ++i) {
        const ConditionTerm& t = parsed.Terms[i];
        if (i > 0)
            out += t.Connector == 1 ? " AND " : " OR ";
        if (i > 0)
            out += ' ';
        out.append(static_cast<size_t>(t.Open), '(');
        const ConditionEntry& e = t.Left;
        if (t.Test == TestLessThan || t.Test == TestMoreThan || t.Test == TestEqualTo) {
            static const char* const plain[] = {" < ", " > ", " = "};
            static const char* const negated[] = {" >= ", " <= ", " != "};
            // Same order as the enum from TestLessThan on; negation again turns into the opposite
            // sign, so NOT "=" reads "!=".
            const int k = t.Test - TestLessThan;
            out += e.Spelling + (t.Negate ? negated[k] : plain[k]) + t.Right.Spelling;
        } else if (t.Test == TestFilterAlone) {
            out += (t.Negate ? "NOT " : "") + e.Spelling;
        } else {
            out += e.Spelling + " ";
            if (t.Negate)
                out += "NOT ";
            const bool coded =
                e.Kind == KindFilter || e.ValueType == TypeSingle || e.ValueType == TypeMulti;
            // Only plain codes and ranges have a response text to show. With a null source they
            // fall through to the number as written.
            if (coded && (t.Test == TestCode || t.Test == TestRange) && responseText) {
                out += responseText(e, t.Low);
                if (t.Test == TestRange)
                    out += ".." + responseText(e, t.High);
            } else if (t.Test == TestBelow || t.Test == TestAbove) {
                out += (t.Test == TestBelow ? "<" : ">") + t.Written;
            } else {
                // Everything else shows its value as stored: a number, the quoted text without its
                // quotes, or the letter of a B, M, S or U test.
                out += t.Written;
            }
        }
        out.append(static_cast<size_t>(t.Close), ')');
    }
    return out;
}

int ParseLogicCondition(HWND owner, int report, int vqForm, int allowRest, int highest,
                        const char* text, char* compact, int compactSize, char* readable,
                        int readableSize, int* referenced) {
    char work[2049];
    // Takes at most 2048 characters and ends them with a terminator; a null text counts as an
    // empty one, which the parser refuses as a syntax fault.
    lstrcpynA(work, text ? text : "", sizeof work);
    // Must come before the parse, which takes blanks as removed. The error's offsets therefore
    // count in work and not in the caller's text.
    SqueezeBlanks(work);
    // The outputs are cleared before the parse, so a refused condition leaves empty strings and a
    // reference of -1.
    if (compact && compactSize > 0)
        compact[0] = '\0';
    if (readable && readableSize > 0)
        readable[0] = '\0';
    if (referenced)
        *referenced = -1;
    DirectoryResolver resolver(highest);
    ParsedCondition parsed;
    ConditionError error;
    const ConditionFault fault = ParseCondition(work, allowRest != 0, resolver, &parsed, &error);
    if (fault != ConditionOk) {
        if (report) {
            const unsigned message = ConditionFaultMessage(fault);
            const int length = static_cast<int>(std::strlen(work));
            std::string inserted;
            switch (fault) {
            case ConditionBadName:
                // Shows the text from the bad name on, since no usable name could be cut out of
                // it.
                inserted = work + error.NameAt;
                break;
            case ConditionSyntax:
            case ConditionOpenQuote:
                // Shows the text from 50 characters before the fault, so that its place appears
                // with what leads up to it: a fault at 70 starts the text at 20.
                inserted = work + (error.Position > 50 ? error.Position - 50 : 0);
                break;
            case ConditionParens:
                // Parentheses that do not balance have no single faulty place, so the last 50
                // characters are shown: of 120, those from 70 on.
                inserted = work + (length > 50 ? length - 50 : 0);
                break;
            default:
                inserted = error.Name;
                break;
            }
            ShowMessageText(owner, message, inserted.c_str(), MB_OK | MB_ICONWARNING);
        }
        return -1;
    }
    // Set once the condition is accepted, so it holds even if an output below proves too short.
    if (referenced)
        *referenced = resolver.Referenced();
    const std::string forms[2] = {ConditionCompactForm(parsed, vqForm != 0),
                                  ConditionReadableForm(parsed, DirectoryResponseText)};
    char* outputs[2] = {compact, readable};
    const int sizes[2] = {compactSize, readableSize};
    for (int k = 0; k < 2; ++k) {
        if (outputs[k] == nullptr || sizes[k] <= 0)
            continue;
        CopyBounded(outputs[k], sizes[k], forms[k]);
        // The terminator needs a place as well: a form of 10 characters does not fit a size of 10.
        // The first output that is too short ends the loop, so after a long compact form the
        // readable one stays empty.
        if (static_cast<int>(forms[k].size()) >= sizes[k]) {
            if (report)
                ShowMessage(owner, MsgDefinitionTooLong, MB_OK | MB_ICONWARNING);
            return -1;
        }
    }
    return 0;
}
