// Values, variables and operands: the current variable, stores by storage
// kind, substrings of text variables, the arithmetic operators and
// functions on the value stack, single table cells, the system variable
// counters and the preserved variables.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/NumberTexts.h"
#include "dataentry/PunchCodes.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/host/EngineState.h"

namespace {
// The variable kinds a record can hold, by type number. StoreColumnPunches and StoreFieldText
// never come from here, and a type not listed gives StoreNothing, which TXSTV answers with a
// program error.
int StorageKindOf(int type) {
    switch (type) {
    case 1:
        return StoreSingleCode;
    case 2:
        return StoreMultiCode;
    case 3:
        return StoreReal;
    case 4:
        return StoreInteger;
    case 7:
        return StoreText;
    case 8:
        return StoreLong;
    default:
        return StoreNothing;
    }
}

// A result that is not a finite number is the missing value.
double Finite(double v) {
    return std::isfinite(v) ? v : MissingReal;
}

double RoundHalfAway(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}
} // namespace

// An element-wise function (codes 1 to 15) of a value that is not missing,
// in place; the arithmetic and the table functions share it.
int ApplyElementFunction(COMTXI* x, int f, double* v) {
    // The caller must keep missing values out, as no case tests for them on entry. A result that
    // cannot be had, such as the logarithm of 0 or an overflowing power, becomes the missing value
    // and the state is still StateGoOn; only the date functions can return another state.
    switch (f) {
    case 1:
        *v = Finite(std::exp(*v));
        return StateGoOn;
    case 2:
        *v = Finite(std::pow(10.0, *v));
        return StateGoOn;
    case 3:
        *v = *v > 0 ? Finite(std::log(*v)) : MissingReal;
        return StateGoOn;
    case 4:
        *v = *v > 0 ? Finite(std::log10(*v)) : MissingReal;
        return StateGoOn;
    case 5:
        *v = *v > 0 ? std::sqrt(*v) : *v == 0 ? 0 : MissingReal;
        return StateGoOn;
    case 6:
        // The generator is seeded once per execution record, with a constant, so the same draws
        // come in the same order in each run. The draw is scaled to 0 through 1, both ends
        // possible, and multiplied by the argument.
        if (!x->randSeeded) {
            std::srand(1);
            x->randSeeded = true;
        }
        *v = *v * (std::rand() & 0x7FFF) / 32767.0;
        return StateGoOn;
    case 7:
        *v = Finite(std::sin(*v));
        return StateGoOn;
    case 8:
        *v = Finite(std::cos(*v));
        return StateGoOn;
    case 9:
        *v = Finite(std::atan(*v));
        return StateGoOn;
    // The fraction keeps the sign of the value: -2.75 gives -0.75, and the next function gives its
    // whole part, -2.
    case 10:
        *v = *v - std::trunc(*v);
        return StateGoOn;
    case 11:
        *v = std::trunc(*v);
        return StateGoOn;
    case 12:
        *v = RoundHalfAway(*v);
        return StateGoOn;
    case 13:
        return StateGoOn;
    case 14:
    case 15:
        return EXEC_CALL(x, JulianCalendarDate, f == 14 ? 1 : 2, v);
    default:
        return StateGoOn;
    }
}

// Makes entry v, counted from 1, the current variable and works out where its value lies, for
// TXSTV to use afterwards. A number out of range changes only the storage kind, so the earlier
// variable's fields and words stay in the record but a store is refused.
void LoadVariableEntry(int v) {
    COMTXI* x = TheExec();
    if (v < 1 || v > x->entries) {
        x->storageKind = StoreNothing;
        return;
    }
    x->current = x->variables[v];
    x->storageKind = StorageKindOf(x->current.type);
    // Without a data index the word range is left as it was. With one, the index gives the
    // variable's place within a record and recordBase moves it to the record in hand; an index
    // entry of 0 or less means the variable has no words.
    if (x->dataIndex != nullptr) {
        const int32_t position = x->current.wordPosition;
        if (position >= 1 && position <= x->wordsPerRecord && x->dataIndex[position] > 0) {
            x->firstWord = x->dataIndex[position] + x->recordBase;
            x->lastWord = x->firstWord + x->current.count - 1;
        } else {
            x->storageKind = StoreNothing; // a variable without record words
        }
    }
}

