// The rows of tables with values or texts as rows (kinds 13, 14 and 17 to
// 19): the execution phase stores each distinct value in a list just before
// the table's cells in the tables file; each stored value is one row, and
// its value or text is the row's label.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "vq/host/RunMessages.h"
#include "vq/print/PrintRecord.h"

namespace {
// Doubles as the result of StoredInteger when the position lies outside the stored bytes, so
// callers have one case to test.
constexpr int64_t MissingStoredInteger = INT64_MIN;

// The stored text of a row, trailing blanks cut.
std::wstring StoredText(const PrintTablePart& part, const RowLabel& r) {
    // The width counts bytes and each UTF-16 unit takes two, so a width of 40 holds 20 units.
    const int units = part.textWidth / 2;
    const size_t at = static_cast<size_t>(r.position);
    // A text that would reach past the stored bytes counts as empty, so a label with a bad
    // position does not read beyond the buffer.
    if (units <= 0 || at + static_cast<size_t>(part.textWidth) > part.rowTexts.size())
        return std::wstring();
    std::wstring text(static_cast<size_t>(units), L' ');
    for (int k = 0; k < units; ++k) {
        uint16_t u;
        // Copied byte by byte into place because the buffer is plain bytes, with no promise of
        // alignment for wider types.
        std::memcpy(&u, part.rowTexts.data() + at + 2 * static_cast<size_t>(k), 2);
        text[static_cast<size_t>(k)] = static_cast<wchar_t>(u);
    }
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

// The position is a byte offset into rowTexts. Fewer than eight bytes left there gives EmptyValue,
// the same as a stored missing value.
double StoredReal(const PrintTablePart& part, const RowLabel& r) {
    double v = EmptyValue;
    if (static_cast<size_t>(r.position) + 8 <= part.rowTexts.size())
        std::memcpy(&v, part.rowTexts.data() + r.position, 8);
    return v;
}

int64_t StoredInteger(const PrintTablePart& part, const RowLabel& r) {
    int64_t v = MissingStoredInteger;
    if (static_cast<size_t>(r.position) + 8 <= part.rowTexts.size())
        std::memcpy(&v, part.rowTexts.data() + r.position, 8);
    return v;
}

// The built special text 50 (%UND) as one text.
std::wstring UndefinedText(PrintTablePart& part) {
    COMPRI* p = Compri();
    // The text is built in the shared record and must be copied out before another label is built
    // there.
    GetLabelText(part, 50);
    std::wstring text;
    for (int i = 0; i < p->pieceCount; ++i) {
        if (i > 0)
            text += L' ';
        // Piece starts count from 1, hence the - 1.
        text.append(p->text + p->pieces[i].start - 1, static_cast<size_t>(p->pieces[i].length));
    }
    return text;
}
} // namespace

bool TextTableKind(int type) {
    return type == 13 || type == 14 || (type >= 17 && type <= 19);
}

// Row 1 is the base row with an ordinary label; stored values begin at row 2.
bool StoredRowLabel(const PrintTablePart& part, const RowLabel& r) {
    return TextTableKind(part.entry.type) && r.row >= 2;
}

// Loads the stored values of a part and adds one row label for each. Returns 0, or -1 after a
// message when reading or memory fails.
int ReadTextTableRows(HWND owner, PrintTablePart& part) {
    COMPRI* p = Compri();
    const int type = part.entry.type;
    const int width = type == 13 || type == 14 ? 8 : type == 17 ? 40 : type == 18 ? 200 : 500;
    part.textWidth = width;
    part.storedTexts = 0;
    // Swapping with an empty vector gives the old memory back, which clear() need not do.
    std::vector<unsigned char>().swap(part.rowTexts);
    const int64_t allocated = part.entry.statisticsValues > 0 ? part.entry.statisticsValues : 0;
    // The list ends where the cells begin, with its eight-byte head in front. With spacePosition
    // 10001, width 40 and 100 entries, the head is at 2047 + 10001 - 4000 - 8 = 8040, the texts
    // run from 8048, and the cells follow at 12048.
    const int64_t at = 2047 + int64_t{part.entry.spacePosition} - width * allocated - 8;
    int32_t head[2] = {0, 0};
    DWORD got = 0;
    if (at < 2048 || !FileReadAt(p->itf, at, head, sizeof head, &got).Ok() || got != sizeof head) {
        RunMessageSystemError(owner, MsgFileReadFailed, p->itfPath, MB_OK | MB_ICONSTOP);
        return -1;
    }
    // Held between 0 and the allocated number, so a wrong count in the file cannot make the read
    // run on into the cells.
    const int32_t stored = head[0] < 0           ? 0
                           : head[0] > allocated ? static_cast<int32_t>(allocated)
                                                 : head[0];
    if (head[1] > 0) {
        CountTableMessage(part, -2, nullptr);
        // Answering no silences the question for later tables too, but this table is still read.
        if (!p->noMore804 && RunMessageText(owner, MsgTextTableRowsMissing, part.nameText,
                                            MB_YESNO | MB_ICONQUESTION) == IDNO)
            p->noMore804 = 1;
    }
    const size_t bytes = static_cast<size_t>(stored) * static_cast<size_t>(width);
    try {
        part.rowTexts.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        RunMessageText(owner, MsgOutOfMemory, part.hashName, MB_OK);
        return -1;
    }
    if (bytes > 0 &&
        (!FileReadAt(p->itf, at + 8, part.rowTexts.data(), static_cast<DWORD>(bytes), &got).Ok() ||
         got != bytes)) {
        RunMessageSystemError(owner, MsgFileReadFailed, p->itfPath, MB_OK | MB_ICONSTOP);
        return -1;
    }
    // Set only after the read has succeeded; until then the part reports no stored texts.
    part.storedTexts = stored;
    const bool ownRanks = Set(part, SetfmtRNK) == 2;
    // The base row takes one of the table's rows: with 5 rows, at most four values become rows 2
    // to 5.
    for (int i = 0; i < stored && i + 2 <= part.entry.rows; ++i) {
        RowLabel r;
        r.part = part.index;
        r.row = i + 2;
        r.kind = 1;
        r.position = i * width;
        r.rankCode = i == 0 ? 1 : 0;
        r.absoluteZero = SetChar(part, SetfmtCAZ);
        r.zeroPercent = SetChar(part, SetfmtCZP);
        r.undefined = SetChar(part, SetfmtCUV);
        r.blank = static_cast<short>(Set(part, SetfmtBRS) != 0);
        r.mps = Set(part, SetfmtMPS);
        // Under RNK 2 the middle and rank values keep their defaults. Otherwise the stored number
        // serves as both, and a missing one leaves the defaults as well.
        if (!ownRanks) {
            if (type == 13) {
                const double v = StoredReal(part, r);
                if (v != EmptyValue)
                    r.middle = r.rankValue = v;
            } else if (type == 14) {
                const int64_t v = StoredInteger(part, r);
                if (v != MissingStoredInteger)
                    r.middle = r.rankValue = static_cast<double>(v);
            } else {
                r.rankValue = 0;
            }
        }
        // Adding a label may move the vector, so no reference to an earlier row label may be held
        // across this call.
        p->rowLabels.push_back(r);
    }
    return 0;
}

std::wstring StoredRowLabelText(PrintTablePart& part, const RowLabel& r, StoredLabelForm form) {
    const COMPRI* p = Compri();
    // The bytes and the type come from the part the label belongs to, while `part` supplies the
    // settings. An index out of range falls back on `part`.
    const PrintTablePart& owner = r.part >= 0 && r.part < static_cast<int>(p->parts.size())
                                      ? p->parts[static_cast<size_t>(r.part)]
                                      : part;
    const int type = owner.entry.type;
    if (type == 13) {
        const double v = StoredReal(owner, r);
        if (v == EmptyValue)
            return UndefinedText(part);
        int decimals = form == StoredLabelXml ? 5 : Set(part, SetfmtDPW);
        if (decimals < 0 || decimals > 10)
            decimals = 5;
        wchar_t field[64];
        CellNumberField(part, v, field, 20, decimals, 0, L'0', L'0', L' ', 0);
        // Takes exactly the 20 units of the field, so it does not depend on a terminator.
        std::wstring text(field, 20);
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        return text;
    }
    if (type == 14) {
        const int64_t v = StoredInteger(owner, r);
        if (v == MissingStoredInteger)
            return UndefinedText(part);
        wchar_t field[32];
        // XML gets the bare number. The other forms pad on the left so that numbers line up: on
        // the pages 42 follows eight blanks.
        if (form == StoredLabelXml)
            std::swprintf(field, 32, L"%lld", static_cast<long long>(v));
        else
            std::swprintf(field, 32, L"%*lld", form == StoredLabelCsv ? 15 : 10,
                          static_cast<long long>(v));
        return field;
    }
    return StoredText(owner, r);
}

void StoredRowLabelPieces(PrintTablePart& part, const RowLabel& r, int width) {
    const std::wstring label = StoredRowLabelText(part, r, StoredLabelPages);
    if (part.entry.type < 17) {
        OnePieceText(label);
        return;
    }
    // A text: a zero-width space after each double-width character, cut at
    // the stub width.
    std::wstring text;
    int used = 0;
    for (const wchar_t c : label) {
        const int w = CharDisplayWidth(c);
        // With width 5 and three double-width characters, two fit and use 4; the third would make
        // 6 and ends the text. The zero-width spaces are not counted.
        if (used + w > width)
            break;
        used += w;
        text += c;
        if (w == 2)
            text += L'\x200B';
    }
    OnePieceText(text);
}

int CompareStoredTexts(const PrintTablePart& part, const RowLabel& a, const RowLabel& b) {
    const size_t units = static_cast<size_t>(part.textWidth / 2);
    std::wstring ta = StoredText(part, a), tb = StoredText(part, b);
    // Filled with blanks to the full width again, so a short text sorts as the file stores it:
    // "ab" comes before "ab!". The comparison goes by code unit, not by the rules of a language.
    ta.resize(units, L' ');
    tb.resize(units, L' ');
    return ta.compare(tb);
}
