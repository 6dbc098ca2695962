// Evaluating conditions and formulas over the record's values.
#include "dataentry/Conditions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/EntryEngine.h"
#include "project/EntryDirectory.h"

namespace {
// TermValue answers 0, 1 or one of these two negatives. EvaluateCondition tests for any value
// below 0 and turns both into -1, so its caller cannot tell from the result whether a message has
// already been shown.
constexpr int Fault = -1;
constexpr int Reported = -2; // a fault whose message has been shown

// Dates and times are kept as yyyymmdd and hhmmss numbers, so plain whole-number comparison puts
// them in order: 20240131 is below 20240201.
bool WholeType(int type) {
    return type == TypeInteger || type == TypeDate || type == TypeTime;
}

// A number as a condition term reads it: a whole number (missing is
// INT64_MIN) or a real (missing is the missing real); both sentinels
// compare below every number.
struct Number {
    // Real selects the field that counts: Value when true, Whole when false. The other field keeps
    // its 0 and must not be read.
    bool Real = false;
    int64_t Whole = 0;
    double Value = 0;
    double AsReal() const {
        if (Real)
            return Value;
        // The whole-number sentinel has to become the real one here. Cast directly, it would be
        // just a very large negative number and would not equal a missing real on the other side.
        return Whole == EmptyValue64 ? MissingReal : static_cast<double>(Whole);
    }
    bool Missing() const { return Real ? Value == MissingReal : Whole == EmptyValue64; }
};

// The value of an entry by the term table; right-hand date, time and
// verbatim values are taken as plain numbers.
Number EntryNumber(DataWindowRecord* record, const EntryRecord* e, bool right) {
    Number n;
    if (e == nullptr) { // the serial
        n.Whole = record->CurrentRecord.Serial;
        return n;
    }
    const bool has = EntryHasValue(*e);
    // The two switches are independent. keep leaves a stored missing marker missing, none makes an
    // entry without any value missing, and otherwise each reads as 0. With none on and keep off,
    // an unanswered integer is missing while one stored as missing is 0.
    const bool keep = SwitchKeepMissing();
    const bool none = SwitchNoValueMissing();
    // Codes ignore both switches: a filter or single-choice entry without a value is 0.
    if (e->Kind == RecordKindFilter || e->ValueType == TypeSingle) {
        n.Whole = has ? ValueCode(record, *e) : 0;
        return n;
    }
    switch (e->ValueType) {
    case TypeReal:
        n.Real = true;
        if (!has)
            n.Value = none ? MissingReal : 0;
        else {
            n.Value = ValueReal(record, *e);
            if (n.Value == MissingReal && !keep)
                n.Value = 0;
        }
        return n;
    case TypeInteger:
        if (!has)
            n.Whole = none ? EmptyValue64 : 0;
        else {
            n.Whole = ValueInteger(record, *e);
            if (n.Whole == EmptyValue64 && !keep)
                n.Whole = 0;
        }
        return n;
    case TypeDate:
    case TypeTime:
    case TypeVerbatim: {
        // A held right-hand value is returned before the widening and the keep switch below, so a
        // missing date takes part as EmptyValue32. A right-hand entry without a value still
        // follows the rules below.
        if (has && right) {
            n.Whole = Value32(record, *e);
            return n;
        }
        // A verbatim without a value is missing whatever the switches say.
        if (e->ValueType == TypeVerbatim) {
            n.Whole = has ? Int32ToInt64(Value32(record, *e)) : EmptyValue64;
            return n;
        }
        if (!has)
            n.Whole = none ? EmptyValue64 : 0;
        else {
            n.Whole = Int32ToInt64(Value32(record, *e));
            if (n.Whole == EmptyValue64 && !keep)
                n.Whole = 0;
        }
        return n;
    }
    default:
        return n;
    }
}

// The entry record of a term's entry; null for the serial.  False when it
// is not in the scope (message 426 shown).
bool TermEntry(HWND owner, DataWindowRecord* record, const ConditionEntry& entry,
               const EntryRecord** out) {
    *out = nullptr;
    if (entry.Index == SerialPseudoEntry)
        return true;
    const int pos = EnginePosition(record, entry.Index);
    if (pos < 0 || pos >= EngineScope(record)) {
        ShowMessageText(owner, MsgEntryNotAvailable, entry.Spelling.c_str(),
                        MB_OK | MB_ICONWARNING);
        return false;
    }
    *out = &record->pdsAll[pos];
    return true;
}

int CompareNumbers(const Number& left, const Number& right, ConditionTest test) {
    // Two whole numbers are compared in 64 bits, because a double cannot tell large neighbours
    // apart: 9007199254740993 would become 9007199254740992 and seem equal to it. One real side is
    // enough to make both sides real.
    if (!left.Real && !right.Real) {
        const int64_t a = left.Whole, b = right.Whole;
        return test == TestLessThan ? a < b : test == TestMoreThan ? a > b : a == b;
    }
    const double a = left.AsReal(), b = right.AsReal();
    return test == TestLessThan ? a < b : test == TestMoreThan ? a > b : a == b;
}

// Works out one term without regard to its brackets or connector, which EvaluateCondition handles.
// A test that does not suit the entry's type gives Fault, and a name outside the scope gives
// Reported.
int TermValue(HWND owner, DataWindowRecord* record, const ConditionTerm& t, bool ignoreCase) {
    const EntryRecord* e = nullptr;
    if (!TermEntry(owner, record, t.Left, &e))
        return Reported;
    const bool filter = e != nullptr && e->Kind == RecordKindFilter;
    // The serial has no entry record and passes as an integer that has a value. The branches below
    // may therefore use *e only after the type has ruled out an integer, or behind EntryNumber,
    // which accepts null.
    const int type = e == nullptr ? TypeInteger : filter ? TypeSingle : e->ValueType;
    const bool has = e == nullptr || EntryHasValue(*e);
    // The term belongs to the cached condition and is used again, so any change to the negation is
    // made on this copy.
    bool negate = t.Negate;
    int result = 0;
    switch (t.Test) {
    case TestFilterAlone:
        result = EntryNumber(record, e, false).Whole != 0;
        break;
    case TestCode:
    case TestRange:
        if (type == TypeSingle) {
            const int64_t v = EntryNumber(record, e, false).Whole;
            result = v >= t.Low && v <= t.High;
            if (filter && t.Test == TestCode && t.Low == 0)
                negate = !negate;
        } else if (type == TypeMulti) {
            // One chosen code within the range is enough, and the loop stops there. For the range
            // 2 to 4 with codes 3 and 4 chosen, it ends after c = 3 with 1.
            for (int64_t c = t.Low; has && c <= t.High && !result; ++c)
                result = ValueCodeChosen(record, *e, static_cast<int>(c));
        } else if (type == TypeReal) {
            const double v = EntryNumber(record, e, false).Value;
            // A missing value lies in no range, so it is excluded by name and not left to the
            // bounds.
            result = v != MissingReal && v >= t.LowReal && v <= t.HighReal;
        } else if (WholeType(type)) {
            const int64_t v = EntryNumber(record, e, false).Whole;
            result = v != EmptyValue64 && v >= t.Low && v <= t.High;
        } else {
            return Fault;
        }
        break;
    case TestBelow:
    case TestAbove: {
        // Unlike the range test, nothing excludes a missing value here. As the sentinels compare
        // below every number, a value still missing after the switches passes the below test and
        // fails the above test.
        const Number v = EntryNumber(record, e, false);
        if (type == TypeReal)
            result = t.Test == TestBelow ? v.Value < t.LowReal : v.Value > t.LowReal;
        else if (type == TypeSingle || WholeType(type))
            result = t.Test == TestBelow ? v.Whole < t.Low : v.Whole > t.Low;
        else
            return Fault;
        break;
    }
    case TestLessThan:
    case TestMoreThan:
    case TestEqualTo: {
        const EntryRecord* r = nullptr;
        if (!TermEntry(owner, record, t.Right, &r))
            return Reported;
        const int rightType = r == nullptr                  ? TypeInteger
                              : r->Kind == RecordKindFilter ? TypeSingle
                                                            : r->ValueType;
        // The right side must be usable as a number. A verbatim is let through, since EntryNumber
        // supplies its stored 32-bit value.
        if (rightType == TypeMulti || rightType == TypeText || rightType == TypeDisplay)
            return Fault;
        result =
            CompareNumbers(EntryNumber(record, e, false), EntryNumber(record, r, true), t.Test);
        break;
    }
    case TestText: {
        if (type != TypeText)
            return Fault;
        const char* stored = ValueText(record, *e);
        result = has && (ignoreCase ? _stricmp(stored, t.Written.c_str())
                                    : std::strcmp(stored, t.Written.c_str())) == 0;
        break;
    }
    case TestBlank:
        // Blank depends on the type. For numbers it means equal to 0, so an entered 0 is blank
        // too, while a missing value is blank only where the switches have turned it into 0.
        switch (type) {
        case TypeSingle:
            result = EntryNumber(record, e, false).Whole == 0;
            break;
        case TypeMulti:
            result = !has || ValueCodeCount(record, *e) == 0;
            break;
        case TypeReal:
            result = EntryNumber(record, e, false).Value == 0.0;
            break;
        case TypeText:
            result = !has || ValueText(record, *e)[0] == '\0';
            break;
        case TypeVerbatim:
            result = !has || Value32(record, *e) == EmptyValue32;
            break;
        case TypeDisplay:
            return Fault;
        default:
            result = EntryNumber(record, e, false).Whole == 0;
            break;
        }
        break;
    case TestSeveral:
    case TestOne: {
        if (type != TypeMulti)
            return Fault;
        const int count = has ? ValueCodeCount(record, *e) : 0;
        result = t.Test == TestSeveral ? count > 1 : count == 1;
        break;
    }
    // Looks at the value after the switches have been applied: with keep off, a stored missing
    // marker has become 0 and is no longer unknown.
    case TestUnknown:
        if (type == TypeReal)
            result = EntryNumber(record, e, false).Value == MissingReal;
        else if (WholeType(type))
            result = EntryNumber(record, e, false).Whole == EmptyValue64;
        else
            return Fault;
        break;
    }
    // Faults have returned before this point, so a negated term can never turn a fault into a true
    // or false result.
    return negate ? !result : result;
}

// The running result of one bracket level. Connector says how the next value joins it and has no
// effect until Has is set, so the first value in a level is simply taken over.
struct Frame {
    int Value = 0;
    bool Has = false;
    int Connector = 0;
};

// Connector 1 means and, anything else or. Values join strictly from left to right with no
// precedence: 1 or 0 and 0 becomes (1 or 0) and 0, which is 0.
void Combine(Frame& frame, int value) {
    if (!frame.Has)
        frame.Value = value;
    else if (frame.Connector == 1)
        frame.Value = frame.Value && value;
    else
        frame.Value = frame.Value || value;
    frame.Has = true;
}

// ---- Formulas ------------------------------------------------------------------
class Formula {
  public:
    Formula(DataWindowRecord* record, const char* text, double fault)
        : record_(record), p_(text), fault_(fault) {}

