// CsvReaders: one field loop shared by every scanner, for both widths.
#include "vq/host/CsvReaders.h"

#include <cstdio>
#include <cstdlib>

#include "vq/host/RunMessages.h"
#include "core/Messages.h"

namespace {
// Reads one field and moves the position past it; with a null field it only moves, which is how
// ScanRecord counts. The scan decisions never depend on the buffer, so counting and reading step
// over the same characters. A value longer than size - 1 characters is cut while the scan still
// runs to the field's real end.
template <typename Char>
int ScanField(const Char* text, Char separator, int* position, Char* field, int size) {
    // The field is ended, not cleared: a reader of a large file scans many
    // short fields into one wide buffer.
    if (field != nullptr && size > 0)
        field[0] = Char(0);
    int at = *position;
    int length = 0;
    bool quoted = false;
    bool started = false;
    auto put = [&](Char c) {
        if (field != nullptr && length < size - 1)
            field[length++] = c;
        // Set even when nothing is stored, so that blanks inside a value are treated alike with
        // and without a buffer.
        started = true;
    };
    int result;
    for (;;) {
        const Char c = text[at];
        // The position stays on the zero, so another call there gives an empty field and
        // CsvTextEnded again. An open quote does not hold the scan past it.
        if (c == Char(0)) {
            result = CsvTextEnded;
            break;
        }
        if (c == Char('\r')) {
            ++at;
            continue;
        }
        if (c == Char('\n')) {
            ++at;
            if (quoted) {
                put(Char(' '));
                continue;
            }
            // Looking one character ahead keeps a final LF from adding an empty record: "a\nb\n"
            // has two records, not three.
            result = text[at] == Char(0) ? CsvTextEnded : CsvRecordEnded;
            break;
        }
        // An opening quote also counts as started, so blanks right after it are kept.
        if (!quoted && !started && c == Char(' ')) {
            ++at;
            continue;
        }
        if (!quoted && c == separator) {
            ++at;
            result = CsvFieldEnded;
            break;
        }
        if (c == Char('"')) {
            // Reading one character on stays inside the text, since the current one is not the
            // zero. The pair counts only inside quotes: "a""b" in its quotes gives a"b, while a
            // bare "" opens and closes an empty part.
            if (quoted && text[at + 1] == Char('"')) {
                put(Char('"'));
                at += 2;
                continue;
            }
            quoted = !quoted;
            started = true;
            ++at;
            continue;
        }
        put(c);
        ++at;
    }
    if (field != nullptr && size > 0)
        field[length] = Char(0);
    // Blanks that stood inside quotes go too. Without a buffer length is still 0 and the loop does
    // nothing.
    while (length > 0 && field[length - 1] == Char(' '))
        field[--length] = Char(0);
    *position = at;
    return result;
}

// Counts the fields of the record at the position and moves past it; the
// result of its last field.
template <typename Char>
int ScanRecord(const Char* text, Char separator, int* position, int* fieldCount, int* offsets) {
    int count = 0;
    int result;
    do {
        // Each offset is where the field's raw text starts, before blanks and quotes, so a field
        // scan can start there. The array needs one more place than there are fields, for the
        // closing -1: a,"b,c",d gives 0, 2, 8, -1.
        if (offsets != nullptr)
            offsets[count] = *position;
        ++count;
        result = ScanField<Char>(text, separator, position, nullptr, 0);
    } while (result == CsvFieldEnded);
    if (offsets != nullptr)
        offsets[count] = -1;
    *fieldCount = count;
    return result;
}

// Scans the record twice when offsets are wanted: first to count, then to fill an array of exactly
// that size. When memory runs out it returns -1, with the position already past the record, the
// count set and *offsets untouched.
template <typename Char>
int LineFields(HWND owner, const Char* text, Char separator, int* position, int* fieldCount,
               int** offsets, const char* label) {
    const int start = *position;
    int count = 0;
    const int result = ScanRecord<Char>(text, separator, position, &count, nullptr);
    *fieldCount = count;
    if (offsets == nullptr)
        return result;
    int* array = static_cast<int*>(std::malloc(sizeof(int) * (count + 1)));
    if (array == nullptr) {
        RunMessageText(owner, MsgOutOfMemory, label, MB_ICONWARNING);
        return -1;
    }
    // The second pass moves a copy, as the caller's position already stands after the record.
    int again = start;
    ScanRecord<Char>(text, separator, &again, &count, array);
    *offsets = array;
    return result;
}

// Counts the rows and checks that each has as many fields as the first. At a mismatch it reports
// the row, counted from 1, and returns -1 with no output written. An empty line is a record of one
// empty field, so it fails in a file of several columns; an empty text gives one row and one
// column.
template <typename Char>
int FileRows(HWND owner, const Char* text, Char separator, int* columnCount, int* rowCount,
             int** rowOffsets, const char* rowLabel, const char* memoryLabel) {
    int position = 0;
    int rows = 0;
    int columns = 0;
    int result;
    do {
        int fields = 0;
        result = ScanRecord<Char>(text, separator, &position, &fields, nullptr);
        ++rows;
        if (rows == 1) {
            columns = fields;
        } else if (fields != columns) {
            char inserted[40];
            std::snprintf(inserted, sizeof inserted, rowLabel, static_cast<long>(rows));
            RunMessageText(owner, MsgCsvColumnCount, inserted, MB_ICONWARNING);
            return -1;
        }
    } while (result == CsvRecordEnded);
    if (rowOffsets != nullptr) {
        int* array = static_cast<int*>(std::malloc(sizeof(int) * (rows + 1)));
        if (array == nullptr) {
            RunMessageText(owner, MsgOutOfMemory, memoryLabel, MB_ICONWARNING);
            return -1;
        }
        // The row count is known only after the first pass, so the starts are collected in a
        // second one; -1 closes the array.
        position = 0;
        for (int row = 0; row < rows; ++row) {
            array[row] = position;
            int fields = 0;
            ScanRecord<Char>(text, separator, &position, &fields, nullptr);
        }
        array[rows] = -1;
        *rowOffsets = array;
    }
    *columnCount = columns;
    *rowCount = rows;
    return 0;
}

// Splits only the first record both ways and returns the character code of the separator giving
// more fields, 9 for a tab or 44 for a comma. A tie, such as a single column, goes to the comma.
template <typename Char> int Separator(const Char* text) {
    int position = 0;
    int commas = 0;
    int tabs = 0;
    ScanRecord<Char>(text, Char(','), &position, &commas, nullptr);
    position = 0;
    ScanRecord<Char>(text, Char('\t'), &position, &tabs, nullptr);
    return tabs > commas ? 9 : 44;
}
} // namespace

