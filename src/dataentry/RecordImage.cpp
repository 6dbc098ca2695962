/*
 * Turns the values of a record into its column image and back again. Image hides whether a column
 * is a character or a word of twelve punch rows, so the encoding and decoding of entries is
 * written once for both. Encoding starts from the image kept at the last read, if it belongs to
 * the current record, empties the columns of entries the walk has reached and then writes the
 * answered and computed ones. Decoding fills values that must have been cleared before, and leaves
 * filters to be evaluated by the caller. KeepImageRead has to run after a read for a rewrite to
 * keep the file's other columns.
 */
#include "dataentry/RecordImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerChecks.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RecordClock.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"

namespace {
// The index is the punch row: row 0 is '&', row 1 is '-', row 2 is '0' and row 11 is '9'.
constexpr char RowCharacters[] = "&-0123456789";

// Rows fill a word from the top: row 0 is 0x8000 and row 11 is 0x0010. The lowest four bits stay
// free, which is why Get shifts them away.
uint16_t RowBit(int row) {
    return static_cast<uint16_t>(0x8000u >> row);
}

// The offset promises no alignment, so numbers are moved in and out of this address with memcpy
// and not through a cast pointer.
unsigned char* ValueOf(DataWindowRecord* record, const EntryRecord& entry) {
    return record->lpValues + entry.ValueOffset;
}

// The image seen one column at a time, whatever the data type.
struct Image {
    // Borrowed, not owned. The methods are const because the view itself doesn't change, although
    // they do write into the record's buffers.
    DataWindowRecord* record;
    bool characters;
    int length;

    // Columns count from 1. Writes outside the image are dropped and reads outside it give blanks,
    // so a misplaced entry can't touch other memory.
    bool Inside(int column) const { return column >= 1 && column <= length; }
    void Put(int column, char character) const {
        if (!Inside(column))
            return;
        if (characters)
            record->lpOutside[column] = character;
        else
            record->lpOutsideWords[column] = CharToPunch(character);
    }
    void PutText(int column, const char* text, int count) const {
        for (int i = 0; i < count; ++i)
            Put(column + i, text[i]);
    }
    // An empty column is a blank in character data but a word without punches in column-binary
    // data.
    void Clear(int column, int count) const {
        for (int i = 0; i < count; ++i)
            if (Inside(column + i)) {
                if (characters)
                    record->lpOutside[column + i] = ' ';
                else
                    record->lpOutsideWords[column + i] = 0;
            }
    }
    // In column-binary data punches add up within a column; in character data a column holds one
    // character, so a later punch replaces an earlier one. Row 3 gives '1' or the bit 0x1000.
    void Punch(int column, int row) const {
        if (!Inside(column) || row < 0 || row > 11)
            return;
        if (characters)
            record->lpOutside[column] = RowCharacters[row];
        else
            record->lpOutsideWords[column] |= RowBit(row);
    }
    // In character data only an exact match counts, so a column can answer yes for one row at
    // most.
    bool HasPunch(int column, int row) const {
        if (!Inside(column) || row < 0 || row > 11)
            return false;
        if (characters)
            return record->lpOutside[column] == RowCharacters[row];
        return (record->lpOutsideWords[column] & RowBit(row)) != 0;
    }
    // count columns as characters into text (count + 1 bytes).
    void Get(int column, int count, char* text) const {
        for (int i = 0; i < count; ++i) {
            const int c = column + i;
            if (!Inside(c))
                text[i] = ' ';
            else if (characters)
                text[i] = record->lpOutside[c];
            else
                text[i] = static_cast<char>(TheGlobal->PunchChar[record->lpOutsideWords[c] >> 4]);
        }
        text[count] = '\0';
    }
};

Image ImageOf(DataWindowRecord* record) {
    return Image{record, record->AsciiData != 0, record->ImageLength};
}

// The decimal text placed right-aligned in a "0"-filled field, a leading
// minus in the field's first position; a longer text keeps its first
// characters.
void PutNumberField(const Image& image, int column, int width, const char* text) {
    // The zeros go in first, then the digits, then the sign is moved to the front: "-12" in a
    // width of 6 passes through "000-12" and ends as "-00012". A text as long as the field or
    // longer is written without padding, so "12345" in a width of 3 leaves "123".
    if (width <= 0)
        return;
    char field[NumberTextSize + 1];
    const int length = static_cast<int>(std::strlen(text));
    if (length >= width) {
        image.PutText(column, text, width);
        return;
    }
    const bool negative = text[0] == '-';
    std::memset(field, '0', static_cast<size_t>(width));
    std::memcpy(field + width - length, text, static_cast<size_t>(length));
    if (negative) {
        field[width - length] = '0';
        field[0] = '-';
    }
    image.PutText(column, field, width);
}

// The same field counts the responses of single and multi entries, so this holds only for numbers,
// dates, times and text.
int FieldWidth(const EntryRecord& entry) {
    return entry.ResponsesOrWidth;
}

// Writes a code with leading zeros: 7 in a width of 3 becomes "007". A code with more digits than
// the width keeps its first ones, so 123 in a width of 2 becomes "12".
void EncodeCode(const Image& image, int column, int width, int code) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%d", code);
    const int length = static_cast<int>(std::strlen(digits));
    if (length >= width) {
        image.PutText(column, digits, width);
        return;
    }
    char field[24];
    std::memset(field, '0', static_cast<size_t>(width - length));
    std::memcpy(field + width - length, digits, static_cast<size_t>(length));
    image.PutText(column, field, width);
}