// The words of the current variable's value, by its type; the store checks
// them against the record slot before it writes.
static int VariableWords(const ExecVariable& v, bool unicodeText) {
    // Bits are counted from the start of the first word, so a multi-coded field of 20 codes from
    // bit 10 covers bits 10 to 29 and needs (10 + 20 + 15) / 16 = 2 words. Text has room for a
    // closing zero: 6 characters take 7 words as UTF-16, or (6 + 2) / 2 = 4 words as bytes.
    switch (v.type) {
    case 1:
        return 1;
    case 2:
        return (v.firstBit + v.count + 15) / 16;
    case 3:
    case 8:
        return 4;
    case 4:
        return 2;
    case 7:
        return unicodeText ? v.count + 1 : (v.count + 2) / 2;
    default:
        return 0;
    }
}

// True when the whole value lies inside one record slot. The data index must be present, as it is
// read without a test here.
bool VariableFitsSlot(COMTXI* x, const ExecVariable& v) {
    const vqvars* vq = TheEngine();
    const int32_t position = v.wordPosition;
    if (position < 1 || position > x->wordsPerRecord)
        return false;
    // The first word must be 5 or later and the last word still within the slot: a real starting
    // at word 10 ends at word 13, so it does not fit a slot of 12 words.
    const int32_t first = x->dataIndex[position];
    return first >= 5 &&
           first + VariableWords(v, vq != nullptr && vq->unicodeText) - 1 <= x->wordsPerSlot;
}