    // Calculates from left to right with no operator precedence; only brackets change the order.
    // 2+3*4 gives 5 and then 20, while 2*(3+4) closes the inner level at 7 and gives 14. Reading
    // uses up p_, so one object serves one run.
    double Run() {
        struct Level {
            double Value = 0;
            bool Has = false;
            char Op = 0;
        };
        Level stack[ConditionDepthMax + 2];
        int depth = 0;
        for (;;) {
            while (*p_ == '(') {
                if (++depth > ConditionDepthMax)
                    return fault_;
                // A slot may still hold the result of an earlier bracket at the same depth, so it
                // is cleared on opening.
                stack[depth] = Level{};
                ++p_;
            }
            double v = 0;
            if (!Operand(&v))
                return fault_;
            // Folds the operand into the current level. Each closing bracket then makes that
            // level's result the operand of the level outside, so the loop repeats for as many
            // brackets as close here.
            for (;;) {
                Level& top = stack[depth];
                if (top.Has && !Apply(top.Op, top.Value, v, &top.Value))
                    return fault_;
                if (!top.Has)
                    top.Value = v;
                top.Has = true;
                if (*p_ != ')')
                    break;
                if (depth == 0)
                    return fault_;
                v = stack[depth--].Value;
                ++p_;
            }
            // This must come before the strchr test, because strchr also finds the terminating
            // zero and would accept the end of the text as an operator.
            if (*p_ == '\0')
                break;
            if (std::strchr("+-*/", *p_) == nullptr)
                return fault_;
            stack[depth].Op = *p_++;
            if (*p_ == '\0')
                return fault_;
        }
        // A depth above 0 means a bracket was left open, and the whole formula is a fault.
        return depth == 0 ? stack[0].Value : fault_;
    }