// A real field read as a typed answer is: digits with at most one point
// and a leading minus, blanks before them.  Anything else reads as missing;
// Faulty says so, unless the field is blank or says "U".  Held says the
// field is not blank.
struct RealField {
    NumericFit Fit;
    bool Held = false;
};
RealField ReadRealField(const Image& image, int column, const EntryRecord& entry) {
    // The width is held between 0 and 5000, so a bad entry can't ask for a negative or enormous
    // string. The extra byte below is for the zero that Get puts after the text.
    const int width = std::max(0, std::min(FieldWidth(entry), 5000));
    std::string field(static_cast<size_t>(width) + 1, '\0');
    image.Get(column, width, field.data());
    field.resize(static_cast<size_t>(width));
    // Only blanks at the end are dropped, so the "U" for unknown counts only when it stands in the
    // first column of the field.
    while (!field.empty() && field.back() == ' ')
        field.pop_back();
    RealField read;
    read.Fit = FitNumericText(field, entry.Decimals > 0 ? entry.Decimals : 0, width);
    read.Held = field.find_first_not_of(' ') != std::string::npos;
    const bool unknown = field.size() == 1 && (field[0] == 'U' || field[0] == 'u');
    if (read.Held && read.Fit.Missing && !unknown)
        read.Fit.Faulty = true;
    return read;
}