// Stores the value register that belongs to the storage kind: acc for integers, real for reals,
// codeNumber for a single code, the rows list for multi-codes and punches, text for strings. The
// storage kind, firstWord and, for the coded and text kinds, the current variable must be set
// beforehand, as LoadVariableEntry does.
void TXSTV() {
    COMTXI* x = TheExec();
    int16_t* w = x->data + x->firstWord;
    switch (x->storageKind) {
    case StoreInteger:
        Int32ToWords(Int64ToInt32(x->acc), w);
        return;
    case StoreSingleCode: {
        // Bit 0 is the top bit of the word. With firstBit 4, width 3 and code 5 the shift is 16 -
        // 4 - 3 = 9, the mask is 0x0E00 and the bits written are 0x0A00; the other fields sharing
        // the word keep theirs.
        const int b = x->current.firstBit;
        const int width = x->current.width;
        const int code = x->codeNumber & 0xFFFF;
        // The field must lie in one word, and the code must be within the variable's count and fit
        // the width. Otherwise the old code stays and a data error is raised; without the test a
        // large code would spill into the neighbouring field.
        if (width < 1 || b + width > 16 || code > x->current.count || code >= (1 << width)) {
            DataError(x, EmMoreThan1000ValuesSet, SysXERRMK); // a code outside the field
            return;
        }
        const int shift = 16 - b - width;
        const uint16_t mask = static_cast<uint16_t>(((1u << width) - 1) << shift);
        w[0] = static_cast<int16_t>((static_cast<uint16_t>(w[0]) & ~mask) | (code << shift));
        return;
    }
    case StoreColumnPunches: {
        if (x->rawForm != RawPunch || x->firstWord < 1 || x->firstWord > x->rawLength) {
            ProgramError("TXSTV");
            return;
        }
        // The column is replaced as a whole, not merged. Row 1 is the top bit and row 12 is
        // 0x0010, so rows 1 and 3 give 0xA000; rows outside 1 to 12 are passed over without an
        // error, and an empty list clears the column.
        uint16_t punch = 0;
        const int n = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
        for (int i = 0; i < n; ++i)
            if (x->rows[i] >= 1 && x->rows[i] <= 12)
                punch |= static_cast<uint16_t>(0x8000 >> (x->rows[i] - 1));
        x->rawPunch[x->firstWord] = punch;
        return;
    }
    case StoreFieldText: {
        const int first = x->firstWord;
        const int last = x->lastWord;
        if (first < 1 || last > x->rawLength || last < first) {
            ProgramError("TXSTV");
            return;
        }
        // Text longer than the field is cut and shorter text is padded with blanks, so nothing of
        // the old field content remains.
        const int L = last - first + 1;
        const int n = x->textLength < L ? x->textLength : L;
        if (x->rawForm == RawChars) {
            for (int i = 0; i < L; ++i)
                x->rawChars[first + i] = i < n ? x->text[i] : L' ';
        } else {
            // Two bytes are allowed per character, for double-byte code pages. An empty text, or
            // one that cannot be converted, yields 0 bytes.
            std::string bytes(static_cast<size_t>(L) * 2 + 4, '\0');
            int got = WideCharToMultiByte(CP_ACP, 0, x->text, n, bytes.data(),
                                          static_cast<int>(bytes.size()), nullptr, nullptr);
            // The field's columns count bytes here, not characters: ten characters of two bytes
            // each in a ten-column field leave the first five.
            if (got > L)
                got = L;
            if (x->rawForm == RawBytes) {
                for (int i = 0; i < L; ++i)
                    x->rawBytes[first + i] = i < got ? static_cast<unsigned char>(bytes[i]) : ' ';
            } else {
                // The string is cut to the converted bytes so that its closing zero comes right
                // after them and the spare zeros of the buffer are not part of it.
                bytes.resize(got);
                TextToPunches(bytes.c_str(), x->rawPunch + first, L);
            }
        }
        return;
    }
    case StoreReal:
        RealToWords(x->real, w);
        return;
    case StoreLong:
        Int64ToWords(x->acc, w);
        return;
    case StoreMultiCode: {
        const int b = x->current.firstBit;
        const int n = x->current.count;
        const int words = (b + n + 15) / 16;
        // Clear the field's bits, keeping the neighbours' bits of the first
        // and last words.
        for (int k = 1; k <= n; ++k) {
            // Code k lies at bit b + k - 1, counted from the top of the first word. From bit 10,
            // code 8 is bit 17: word 1, mask 0x4000. All the field's bits are cleared before any
            // is set, otherwise codes of the previous value would remain.
            const int bit = b + k - 1;
            w[bit / 16] =
                static_cast<int16_t>(static_cast<uint16_t>(w[bit / 16]) & ~(0x8000u >> (bit % 16)));
        }
        (void)words;
        const int count = x->rowsBuilding < CodeListLimit ? x->rowsBuilding : CodeListLimit;
        bool dropped = false;
        for (int i = 0; i < count; ++i) {
            const int c = x->rows[i];
            // A code outside 1 to n would set a bit of another variable. It is left out while the
            // remaining codes are still stored, and one data error is raised after the loop
            // however many were left out.
            if (c < 1 || c > n) {
                dropped = true;
                continue;
            }
            const int bit = b + c - 1;
            w[bit / 16] =
                static_cast<int16_t>(static_cast<uint16_t>(w[bit / 16]) | (0x8000u >> (bit % 16)));
        }
        if (dropped)
            DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
        return;
    }
    case StoreText:
        TextVariableSubstring(2, x->firstWord, x->current.count, 1, x->current.count);
        return;
    default:
        ProgramError("TXSTV");
        return;
    }
}