  private:
    static bool Apply(char op, double left, double right, double* out) {
        // A missing operand makes the result missing before any arithmetic, so the sentinel is
        // never added to or divided, and a missing value divided by 0 is missing, not a fault.
        if (left == MissingReal || right == MissingReal) {
            *out = MissingReal;
            return true;
        }
        switch (op) {
        case '+':
            *out = left + right;
            return true;
        case '-':
            *out = left - right;
            return true;
        case '*':
            *out = left * right;
            return true;
        default:
            // 0 divided by 0 counts as 0; any other number divided by 0 stops the formula with the
            // fault value.
            if (right == 0) {
                *out = 0;
                return left == 0;
            }
            *out = left / right;
            return true;
        }
    }

    bool Name(std::string* name) { return FormulaName(&p_, name); }

    // The entry of a name; null for the serial.  False when not found.
    bool Entry(const std::string& name, const EntryRecord** entry) {
        *entry = nullptr;
        // The formula arrives in capitals, hence the comparison without case. While serials are in
        // use, this name means the serial even if an entry has the same name.
        if (TheGlobal->SerialStart >= 1 && _stricmp(name.c_str(), "iobs") == 0)
            return true;
        const int pos = EngineFindEntry(record_, name.c_str());
        // An entry with no room for a value cannot be an operand and is treated as not found.
        if (pos < 0 || EntryValueRoom(record_->pdsAll[pos]) == 0)
            return false;
        *entry = &record_->pdsAll[pos];
        return true;
    }