// Writes one value into columns that have to be empty already: a missing value returns without
// writing, and punches are added to what is there. The entry needs a valid FirstSlot, which
// EncodeRecord checks before calling.
void EncodeEntry(DataWindowRecord* record, const Image& image, const EntryRecord& entry) {
    const ColumnSlot* slots = record->Locations + entry.FirstSlot;
    const unsigned char* value = ValueOf(record, entry);
    const int column = slots[0].Column;
    if (entry.Kind == RecordKindFilter) {
        image.Put(column, value[0] == 1 ? '1' : '0');
        return;
    }
    switch (entry.ValueType) {
    case TypeSingle: {
        int32_t code;
        std::memcpy(&code, value, sizeof code);
        // Code 0 means no answer, and it leaves the columns empty just as a code beyond the
        // responses does.
        if (code < 1 || code > entry.ResponsesOrWidth)
            return;
        // CodeWidth 0 means a punched entry with a slot for each response; otherwise slots[0]
        // gives the first column of a numeric field. A slot with no column is passed over.
        if (entry.CodeWidth == 0) {
            const ColumnSlot& slot = slots[code - 1];
            if (slot.Column > 0)
                image.Punch(slot.Column, slot.Row);
        } else {
            EncodeCode(image, column, entry.CodeWidth, code);
        }
        return;
    }
    case TypeMulti: {
        int written = 0;
        for (int k = 1; k <= entry.ResponsesOrWidth; ++k) {
            // Response k sits in bit k - 1, so response 10 is bit 1 of byte 1.
            if ((value[(k - 1) / 8] & (1u << ((k - 1) % 8))) == 0)
                continue;
            if (entry.CodeWidth == 0) {
                const ColumnSlot& slot = slots[k - 1];
                // The chosen codes are packed from the left in ascending order. Responses 2 and 5
                // with a width of 2 at column 40 give "02" in 40 and "05" in 42. Codes beyond
                // MaximumResponses are left out, so they can't run into the columns that follow.
                if (slot.Column > 0)
                    image.Punch(slot.Column, slot.Row);
            } else if (written < entry.MaximumResponses) {
                EncodeCode(image, column + written * entry.CodeWidth, entry.CodeWidth, k);
                ++written;
            }
        }
        return;
    }
    case TypeReal: {
        double real;
        std::memcpy(&real, value, sizeof real);
        if (real == MissingReal)
            return;
        // The shortest text, or the fixed one with the entry's decimals,
        // fitted to the field as a typed answer is: rounded half up into
        // its last column.
        char text[NumberTextSize];
        const int decimals = entry.Decimals > 0 ? entry.Decimals : 0;
        if (decimals > 0)
            DoubleToTextFixed(real, decimals, text);
        else
            DoubleToText(real, text);
        const NumericFit fit = FitNumericText(text, decimals, FieldWidth(entry));
        // A number that doesn't fit writes nothing, which leaves the field empty instead of
        // holding a wrong value.
        if (fit.Missing || fit.Faulty)
            return;
        PutNumberField(image, column, FieldWidth(entry), fit.Text.c_str());
        return;
    }
    case TypeInteger: {
        int64_t number;
        std::memcpy(&number, value, sizeof number);
        if (number == EmptyValue64)
            return;
        char text[NumberTextSize];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
        PutNumberField(image, column, FieldWidth(entry), text);
        return;
    }
    case TypeDate:
    case TypeTime: {
        int32_t number;
        std::memcpy(&number, value, sizeof number);
        if (number == EmptyValue32)
            return;
        char text[NumberTextSize];
        std::snprintf(text, sizeof text, "%d", number);
        PutNumberField(image, column, FieldWidth(entry), text);
        return;
    }
    case TypeText: {
        const int width = FieldWidth(entry);
        // The whole width is blanked first, so a shorter text leaves no tail of an earlier one.
        // strnlen stops at the width even if no zero byte is found by then.
        image.Clear(column, width);
        const char* text = reinterpret_cast<const char*>(value);
        const int length = static_cast<int>(strnlen(text, static_cast<size_t>(width)));
        image.PutText(column, text, length);
        return;
    }
    default: // display only and verbatim have no columns
        return;
    }
}

