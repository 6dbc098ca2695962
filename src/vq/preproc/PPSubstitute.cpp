// PPSubstitute: a bracketed command that is not a directive.  Its items
// (values, letters, name texts, data set items, table columns and
// increments) are evaluated and their texts, joined, replace the command.
#include <cstdio>

#include "vq/preproc/PPInternal.h"

namespace {
// 1 = a, 26 = z, 27 = aa, as spreadsheet columns are named.
int ColumnLetters(int value, bool capitals, char* out) {
    // An int needs at most seven letters, so the buffer holds any value with room to spare.
    char reversed[16];
    int n = 0;
    unsigned v = static_cast<unsigned>(value);
    while (v > 0) {
        // The letters have no zero digit, so one is taken off before each division. 28 becomes 27,
        // which gives 'b' and leaves 1; that becomes 0, which gives 'a'. Read backwards, the
        // result is "ab".
        --v;
        reversed[n++] = static_cast<char>((capitals ? 'A' : 'a') + v % 26);
        v /= 26;
    }
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    return n;
}

// A value of an item: padded decimal, or a data set reference by number.
int ValueItem(int value, int width, char* result, int* length) {
    // The callers pass in a value they have just evaluated, so a failure in that arithmetic is
    // caught here, before the value is used.
    if (PPAborted())
        return -1;
    if (value < 0)
        return PPFail(VqExpectedPpArithmeticNotFound);
    char text[PPTextRoom];
    // A '.' after the value turns it into the number of a data set; the -1 makes
    // PPDataSetReference find the set by that number.
    if (PPIsPlain('.')) {
        if (PPAdvance() != 0)
            return -1;
        if (PPDataSetReference(-1, value, text, PPTextRoom) != 0)
            return -1;
        return PPAppendResult(result, length, text, static_cast<int>(std::strlen(text)));
    }
    char digits[24];
    const int count = Int64ToDecimal(value, digits);
    int n = 0;
    // With a width of 3 the value 7 becomes "007"; a value already as long as the width gets no
    // zeros.
    for (int pad = count; pad < width; ++pad)
        text[n++] = '0';
    std::memcpy(text + n, digits, count);
    return PPAppendResult(result, length, text, n + count);
}

// Adds the text of one item to the result. Returns 0 when another item may follow, 1 after an
// increment, which ends the command, and -1 on failure.
int Item(char* result, int* length) {
    VQPPVARS* pp = PPState();
    const char c = PPCur();
    const bool plain = pp->escapeState == 0;
    char text[PPTextRoom];
    if (plain && (c == '~' || c == '&')) {
        if (PPAdvance() != 0)
            return -1;
        const int value = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
        // Column letters start at 1, so zero and negative values have no text.
        if (value < 1)
            return PPFail(VqExpectedPpArithmeticNotFound);
        const int n = ColumnLetters(value, c == '&', text);
        return PPAppendResult(result, length, text, n);
    }
    if (plain && c == '+') {
        if (PPAdvance() != 0)
            return -1;
        const int name = PPFindOrAddName(PPKindPlain);
        if (name < 0 || PPCheckLoopIndex(name, 0) != 0)
            return -1;
        const PPNAME* entry = PPNameEntry(name);
        if (entry->state != 1)
            return PPFail(VqPpIndexCannotUsedIf, "In add 1");
        // The addition is done unsigned because stepping past the largest int would be undefined
        // in signed arithmetic.
        PPSetNameValue(name, 1, static_cast<int>(static_cast<unsigned>(entry->value) + 1u));
        // The text is read from the entry after the new value is set, so the command yields the
        // increased number. textLength counts the terminator, hence the one less.
        entry = PPNameEntry(name);
        if (PPAppendResult(result, length, entry->text, entry->textLength - 1) != 0)
            return -1;
        return 1; // nothing may follow an increment
    }
    if (plain && c == '@') {
        if (PPAdvance() != 0)
            return -1;
        int convert = 0;
        if (PPIsPlain('~') || PPIsPlain('&')) {
            convert = PPCur() == '~' ? 1 : 2;
            if (PPAdvance() != 0)
                return -1;
        }
        const int name = PPFindOrAddName(PPKindPlain);
        if (name < 0)
            return -1;
        const PPNAME* entry = PPNameEntry(name);
        // A length of 0 is a name with no text at all and is refused; a length of 1 is an empty
        // text, which passes and adds nothing.
        if (entry->textLength == 0)
            return PPFail(VqPpIndexCannotUsedIf, entry->name);
        // The case conversion works in place, so it is given a copy and the name keeps its own
        // text.
        PPCopyText(text, entry->text, PPTextRoom);
        if (convert == 1)
            CharLowerA(text);
        else if (convert == 2)
            CharUpperA(text);
        return PPAppendResult(result, length, text, static_cast<int>(std::strlen(text)));
    }
    // Each leading zero widens the number by one: "00" before a name asks for three digits, so 5
    // comes out as "005".
    int width = 1;
    while (PPIsPlain('0')) {
        ++width;
        if (PPAdvance() != 0)
            return -1;
    }
    if (width > 9)
        return PPFail(VqExpectedPpArithmeticNotFound);
    // Without a plain letter the item is arithmetic from the current character on. With one, the
    // name is read first and its kind decides how the rest is taken.
    if (!(PPIsLetter(PPCur()) && pp->escapeState == 0)) {
        const int value = PPEvaluateArithmetic(-1);
        return ValueItem(value, width, result, length);
    }
    const int name = PPFindOrAddName(PPKindAny);
    if (name < 0)
        return -1;
    const PPNAME* entry = PPNameEntry(name);
    switch (entry->kind) {
    case PPKindDataSet:
        if (!PPIsPlain('.'))
            return PPFailChar(VqUnexpectedCharacterEncounteredPpWhich);
        if (PPAdvance() != 0)
            return -1;
        if (PPDataSetReference(name, 0, text, PPTextRoom) != 0)
            return -1;
        return PPAppendResult(result, length, text, static_cast<int>(std::strlen(text)));
    case PPKindDbTable:
        if (PPDbColumnValue(name, ",", text, PPTextRoom) != 0)
            return -1;
        return PPAppendResult(result, length, text, static_cast<int>(std::strlen(text)));
    case PPKindPlain:
        // The name has already been read, so it is handed to the arithmetic as its first operand.
        if (entry->state == 1)
            return ValueItem(PPEvaluateArithmetic(name), width, result, length);
        // A name without a number and with no text, or an empty one, adds nothing and is not an
        // error.
        if (entry->textLength <= 1)
            return 0;
        return PPAppendResult(result, length, entry->text, entry->textLength - 1);
    default:
        return PPFail(VqPpIndexCannotUsedDifferent, entry->name);
    }
}
} // namespace