    // A plain entry operand.
    double Plain(const EntryRecord* e) {
        if (e == nullptr)
            return static_cast<double>(record_->CurrentRecord.Serial);
        const int type = e->Kind == RecordKindFilter ? TypeSingle : e->ValueType;
        if (!EntryHasValue(*e)) {
            // Without a value, a verbatim always gives the fault value, a single-choice entry
            // always 0, and other types follow the switch. The fault value becomes an ordinary
            // operand here and does not stop Run: Apply carries MissingReal through to the result,
            // but calculates with any other number.
            const bool faulty =
                (type != TypeSingle && SwitchNoValueMissing()) || type == TypeVerbatim;
            return faulty ? fault_ : 0;
        }
        // A missing marker in a variable or verbatim gives the fault value even with the keep
        // switch off; elsewhere that switch decides between it and 0.
        const bool faultyMissing =
            e->Kind == RecordKindVariable || type == TypeVerbatim || SwitchKeepMissing();
        double v = 0;
        bool missing = false;
        switch (type) {
        case TypeSingle:
            v = ValueCode(record_, *e);
            break;
        case TypeReal:
            v = ValueReal(record_, *e);
            missing = v == MissingReal;
            break;
        case TypeInteger: {
            const int64_t w = ValueInteger(record_, *e);
            missing = w == EmptyValue64;
            v = static_cast<double>(w);
            break;
        }
        case TypeDate:
        case TypeTime: {
            const int32_t w = Value32(record_, *e);
            missing = w == EmptyValue32;
            v = w;
            break;
        }
        // Types with no numeric reading, such as text and multiple choice, count as missing even
        // when they hold a value.
        default:
            missing = true;
            break;
        }
        if (missing)
            return faultyMissing ? fault_ : 0;
        return v;
    }