// Reads one entry's columns into its value. Invalid or missing codes leave the value alone and
// multi bits are only added, so the caller has to clear the values first. A decoded entry still
// counts as not reached, which lets a later rewrite keep its columns until the walk gets to it.
void DecodeEntry(HWND window, DataWindowRecord* record, const Image& image, EntryRecord& entry) {
    const ColumnSlot* slots = record->Locations + entry.FirstSlot;
    unsigned char* value = ValueOf(record, entry);
    const int column = slots[0].Column;
    // A bulk update passes many records without an operator, so faulty fields make no sound there.
    const int beep = record->BulkUpdate ? 0 : 1;
    char field[DataReadSize > 5001 ? 5001 : DataReadSize];
    entry.State = StateNotReached;
    switch (entry.ValueType) {
    case TypeSingle:
        if (entry.CodeWidth == 0) {
            for (int k = 1; k <= entry.ResponsesOrWidth; ++k) {
                const ColumnSlot& slot = slots[k - 1];
                // With several punches present the lowest response number wins, as the search
                // stops at the first hit.
                if (slot.Column > 0 && image.HasPunch(slot.Column, slot.Row)) {
                    const int32_t code = k;
                    std::memcpy(value, &code, sizeof code);
                    return;
                }
            }
        } else {
            image.Get(column, entry.CodeWidth, field);
            const int64_t code = TextToInt64Answer(window, beep, field, entry.CodeWidth);
            // A blank or faulty field gives no code in this range, so the value stays at 0 and the
            // narrowing below can't lose anything.
            if (code >= 1 && code <= entry.ResponsesOrWidth) {
                const int32_t narrow = static_cast<int32_t>(code);
                std::memcpy(value, &narrow, sizeof narrow);
            }
        }
        return;
    case TypeMulti:
        if (entry.CodeWidth == 0) {
            for (int k = 1; k <= entry.ResponsesOrWidth; ++k) {
                const ColumnSlot& slot = slots[k - 1];
                if (slot.Column > 0 && image.HasPunch(slot.Column, slot.Row))
                    value[(k - 1) / 8] |= static_cast<unsigned char>(1u << ((k - 1) % 8));
            }
        } else {
            for (int i = 0; i < entry.MaximumResponses; ++i) {
                image.Get(column + i * entry.CodeWidth, entry.CodeWidth, field);
                const int64_t code = TextToInt64Answer(window, beep, field, entry.CodeWidth);
                // Empty fields are skipped and a code that appears twice sets the same bit, so
                // neither gaps nor repeats in the columns do any harm.
                if (code >= 1 && code <= entry.ResponsesOrWidth)
                    value[(code - 1) / 8] |= static_cast<unsigned char>(1u << ((code - 1) % 8));
            }
        }
        return;
    case TypeReal: {
        const NumericFit fit = ReadRealField(image, column, entry).Fit;
        // The value keeps its missing mark. ClearEntryColumns relies on that to give the
        // unreadable field back as the file held it.
        if (fit.Faulty) {
            if (beep)
                ErrorBeep();
            return;
        }
        if (!fit.Missing)
            std::memcpy(value, &fit.Value, sizeof fit.Value);
        return;
    }
    case TypeInteger:
    case TypeDate:
    case TypeTime: {
        const int width = FieldWidth(entry);
        image.Get(column, width, field);
        const int64_t number = TextToInt64Answer(window, beep, field, width);
        if (entry.ValueType == TypeInteger) {
            std::memcpy(value, &number, sizeof number);
        } else {
            // Dates and times have 32 bits, so the 64-bit missing mark and numbers outside that
            // range become the 32-bit missing mark instead of being cut to some other number.
            const int32_t narrow = number == EmptyValue64 || number > INT32_MAX || number < INT32_MIN
                                       ? EmptyValue32
                                       : static_cast<int32_t>(number);
            std::memcpy(value, &narrow, sizeof narrow);
        }
        return;
    }
    case TypeText: {
        const int width = FieldWidth(entry);
        char* text = reinterpret_cast<char*>(value);
        // Goes one column at a time straight into the value, so the width of a text isn't bound by
        // the size of field.
        for (int i = 0; i < width; ++i) {
            image.Get(column + i, 1, field);
            text[i] = field[0];
        }
        // The value needs room for width + 1 bytes. Trailing blanks go before the first character
        // is tested, so a blank field counts as empty.
        text[width] = '\0';
        TrimRight(text);
        // The addresses are compared to see whether this is the one EncipherKey entry. Marked as
        // answered, it is written again by EncodeRecord even if the walk doesn't reach it.
        if (record->Sys.EncipherKey >= 0 && &entry == &record->pdsAll[record->Sys.EncipherKey] &&
            text[0] != '\0')
            entry.State = StateAnswered;
        return;
    }
    default:
        return;
    }
}