namespace {
// How a text variable lies in its words.
enum TextStorage { TextTwoPerWord, TextBytes, TextUnits };

// The file version decides first: versions 1 and 2 use two characters per word even when the
// engine's Unicode setting is on. Reading, writing and the register conversions must all use the
// same answer for one variable.
TextStorage StorageOfText(const COMTXI* x) {
    const vqvars* vq = TheEngine();
    if (x->idfVersion == 1 || x->idfVersion == 2)
        return TextTwoPerWord;
    return vq != nullptr && vq->unicodeText ? TextUnits : TextBytes;
}

// The stored string as units (bytes widened one to one in the byte forms).
std::wstring ReadStored(const COMTXI* x, TextStorage form, int position, int length) {
    // The UTF-16 and byte forms end at the first zero, so the result may be shorter than the
    // variable. The two-per-word form has no end mark: a zero byte reads as a blank and the result
    // has the full length.
    std::wstring s;
    const int16_t* w = x->data + position;
    if (form == TextUnits) {
        const wchar_t* u = reinterpret_cast<const wchar_t*>(w);
        for (int i = 0; i < length && u[i] != 0; ++i)
            s.push_back(u[i]);
    } else {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(w);
        for (int i = 0; i < length; ++i) {
            // The two characters of a word are stored with the first in the high byte, so in
            // memory characters 0, 1, 2, 3 are at bytes 1, 0, 3, 2.
            const unsigned char c = form == TextTwoPerWord ? b[i ^ 1] : b[i];
            if (c == 0) {
                if (form == TextBytes)
                    break;
                s.push_back(L' ');
            } else {
                s.push_back(c);
            }
        }
    }
    return s;
}

// Replaces the whole variable, cutting the string to its length.
void WriteStored(COMTXI* x, TextStorage form, int position, int length, std::wstring s) {
    if (static_cast<int>(s.size()) > length)
        s.resize(length);
    int16_t* w = x->data + position;
    if (form == TextUnits) {
        wchar_t* u = reinterpret_cast<wchar_t*>(w);
        // One unit more than the length is cleared, so even a full-length string ends with a zero,
        // and remains of a longer old value disappear. VariableWords counts this extra unit.
        std::memset(u, 0, (static_cast<size_t>(length) + 1) * 2);
        std::memcpy(u, s.data(), s.size() * 2);
    } else if (form == TextBytes) {
        unsigned char* b = reinterpret_cast<unsigned char*>(w);
        std::memset(b, 0, static_cast<size_t>(length) + 1);
        for (size_t i = 0; i < s.size(); ++i)
            b[i] = static_cast<unsigned char>(s[i]);
    } else {
        // No closing zero is written in this form; the rest of the variable is filled with blanks.
        unsigned char* b = reinterpret_cast<unsigned char*>(w);
        for (int i = 0; i < length; ++i)
            b[i ^ 1] = i < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[i]) : ' ';
    }
}

// The text register in the variable's units: UTF-16 as it stands, else
// converted to the active code page and widened byte by byte.
std::wstring RegisterUnits(const COMTXI* x, TextStorage form) {
    if (form == TextUnits)
        return std::wstring(x->text, x->textLength);
    // In the byte forms each unit is one byte of the code page, so substring positions count
    // bytes, and a double-byte character takes two of them.
    std::string bytes(static_cast<size_t>(x->textLength) * 2 + 4, '\0');
    const int got = WideCharToMultiByte(CP_ACP, 0, x->text, x->textLength, bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
    std::wstring s;
    for (int i = 0; i < got; ++i)
        s.push_back(static_cast<unsigned char>(bytes[i]));
    return s;
}

// The reverse of RegisterUnits. The register is cut at TextRegisterSize and closed with a zero
// behind the last character, so its buffer needs one place more than that size.
void SetRegister(COMTXI* x, TextStorage form, const std::wstring& units) {
    if (form == TextUnits) {
        const int n = static_cast<int>(units.size()) < TextRegisterSize
                          ? static_cast<int>(units.size())
                          : TextRegisterSize;
        std::memcpy(x->text, units.data(), static_cast<size_t>(n) * 2);
        x->textLength = n;
    } else {
        std::string bytes;
        for (wchar_t c : units)
            bytes.push_back(static_cast<char>(c));
        const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          x->text, TextRegisterSize);
        // The conversion returns 0 for empty input, for failure and when the result does not fit;
        // the register is then empty.
        x->textLength = n > 0 ? n : 0;
    }
    x->text[x->textLength] = 0;
}
} // namespace