int CsvField(void*, const char* text, int* position, char* field, int size) {
    return ScanField<char>(text, ',', position, field, size);
}

int CsvFieldW(void*, const wchar_t* text, wchar_t separator, int* position, wchar_t* field,
              int size) {
    return ScanField<wchar_t>(text, separator, position, field, size);
}

int CsvLineFields(HWND owner, void*, const char* text, int* position, int* fieldCount,
                  int** offsets) {
    return LineFields<char>(owner, text, ',', position, fieldCount, offsets, "CSV file line");
}

int CsvLineFieldsW(HWND owner, const wchar_t* text, wchar_t separator, int* position,
                   int* fieldCount, int** offsets) {
    // An array left from an earlier call is released here, so *offsets must be null or a malloc
    // block on entry. CsvLineFields does not do this and simply overwrites the pointer.
    if (offsets != nullptr && *offsets != nullptr) {
        std::free(*offsets);
        *offsets = nullptr;
    }
    return LineFields<wchar_t>(owner, text, separator, position, fieldCount, offsets,
                               "CSV file line (W)");
}

int CsvFileRows(HWND owner, const char* text, int* columnCount, int* rowCount, int** rowOffsets) {
    return FileRows<char>(owner, text, ',', columnCount, rowCount, rowOffsets, "Row %li",
                          "CSV file rows");
}

int CsvFileRowsW(HWND owner, const wchar_t* text, wchar_t separator, int* columnCount,
                 int* rowCount, int** rowOffsets) {
    return FileRows<wchar_t>(owner, text, separator, columnCount, rowCount, rowOffsets,
                             "Row %li (W)", "CSV file rows (W)");
}

int CsvSeparator(void*, const char* text) {
    return Separator<char>(text);
}
int CsvSeparatorW(void*, const wchar_t* text) {
    return Separator<wchar_t>(text);
}