int SecondsOfDay(const SYSTEMTIME& time) {
    return time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
}

// Copies as many bytes as T has, without looking at the entry's type; the caller has to choose a T
// that matches ValueType.
template <typename T> T ValueAt(DataWindowRecord* record, int index) {
    T value;
    std::memcpy(&value, ValueOf(record, record->pdsAll[index]), sizeof value);
    return value;
}
// Also marks the entry as answered, as EncodeRecord would otherwise pass over the new value.
template <typename T> void SetValueAt(DataWindowRecord* record, int index, T value) {
    std::memcpy(ValueOf(record, record->pdsAll[index]), &value, sizeof value);
    record->pdsAll[index].State = StateAnswered;
}

// Integer-valued system entries hold their number in the entry's own type.
int64_t SystemNumber(DataWindowRecord* record, int index) {
    // A missing value reads as 0, so a total can be added to without a test first;
    // SystemNumberMissing tells the two apart. A real loses its decimals.
    const EntryRecord& entry = record->pdsAll[index];
    if (entry.ValueType == TypeInteger) {
        const int64_t v = ValueAt<int64_t>(record, index);
        return v == EmptyValue64 ? 0 : v;
    }
    if (entry.ValueType == TypeReal) {
        const double v = ValueAt<double>(record, index);
        return v == MissingReal ? 0 : static_cast<int64_t>(v);
    }
    const int32_t v = ValueAt<int32_t>(record, index);
    return v == EmptyValue32 ? 0 : v;
}
void SetSystemNumber(DataWindowRecord* record, int index, int64_t number) {
    // A text entry is left untouched, state included, because writing a binary number over it
    // would spoil the string.
    const EntryRecord& entry = record->pdsAll[index];
    if (entry.ValueType == TypeInteger)
        SetValueAt<int64_t>(record, index, number);
    else if (entry.ValueType == TypeReal)
        SetValueAt<double>(record, index, static_cast<double>(number));
    else if (entry.ValueType != TypeText)
        SetValueAt<int32_t>(record, index, static_cast<int32_t>(number));
}
bool SystemNumberMissing(DataWindowRecord* record, int index) {
    const EntryRecord& entry = record->pdsAll[index];
    switch (entry.ValueType) {
    case TypeInteger:
        return ValueAt<int64_t>(record, index) == EmptyValue64;
    case TypeReal:
        return ValueAt<double>(record, index) == MissingReal;
    case TypeSingle:
        // Codes start at 1, so 0 is the missing mark of a single answer.
        return ValueAt<int32_t>(record, index) == 0;
    default:
        return ValueAt<int32_t>(record, index) == EmptyValue32;
    }
}
} // namespace

void ClearRecordImage(DataWindowRecord* record) {
    // Column 0 isn't part of the image, so the clearing starts one element in.
    if (record->AsciiData)
        std::memset(record->lpOutside + 1, ' ', static_cast<size_t>(record->ImageLength));
    else
        std::memset(record->lpOutsideWords + 1, 0,
                    static_cast<size_t>(record->ImageLength) * sizeof(uint16_t));
    // Forgetting where the image came from keeps the next encoding from starting with the kept
    // image of another record.
    record->ImageReadFrom = SerialElement{};
}