    // Decides whether an entry takes part in MIN or MAX. Where Plain would put 0 or the fault
    // value for a missing answer, this leaves the entry out, so an unanswered question cannot
    // become the minimum.
    bool Usable(const EntryRecord* e, double* v) {
        if (e == nullptr) {
            *v = static_cast<double>(record_->CurrentRecord.Serial);
            return true;
        }
        const int type = e->Kind == RecordKindFilter ? TypeSingle : e->ValueType;
        if (!EntryHasValue(*e))
            return false;
        switch (type) {
        case TypeSingle:
            *v = ValueCode(record_, *e);
            return true;
        case TypeReal:
            *v = ValueReal(record_, *e);
            return *v != MissingReal;
        case TypeInteger: {
            const int64_t w = ValueInteger(record_, *e);
            *v = static_cast<double>(w);
            return w != EmptyValue64;
        }
        case TypeDate:
        case TypeTime: {
            const int32_t w = Value32(record_, *e);
            *v = w;
            return w != EmptyValue32;
        }
        default:
            return false;
        }
    }

    // Gives the score attached to the chosen response, or the fault value when there is no answer
    // or the response has no score.
    double Score(const EntryRecord* e) {
        if (e == nullptr || !EntryHasValue(*e))
            return fault_;
        const EntryDefinition& def = EngineDefinition(nullptr, record_, *e);
        auto scored = [&](int code, double* out) {
            // Codes start at 1 and the response list at 0, so code 3 reads element 2. The range
            // check also turns away code 0.
            if (code < 1 || code > static_cast<int>(def.Responses.size()))
                return false;
            const ResponseDefinition& r = def.Responses[static_cast<size_t>(code - 1)];
            *out = r.Score;
            return r.HasScore;
        };
        double s = 0;
        if (e->ValueType == TypeSingle)
            return scored(ValueCode(record_, *e), &s) ? s : fault_;
        // The scores are not added up: the lowest chosen code that has a score decides. With codes
        // 2 and 4 chosen and a score of 5 on code 4 only, the result is 5.
        if (e->ValueType == TypeMulti)
            for (int c = 1; c <= e->ResponsesOrWidth; ++c)
                if (ValueCodeChosen(record_, *e, c) && scored(c, &s))
                    return s;
        return fault_;
    }

    // Reads one operand at p_ and moves p_ past it. False stops the formula, whereas a missing
    // answer still returns true with a value in its place.
    bool Operand(double* v) {
        // A minus sign is met here only where an operand is due, so 3--2 is 3 minus -2, or 5.
        // Numbers are tried first, so an operand starting with a digit is never looked up as a
        // name.
        if ((*p_ >= '0' && *p_ <= '9') || *p_ == '-') {
            char* end = nullptr;
            *v = std::strtod(p_, &end);
            if (end == p_)
                return false;
            p_ = end;
            return true;
        }
        // The bracket is part of the match, so an entry whose name merely begins with MIN or MAX
        // is still read as a name further down.
        for (const char* function : {"MIN(", "MAX("}) {
            if (_strnicmp(p_, function, 4) != 0)
                continue;
            p_ += 4;
            const bool least = function[1] == 'I';
            // Stays false while no listed entry has a usable value, and the result is then the
            // fault value. For answers 5, missing and 3, MIN gives 3.
            bool any = false;
            double best = 0;
            for (;;) {
                std::string name;
                const EntryRecord* e = nullptr;
                if (!Name(&name) || !Entry(name, &e))
                    return false;
                double value = 0;
                if (Usable(e, &value) && (!any || (least ? value < best : value > best))) {
                    best = value;
                    any = true;
                }
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_++ != ')')
                    return false;
                break;
            }
            *v = any ? best : fault_;
            return true;
        }
        for (const char* function : {"CT(", "SCORE("}) {
            const size_t length = std::strlen(function);
            if (_strnicmp(p_, function, length) != 0)
                continue;
            p_ += length;
            std::string name;
            const EntryRecord* e = nullptr;
            // The order matters: Name moves p_ past the name, and only then can the closing
            // bracket be checked and skipped.
            if (!Name(&name) || !Entry(name, &e) || *p_++ != ')')
                return false;
            // CT counts the chosen codes and gives 0, not a fault, for the serial, an unanswered
            // entry or one that is not multiple choice.
            if (function[0] == 'C')
                *v = e != nullptr && e->ValueType == TypeMulti && EntryHasValue(*e)
                         ? ValueCodeCount(record_, *e)
                         : 0;
            else
                *v = Score(e);
            return true;
        }
        std::string name;
        const EntryRecord* e = nullptr;
        if (!Name(&name) || !Entry(name, &e))
            return false;
        *v = Plain(e);
        return true;
    }