// Characters from to to, counted from 1 with both ends included: mode 1 reads them into the text
// register, any other mode writes the register into them. A write reads the whole variable,
// changes the part in memory and stores the whole again, which keeps the filling and closing zero
// right in each form.
void TextVariableSubstring(int mode, int position, int length, int from, int to) {
    COMTXI* x = TheExec();
    // A part beyond the variable reads empty and writes nothing; a part
    // that runs over its end stops at it.
    if (from < 1)
        from = 1;
    if (to > length)
        to = length;
    const int m = to - from + 1;
    const TextStorage form = StorageOfText(x);
    if (m < 1) {
        if (mode == 1) {
            x->textLength = 0;
            x->text[0] = 0;
        }
        return;
    }
    std::wstring stored = ReadStored(x, form, position, length);
    if (mode == 1) {
        std::wstring part;
        if (static_cast<int>(stored.size()) >= from)
            part = stored.substr(from - 1, m);
        SetRegister(x, form, part);
        // Padded with blanks to exactly m characters.
        while (x->textLength < m && x->textLength < TextRegisterSize)
            x->text[x->textLength++] = L' ';
        if (x->textLength > m)
            x->textLength = m;
        x->text[x->textLength] = 0;
        return;
    }
    std::wstring t = RegisterUnits(x, form);
    if (static_cast<int>(t.size()) > m)
        t.resize(m);
    // A write over the whole variable takes the new text alone, so a shorter value leaves no tail
    // of the old one.
    if (from == 1 && to == length) {
        stored = t;
    } else {
        // The old length is kept before the gap is filled, as it decides below whether a tail
        // exists. Writing X to positions 5 to 6 of "AB" first fills up to position 4 and gives "AB
        // X".
        const int k = static_cast<int>(stored.size());
        if (k < from - 1)
            stored.append(static_cast<size_t>(from - 1 - k), L' ');
        // With text behind the part, the new text is padded so that the tail keeps its place: X
        // into 2 to 4 of "ABCDEF" gives "AX  EF". When the part reaches the end, no padding is
        // added: X into 3 to 4 of "ABCD" gives "ABX".
        if (to < k) {
            t.resize(m, L' ');
            stored.replace(from - 1, m, t);
        } else {
            stored = stored.substr(0, from - 1) + t;
        }
    }
    WriteStored(x, form, position, length, stored);
}