namespace {
// Counts the unused column 0 as well: 80 columns take 81 bytes as characters and 162 as words.
size_t ImageBytes(const DataWindowRecord* record) {
    return record->AsciiData ? static_cast<size_t>(record->ImageLength) + 1
                             : 2 * static_cast<size_t>(record->ImageLength) + 2;
}

// True when the image kept at the last read is the current record's: the
// same range of the main data file.
bool ImageReadHeld(const DataWindowRecord* record) {
    // Partial and sample records don't qualify, nor does a record with no place in the file yet,
    // whose End is not above 0. These are encoded from an empty image.
    const SerialElement& read = record->ImageReadFrom;
    const SerialElement& current = record->CurrentRecord;
    return record->lpImageRead != nullptr && read.FileKind == FileKindMain &&
           current.FileKind == FileKindMain && current.End > 0 && current.Start == read.Start &&
           current.End == read.End;
}

// Empties the columns of every entry the walk has reached, whose answer
// (or, when skipped, no answer) is written now: a field's columns, each
// punch of a punched entry (its column in character data, its row in
// column-binary data) and a filter's column.  The columns of no entry, and
// of entries not reached since the record was read, keep what the file
// held.
void ClearEntryColumns(DataWindowRecord* record, const Image& image) {
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.FirstSlot < 0 || entry.Kind == RecordKindMarker || entry.State == StateNotReached)
            continue;
        const ColumnSlot* slots = record->Locations + entry.FirstSlot;
        const int column = slots[0].Column;
        if (entry.Kind == RecordKindFilter) {
            image.Clear(column, 1);
            continue;
        }
        switch (entry.ValueType) {
        case TypeSingle:
        case TypeMulti:
            if (entry.CodeWidth > 0) {
                const int fields = entry.ValueType == TypeMulti ? entry.MaximumResponses : 1;
                // At least one field is emptied, even if MaximumResponses is 0.
                image.Clear(column, entry.CodeWidth * std::max(1, fields));
            } else {
                for (int k = 1; k <= entry.ResponsesOrWidth; ++k) {
                    const ColumnSlot& slot = slots[k - 1];
                    if (slot.Column <= 0)
                        continue;
                    // Other entries may have punches in the same column, so column-binary data
                    // loses only this entry's bit: for row 2 the mask is 0xDFFF. A character can't
                    // be split that way and goes as a whole.
                    if (image.characters)
                        image.Clear(slot.Column, 1);
                    else if (image.Inside(slot.Column) && slot.Row >= 0 && slot.Row <= 11)
                        record->lpOutsideWords[slot.Column] &=
                            static_cast<uint16_t>(~RowBit(slot.Row));
                }
            }
            break;
        case TypeReal: {
            // A field that holds no number read as missing: unless a value
            // has been given since, it goes back as the file held it.
            double real;
            std::memcpy(&real, ValueOf(record, entry), sizeof real);
            if (real == MissingReal) {
                // The field has to be read before it is emptied. If it does hold a number while
                // the value is missing, the answer was taken away since the read and the columns
                // are cleared.
                const RealField read = ReadRealField(image, column, entry);
                if (read.Held && read.Fit.Missing)
                    break;
            }
            image.Clear(column, FieldWidth(entry));
            break;
        }
        case TypeInteger:
        case TypeDate:
        case TypeTime:
        case TypeText:
            image.Clear(column, FieldWidth(entry));
            break;
        default:
            break;
        }
    }
}
} // namespace

// Belongs right after a read, while CurrentRecord still describes the record whose columns are in
// the buffer. The copy uses lpOutside for both data types, so that pointer has to reach the same
// memory as lpOutsideWords.
void KeepImageRead(DataWindowRecord* record) {
    if (record->lpImageRead == nullptr)
        return;
    std::memcpy(record->lpImageRead, record->lpOutside, ImageBytes(record));
    record->ImageReadFrom = record->CurrentRecord;
}