    DataWindowRecord* record_;
    // The reading position in the caller's text, shared by all the parsing methods; the text must
    // outlive the object.
    const char* p_;
    double fault_;
};
} // namespace

// Rewrites the caller's text in place, so the buffer must be writable. Returns 1 or 0 for a
// condition, or -1 for empty text or a fault.
int EvaluateCondition(HWND owner, DataWindowRecord* record, char* condition, int ignoreCase) {
    const int length = SqueezeUpper(condition, static_cast<int>(std::strlen(condition)));
    condition[length] = '\0';
    if (length == 0)
        return Fault;
    if (length == 1) {
        switch (condition[0]) {
        case 'F':
            return 0;
        case 'T':
            return 1;
        // Reading the flag also sets it: the old value is returned, so after a flag of 0 the first
        // R gives 0 and the next gives 1 until something resets it.
        case 'R': {
            const int rest = record->RestFlag;
            record->RestFlag = 1;
            return rest;
        }
        default:
            break;
        }
    }
    const CachedCondition& cached = EngineCondition(record, condition, false);
    if (cached.Fault != ConditionOk) {
        if (cached.Fault == ConditionNotFound)
            ShowMessageText(owner, MsgEntryNotAvailable, cached.Name.c_str(),
                            MB_OK | MB_ICONWARNING);
        return Fault;
    }
    Frame stack[ConditionDepthMax + 2];
    int depth = 0;
    for (const ConditionTerm& t : cached.Parsed.Terms) {
        // The connector goes to the level outside before any brackets open, where it waits until
        // the group closes. For 1 and (0 or 1), level 0 keeps 1 and the connector, level 1 works
        // out 1, and closing gives 1 and 1 = 1.
        stack[depth].Connector = t.Connector;
        for (int k = 0; k < t.Open; ++k)
            stack[++depth] = Frame{};
        int value = TermValue(owner, record, t, ignoreCase != 0);
        // Every term is evaluated even when the result is already settled, so a fault in a later
        // term spoils the whole condition.
        if (value < 0)
            return Fault;
        Combine(stack[depth], value);
        // The terms must have balanced brackets, as each close drops one level and joins its
        // result to the level below.
        for (int k = 0; k < t.Close; ++k) {
            value = stack[depth--].Value;
            Combine(stack[depth], value);
        }
    }
    return stack[0].Value;
}

// Also rewrites the caller's text in place. The result is the fault value for empty text or a
// formula that cannot be read, so the caller should pass a number it can tell from a real result.
double EvaluateExpression(HWND, DataWindowRecord* record, char* formula, double fault) {
    const int length = SqueezeUpper(formula, static_cast<int>(std::strlen(formula)));
    formula[length] = '\0';
    if (length == 0)
        return fault;
    return Formula(record, formula, fault).Run();
}