// Both stacks count from 1, with the depth as the index of the top. Negation, element functions,
// significance tests and array elements go on to the next operator; the arithmetic operators,
// maximum and minimum, the code-collecting functions and the marker 0 end the call. A result
// overwrites the lowest of its operands.
int ApplyArithOperator() {
    COMTXI* x = TheExec();
    // UZA matters only for missing values and division by 0: it is looked
    // up then.
    auto uza = [] { return SettingInForce("UZA") != 0; };
    for (;;) {
        if (x->operatorDepth < 1)
            return ProgramError("ARITH 1902 A");
        const int op = x->operatorStack[x->operatorDepth--];
        const int t = x->valueDepth;
        double* v = x->valueStack;
        switch (op) {
        case 0:
            return StateGoOn;
        case 11:
        case 12:
        case 13:
        case 14: {
            if (t < 2)
                return ProgramError("ARITH 1902 B");
            double a = v[t - 1];
            const double b = v[t];
            x->valueDepth = t - 1;
            const bool am = a == MissingReal;
            const bool bm = b == MissingReal;
            double r;
            // With UZA on, a missing operand counts as 0, so missing - 3 gives -3; with it off,
            // one missing operand makes the result missing.
            if (op == 11 || op == 12) {
                if (am && !uza())
                    r = MissingReal;
                else {
                    if (am)
                        a = 0;
                    if (bm)
                        r = uza() ? a : MissingReal;
                    else
                        r = op == 11 ? a + b : a - b;
                }
            } else if (op == 13) {
                r = am || bm ? (uza() ? 0 : MissingReal) : a * b;
            } else if (am || bm) {
                // A missing divisor is settled here, before the test for 0, so it raises no
                // division error.
                r = uza() ? 0 : MissingReal;
            } else if (a == 0) {
                // This comes before the test of the divisor, so 0 / 0 is 0, without a data error
                // and whatever UZA says.
                r = 0;
            } else if (b == 0) {
                if (uza())
                    r = 0;
                else {
                    r = MissingReal;
                    x->listingLength = 0;
                    x->listingKind = 2;
                    DataError(x, EmVariableDivideZeroSetUndefined, SysXERRDZ);
                }
            } else {
                r = a / b;
            }
            // An overflow, such as 1e300 times 1e300, becomes missing here instead of leaving an
            // infinity on the stack.
            v[t - 1] = r == MissingReal ? r : Finite(r);
            return StateGoOn;
        }
        case 15:
            if (t < 1)
                return ProgramError("ARITH 1902 B");
            // The missing value is tested for first, because its negative would no longer compare
            // equal to it and would pass as a number.
            if (v[t] == MissingReal)
                v[t] = uza() ? 0 : MissingReal;
            else
                v[t] = -v[t];
            continue;
        case 16: {
            if (x->operatorDepth < 1 || t < 1)
                return ProgramError("ARITH 1902 %");
            // A function takes two entries of the operator stack: the 16 just popped and, beneath
            // it, the function's code.
            const int f = x->operatorStack[x->operatorDepth--];
            double& top = v[t];
            if (f <= 15) {
                // A missing value stays missing whatever UZA says, and the function is not called,
                // so the random function makes no draw for it.
                if (top == MissingReal)
                    continue;
                const int state = ApplyElementFunction(x, f, &top);
                if (state != 0)
                    return state;
                continue;
            }
            switch (f) {
            case 16:
            case 17: {
                if (t < 2)
                    return ProgramError("ARITH 1902 B");
                const double a = v[t - 1];
                const double b = v[t];
                x->valueDepth = t - 1;
                // Maximum and minimum ignore a missing operand: the larger of missing and 4 is 4.
                // Only two missing operands give missing.
                if (b == MissingReal)
                    v[t - 1] = a;
                else if (a == MissingReal)
                    v[t - 1] = b;
                else
                    v[t - 1] = f == 16 ? (a > b ? a : b) : (a < b ? a : b);
                return StateGoOn;
            }
            case 18:
            case 19:
            case 20: {
                // The value on top is counted apart, so codes 18 and 19 use four values and code
                // 20 three. The stack is reduced only after the call succeeds, and the result
                // replaces the first of them.
                const int take = f == 20 ? 2 : 3;
                if (t < take + 1)
                    return ProgramError("ARITH 1902 B");
                double result = MissingReal;
                const int state = EXEC_CALL(x, ProportionSignificance,
                                            f == 18   ? 2
                                            : f == 19 ? 1
                                                      : 3,
                                            &v[t - take], &result);
                if (state != 0)
                    return state;
                x->valueDepth = t - take;
                v[t - take] = result;
                continue;
            }
            case 86:
            case 87: {
                if (t < 2)
                    return ProgramError("ARITH 1902 B");
                // Keeps the best value so far in a and the codes that reached it in the rows list.
                // With a maximum of 5 at code 1, a 7 at code 2 empties the list and enters 2;
                // another 7 at code 3 is a tie and is added, giving 2 and 3.
                double& a = v[t - 1];
                const double b = v[t];
                x->valueDepth = t - 1;
                if (b == MissingReal) {
                } else if (a == MissingReal) {
                    a = b;
                    AppendCode(x, x->codeNumber);
                } else if (f == 86 ? b > a : b < a) {
                    a = b;
                    x->rowsBuilding = 0;
                    AppendCode(x, x->codeNumber);
                } else if (b == a) {
                    AppendCode(x, x->codeNumber);
                }
                // Counted for a missing value too, so that a code stays tied to the position of
                // its value.
                ++x->codeNumber;
                return StateGoOn;
            }
            case 88:
                // Starts such a search: the first value stays on the stack as the best so far and
                // its code begins the list.
                if (top != MissingReal) {
                    x->rowsBuilding = 0;
                    AppendCode(x, x->codeNumber);
                }
                ++x->codeNumber;
                return StateGoOn;
            default:
                return ProgramError("ARITH 1902 %");
            }
        }
        case 17: {
            if (x->operatorDepth < 1)
                return ProgramError("ARITH 1902 B");
            const int n = x->operatorStack[x->operatorDepth--];
            // The values lie from s upwards as type, base, element size, n dimensions and n
            // subscripts. For n = 2 and t = 7, s is 1, the dimensions are values 4 and 5 and the
            // subscripts values 6 and 7. The result replaces the type.
            const int s = t - 2 * n - 2;
            if (n < 1 || n > 3 || s < 1)
                return ProgramError("ARITH 1902 B");
            const int type = static_cast<int>(v[s]);
            const double base = v[s + 1];
            const double size = v[s + 2];
            const double* dims = &v[s + 3];
            const double* subs = &v[s + 3 + n];
            x->valueDepth = s;
            long long offset = 0;
            bool outside = false;
            for (int i = 0; i < n; ++i) {
                const double d = dims[i];
                // The range test is written as a negation so that a value that is not a number
                // also counts as outside, and its upper bound keeps the conversion to an integer
                // valid.
                const double sub = subs[i];
                // A subscript is a data value: outside its dimension it is a
                // data error and the element reads as missing.
                if (!(sub >= 0 && sub <= 1e9)) {
                    outside = true;
                    break;
                }
                const long long k = static_cast<long long>(RoundHalfAway(sub));
                if (k < 1 || k > static_cast<long long>(d)) {
                    outside = true;
                    break;
                }
                // The last subscript moves fastest. With dimensions 3 and 4, element (2, 3) has
                // offset 1, then 1 * 4 + 2 = 6; with base 100 and size 8 it starts at byte 148.
                offset = offset * static_cast<long long>(d) + (k - 1);
            }
            if (outside) {
                // The element stands in the expression as missing, and the
                // operators waiting for it are applied as for any element.
                DataError(x, EmFaultyArrayElement, SystemVariableNone);
                v[s] = MissingReal;
                continue;
            }
            const long long at =
                static_cast<long long>(base) + static_cast<long long>(size) * offset;
            const int bytes = type == 1 ? static_cast<int>(size) : type == 4 ? 4 : 8;
            // The subscripts have passed by now, so a place outside the array area is a program
            // error, not a data error. The test must precede the reads below.
            if (x->arrays == nullptr || at < 0 || at + bytes > x->arrayBytes ||
                (type == 1 && bytes != 1 && bytes != 2))
                return ProgramError("ARITH ARRAY 2");
            const unsigned char* p = x->arrays + at;
            switch (type) {
            case 1:
                v[s] = bytes == 1 ? p[0] : static_cast<uint16_t>(p[0] | (p[1] << 8));
                break;
            case 3: {
                double d;
                // Copied byte by byte because the address need not be aligned for the type.
                std::memcpy(&d, p, 8);
                v[s] = d;
                break;
            }
            case 4: {
                int32_t i;
                std::memcpy(&i, p, 4);
                // Each integer width has its own missing mark, which must become MissingReal here
                // or it would be calculated with as a number.
                v[s] = i == MissingInteger32 ? MissingReal : i;
                break;
            }
            case 8: {
                int64_t i;
                std::memcpy(&i, p, 8);
                v[s] = i == MissingInteger ? MissingReal : static_cast<double>(i);
                break;
            }
            default:
                v[s] = MissingReal;
                break;
            }
            continue;
        }
        default:
            return ProgramError("ARITH 1902 B");
        }
    }
}