// Builds the image in a fixed order: values are settled first, then the starting image is chosen
// and emptied where needed, and only then are entries written.
void EncodeRecord(HWND, DataWindowRecord* record) {
    // A verified record is saved from lpVerify and not from what was keyed on screen. Its entries
    // are marked as answered so that they are written, and the change count is set after the copy,
    // which would overwrite it.
    if (record->VerifyMode && record->lpVerify != nullptr) {
        std::memcpy(record->lpValues, record->lpVerify, static_cast<size_t>(record->ValuesSize));
        for (int i = 0; i < record->EntryTableCount; ++i)
            record->pdsAll[i].State = StateAnswered;
        if (record->Sys.ZZZVFC >= 0)
            SetSystemNumber(record, record->Sys.ZZZVFC, record->VerifyChangesRunning);
    }
    if (record->InputMode && record->Sys.ZZZSIT >= 0) {
        SYSTEMTIME now;
        RecordClockNow(&now);
        int seconds = SecondsOfDay(now) - SecondsOfDay(record->RecordStart);
        // A negative difference means midnight has passed: from 23:59:50 to 00:00:20 is 20 - 86390
        // = -86370, and adding 86400 gives 30 seconds.
        if (seconds < 0)
            seconds += 86400;
        SetSystemNumber(record, record->Sys.ZZZSIT,
                        SystemNumber(record, record->Sys.ZZZSIT) + seconds);
        // The start moves up to now, so a second save of the same record adds only the time since
        // this one.
        record->RecordStart = now;
    }
    const Image image = ImageOf(record);
    // A record on file starts from its image as read, so that a rewrite
    // keeps the bytes of every column no entry owns; a new record starts
    // empty.
    if (ImageReadHeld(record)) {
        std::memcpy(record->lpOutside, record->lpImageRead, ImageBytes(record));
        // Needed because a skipped entry writes nothing later, and its old answer would otherwise
        // stay in the copied image.
        ClearEntryColumns(record, image);
    } else {
        ClearRecordImage(record);
    }
    // A pass of its own, after the emptying is complete: entries may share a column, and clearing
    // one while writing would wipe a neighbour's fresh punch.
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const EntryRecord& entry = record->pdsAll[i];
        if (entry.FirstSlot < 0 || entry.Kind == RecordKindMarker)
            continue;
        // A reached entry in another state stays empty, and one not reached keeps the columns of
        // the starting image.
        if (entry.State != StateAnswered && entry.State != StateComputed)
            continue;
        EncodeEntry(record, image, entry);
    }
}

// Needs an image in the buffers and cleared values. Filters are passed over, since their result
// follows from other answers and the caller evaluates them afterwards.
void DecodeRecord(HWND window, DataWindowRecord* record) {
    const Image image = ImageOf(record);
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& entry = record->pdsAll[i];
        if (entry.FirstSlot < 0 || entry.Kind == RecordKindFilter || entry.Kind == RecordKindMarker)
            continue;
        DecodeEntry(window, record, image, entry);
    }
    record->VerifyChanges = 0;
    // The running count continues from the number stored in the record; when none is stored it
    // keeps its present value, while VerifyChanges starts at 0.
    if (record->Sys.ZZZVFC >= 0 && !SystemNumberMissing(record, record->Sys.ZZZVFC))
        record->VerifyChangesRunning = static_cast<int>(SystemNumber(record, record->Sys.ZZZVFC));
    const int telnum = record->Sys.Telnum[0];
    if (telnum >= 0 && record->pdsAll[telnum].ValueType == TypeText) {
        // A bounded copy with its blanks squeezed, so the value in the record keeps the form it
        // was stored in. TelnumHeld says whether there is a copy to use.
        CopyBounded(record->TelnumCopy, sizeof record->TelnumCopy,
                    reinterpret_cast<const char*>(ValueOf(record, record->pdsAll[telnum])));
        SqueezeBlanks(record->TelnumCopy);
        record->TelnumHeld = 1;
    } else {
        record->TelnumHeld = 0;
    }
    // Has to come after the decoding, because in verify mode OpenCurrentRecord clears lpValues
    // next and this copy is then the one that holds the stored answers.
    if (record->VerifyMode && record->lpVerify != nullptr)
        std::memcpy(record->lpVerify, record->lpValues, static_cast<size_t>(record->ValuesSize));
}

void CopyRecordColumns(const DataWindowRecord* record, int first, char* text, int count) {
    // The cast is only there because Image holds a pointer it could write through; Get just reads.
    // The caller's text needs count + 1 bytes, and columns outside the image come back as blanks.
    Image{const_cast<DataWindowRecord*>(record), record->AsciiData != 0, record->ImageLength}.Get(
        first, count, text);
}