// The result holds up to 3,000 characters before its terminator. With 2,990 in place a text of 11
// is refused, and the result is then left as it was.
int PPAppendResult(char* result, int* length, const char* text, int textLength) {
    if (*length + textLength > PPTextRoom - 1)
        return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
    std::memcpy(result + *length, text, textLength);
    *length += textLength;
    result[*length] = '\0';
    return 0;
}

// Items are separated by commas. The closing ']' is tested but not read past, so it is still the
// current character on success. An empty command, or a comma right before the ']', is accepted.
int PPSubstitute(char* result, int* length) {
    for (;;) {
        if (PPIsPlain(']'))
            return 0;
        const int outcome = Item(result, length);
        if (outcome < 0 || PPAborted())
            return -1;
        if (outcome == 1)
            return 0;
        if (PPIsPlain(',')) {
            if (PPAdvance() != 0)
                return -1;
            continue;
        }
        if (!PPIsPlain(']'))
            return PPFail(VqExpectedPpEndCommandNot);
        return 0;
    }
}

// Data sets may be named by number, so the number's decimal text is looked up as a name. The name
// is not added when it is missing.
int PPNumberedName(int number) {
    char text[24];
    Int64ToDecimal(number, text);
    if (std::strlen(text) > 30)
        return PPFail(VqExpectedPpIndexNameNot317, text);
    return PPFindName(text, PPKindAny);
}

// Called with the reading position just after the '.'. What follows is either '#', which gives the
// number of items, or arithmetic giving an item number.
int PPDataSetReference(int dataSet, int number, char* buffer, int room) {
    // The buffer is emptied first, so it holds a valid string on the failure returns too.
    buffer[0] = '\0';
    if (dataSet < 0) {
        dataSet = PPNumberedName(number);
        if (dataSet < 0)
            return -1;
    }
    const PPNAME* entry = PPNameEntry(dataSet);
    if (entry == nullptr || entry->kind != PPKindDataSet)
        return PPFail(VqFaultyReferencePpDataSet, entry != nullptr ? entry->name : nullptr);
    if (PPIsPlain('#')) {
        if (PPAdvance() != 0)
            return -1;
        char text[24];
        Int64ToDecimal(entry->count, text);
        PPCopyText(buffer, text, room);
        return 0;
    }
    const int item = PPEvaluateArithmetic(-1);
    if (PPAborted())
        return -1;
    // The entry is looked up again because the arithmetic in between may itself have worked on
    // names. Items are numbered from 1 to count.
    entry = PPNameEntry(dataSet);
    if (item < 1 || item > entry->count)
        return PPFail(VqFaultyReferencePpDataSet);
    return PPDataSetItem(dataSet, item, buffer, room);
}

// Accepts blanks around the number, a sign, and a decimal point followed by zeros: " -12.00 "
// gives -12, while "1.5" fails. On failure the value is left at 0.
int PPParseInteger(const char* text, int* value) {
    *value = 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long v = 0;
    while (PPIsDigit(*p)) {
        // The test comes before the multiplication, so the largest number that can pass is
        // 1,000,000,009, which fits an int.
        if (v > 100000000)
            return -1;
        v = v * 10 + (*p - '0');
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (*p == '0')
            ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p != '\0')
        return -1;
    *value = static_cast<int>(negative ? -v : v);
    return 0;
}