// Moves one value between the caller and the table cell at cellPosition through TXDIS, converting
// the cell's missing mark where it has one. If TXDIS fails on a read, the caller's value is left
// unchanged.
void TableCellValue(int operation, double* value) {
    COMTXI* x = TheExec();
    const int32_t position = x->cellPosition;
    // Without a cell, a value written by operation 2 or 4 is kept in scratch, and operations 1 and
    // 3 read it back.
    if (position <= 0) {
        if (operation == 1 || operation == 3)
            *value = x->scratch;
        else
            x->scratch = *value;
        return;
    }
    switch (operation) {
    case 1:
        // The value arrives in txFour; negative infinity there stands for missing.
        if (EXEC_CALL(x, TXDIS, '3', position) != 0)
            return;
        *value = std::isinf(x->txFour.f) && x->txFour.f < 0 ? MissingReal : x->txFour.f;
        return;
    case 2:
        // The missing value is exchanged for the record's float mark before the value is narrowed,
        // since the double need not survive as a float.
        x->txFour.f = *value == MissingReal ? x->floatMissing : static_cast<float>(*value);
        EXEC_CALL(x, TXDIS, '4', position);
        return;
    case 3:
        if (EXEC_CALL(x, TXDIS, '5', position) == 0)
            *value = x->txDouble;
        return;
    case 4:
        x->txDouble = *value;
        EXEC_CALL(x, TXDIS, '6', position);
        return;
    case 5:
        // The same TXDIS operation as for float cells, with the four bytes taken as an integer and
        // tested against the integer mark.
        if (EXEC_CALL(x, TXDIS, '3', position) == 0)
            *value = x->txFour.i == MissingInteger32 ? MissingReal : x->txFour.i;
        return;
    case 7:
        if (EXEC_CALL(x, TXDIS, ';', position) == 0)
            *value = x->txLong == MissingInteger ? MissingReal : static_cast<double>(x->txLong);
        return;
    default:
        return;
    }
}

