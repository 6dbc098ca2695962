// The condition language of filters, computed-variable codes, response
// conditions and the list filter, parsed once into a list of terms.  The
// evaluator over a record's values (data entry), the readable and VQ forms
// of a condition (ParseLogicCondition) and the entry reference check all
// read the same parse, so that a condition the check passes is one the
// evaluator can evaluate.
//
// A condition is terms joined by AND (".") and OR ("+"), strictly left to
// right within one level of parentheses:
//     [FA] AND (Q1/2..4 OR AGE/N<17) + NAME/'abc'
// A term is an entry name ("$" optional; in brackets, in single quotes, or
// bare up to "/"), "/" and a test; a filter may stand alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What goes wrong in a condition, with the fault of the reference check
// and the message of ParseLogicCondition that each gives.
// clang-format off
#define TAVIR_CONDITION_FAULTS(X)                                                                  \
    X(ConditionOk,          0,  0)                                                                 \
    X(ConditionBadName,    58, 365) /* empty, over 30 characters, no closer */                     \
    X(ConditionNotFound,   59, 368)                                                                \
    X(ConditionSelf,       60, 703)                                                                \
    X(ConditionLater,      61, 703)                                                                \
    X(ConditionWholeGrid,  58, 374)                                                                \
    X(ConditionWrongType,  62, 375) /* test not allowed for the value type */                      \
    X(ConditionOutOfRange, 63, 375) /* code above the responses, code 0 of a multi */              \
    X(ConditionRangeOrder, 63, 379) /* range end below its start */                                \
    X(ConditionTextLong,   62, 375) /* quoted text wider than the entry */                         \
    X(ConditionOpenQuote,  63, 403)                                                                \
    X(ConditionSyntax,     58, 403)                                                                \
    X(ConditionParens,     64, 327)
// clang-format on

enum ConditionFault : int {
#define TAVIR_CONDITION_FAULT_ENUM(name, fault, message) name,
    TAVIR_CONDITION_FAULTS(TAVIR_CONDITION_FAULT_ENUM)
#undef TAVIR_CONDITION_FAULT_ENUM
};
int ConditionFaultNumber(ConditionFault fault);
unsigned ConditionFaultMessage(ConditionFault fault);

enum ConditionTest : int {
    TestFilterAlone, // a filter named without "/": its stored byte
    TestCode,        // a number (a code, or a value of a numeric entry)
    TestRange,       // c..d
    TestBelow,       // <c
    TestAbove,       // >c
    TestLessThan,    // <[entry]
    TestMoreThan,    // >[entry]
    TestEqualTo,     // =[entry]
    TestText,        // 'x'
    TestBlank,       // B
    TestSeveral,     // M
    TestOne,         // S
    TestUnknown,     // U
};

// An entry as the condition sees it.  Index is the caller's own (an entry
// table position, a directory index); Kind and ValueType use the numbers
// of the entry directory; Size is the number of responses of a coded entry
// or the width of a text entry.
struct ConditionEntry {
    int Index = -1;
    int Kind = 0;
    int ValueType = 0;
    int Size = 0;
    std::string Spelling; // the name as the project spells it
};

// Looks a name up for the parser: ConditionOk with the entry filled, or
// the fault (not found, the entry itself, a later entry, a whole grid).
class ConditionResolver {
  public:
    virtual ~ConditionResolver() = default;
    virtual ConditionFault Resolve(const std::string& name, bool right, ConditionEntry* entry) = 0;
};

struct ConditionTerm {
    int Open = 0;      // "(" before the term
    int Close = 0;     // ")" after it
    int Connector = 0; // joining it to what stands before: 0 none, 1 AND, 2 OR
    bool Negate = false;
    ConditionTest Test = TestCode;
    ConditionEntry Left;
    ConditionEntry Right; // entry comparisons
    int64_t Low = 0, High = 0;
    double LowReal = 0, HighReal = 0;
    std::string Written; // the test's value as written (number, range, text without quotes)
};

struct ParsedCondition {
    char Constant = 0; // 'F', 'T' or 'R' for a condition of that one letter, else 0
    std::vector<ConditionTerm> Terms;
};

struct ConditionError {
    ConditionFault Fault = ConditionOk;
    int Position = 0; // offset in the squeezed text where the fault lies
    int NameAt = 0;   // offset of the faulty term's name
    std::string Name; // the entry the fault refers to
};

// Parses a condition whose blanks outside quotes are already removed.
// Keywords and letters are read in either case.  allowRest lets "R" stand
// alone.  ConditionOk, or the first fault with its place.
ConditionFault ParseCondition(const char* text, bool allowRest, ConditionResolver& resolver,
                              ParsedCondition* parsed, ConditionError* error);

// An entry name of a formula at *p ("$" optional; in brackets, in single
// quotes, or bare up to one of "+-*/)," or a blank), moving *p past it.
// False when a bracket or quote is not closed or the name is empty or
// longer than 30 characters.
bool FormulaName(const char** p, std::string* name);

// The deepest nesting the evaluators take (their value stack holds 52).
constexpr int ConditionDepthMax = 50;

// The condition checked against the entry directory and written in its
// compact, VQ and readable forms (each output may be absent with size 0).
// Entries after `highest` are refused; *referenced receives the highest
// directory index used.  0, or -1 after the message when reporting.
int ParseLogicCondition(HWND owner, int report, int vqForm, int allowRest, int highest,
                        const char* text, char* compact, int compactSize, char* readable,
                        int readableSize, int* referenced);

// The three forms of a parsed condition.  ResponseText gives a code's
// response text for the readable form.
using ResponseTextSource = std::string (*)(const ConditionEntry& entry, int64_t code);
std::string ConditionCompactForm(const ParsedCondition& parsed, bool vqForm);
std::string ConditionReadableForm(const ParsedCondition& parsed, ResponseTextSource responseText);