void BumpSystemVariable(int n) {
    COMTXI* x = TheExec();
    if (n < 1 || n > SystemVariableCount)
        return;
    // The binding is a number from 1 into the preserved variables. A system variable without one
    // is not counted, and that is no error.
    const int index = x->systemBinding[n];
    if (index < 1 || index > x->preserveCount)
        return;
    int16_t* w = RecordWord(x, x->preservePositions[index - 1]);
    Int32ToWords(WordsToInt32(w) + 1, w);
}

void PreserveVariables(int mode) {
    PreservedWords(TheExec(), mode);
}

// The upper byte of each cell is dropped. No closing zero is added, and the result is the n passed
// in.
int BytesFromCells(GlobalRecord*, const uint16_t* cells, int n, char* bytes) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(cells[i] & 0xFF);
    return n;
}

void BytesToCells(GlobalRecord*, const char* bytes, int n, uint16_t* cells) {
    // The byte is made unsigned first: 0xE9 as a signed char would extend to 0xFFE9 and overwrite
    // the upper byte, which must be 0x20. So 0x41 becomes 0x2041, and BytesFromCells gives 0x41
    // back.
    for (int i = 0; i < n; ++i)
        cells[i] = static_cast<uint16_t>(0x2000 | static_cast<unsigned char>(bytes[i]));
}
