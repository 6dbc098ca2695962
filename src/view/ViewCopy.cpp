/*
 * Turns the viewed text into one of three clipboard forms and hands it over as a movable memory
 * block. ViewCopyCommand picks the path: the text as it is, a CSV text with its commas made tabs,
 * or a walk that reads the two-letter line codes of a tables CSV. A walk runs twice over the same
 * text, first with a ViewClip that counts and then with one that writes, so both runs must give
 * the same output. The walks need the CSV, so CopyFromTables loads it into the window's record,
 * copies from it and then loads the viewed file back.
 */
#include "view/ViewCopy.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "resources/Zrpa.h"
#include "view/Clipboard.h"
#include "view/ViewText.h"
#include "view/ViewWindow.h"

namespace {
// At most 256 characters of a field are kept.
constexpr int FieldRoom = 257;

// Only the first two characters are compared, so a longer field that starts with the code matches
// too. The length test comes first, so that an empty or one-character field is refused before its
// characters are read.
bool CodeIs(const wchar_t* code, int length, const wchar_t* two) {
    return length >= 2 && code[0] == two[0] && code[1] == two[1];
}

// Where the line that starts at `start` ends (its CR or LF, or the text end)
// and where the next line starts (after at most one CR and one LF).
int LineEnd(const wchar_t* text, int length, int start, int* next) {
    // For "AB\r\nCD" and start 0 the end is 2 and the next start is 4. At a lone LF the next start
    // is one further on, and an LF followed by a CR counts as two line ends.
    int end = start;
    while (end < length && text[end] != L'\r' && text[end] != L'\n')
        ++end;
    int after = end;
    if (after < length && text[after] == L'\r')
        ++after;
    if (after < length && text[after] == L'\n')
        ++after;
    *next = after;
    return end;
}

// A text between `quote` characters with each `quote` inside doubled, so
// that a label such as «Don't know» cannot end the syntax's string early.
void ClipQuoted(ViewClip& clip, const wchar_t* text, wchar_t quote) {
    // Don't in apostrophes comes out as 'Don''t', and an empty text as two quote characters.
    // Everything goes through ViewClipText, so the doubled characters are counted in the measuring
    // run as well.
    ViewClipText(clip, &quote, 1);
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        ViewClipText(clip, at, 1);
        if (*at == quote)
            ViewClipText(clip, &quote, 1);
    }
    ViewClipText(clip, &quote, 1);
}

void ClipNumber(ViewClip& clip, int number) {
    // A 32-bit number needs at most 11 characters with its sign, so 16 leave room for the closing
    // NUL.
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%d", number);
    ViewClipText(clip, digits);
}

// The three values are offsets from the beginning of the whole text, not pointers. Start equal to
// End means an empty line.
struct SpssLine {
    int Start;
    int End;  // the line's CR or LF, or the text end
    int Next; // start of the next line
};

// For a start inside the text, Next lies beyond it, even for an empty line, because at least one
// character is passed. The walks rely on this to come to an end.
SpssLine LineAt(const wchar_t* text, int length, int start) {
    SpssLine line{start, 0, 0};
    line.End = LineEnd(text, length, start, &line.Next);
    return line;
}

// One table's rows, from its first row line to its "TE" line: first the
// row labels, then the data lines.  Returns where the walk goes on.
int SpssRows(const wchar_t* text, int length, int rowsStart, ViewClip& clip) {
    // The rows are read twice because the syntax wants the value labels of all rows before the
    // first data line. Both passes must pick the same lines and count them alike, or the labels
    // would name the wrong rows.
    wchar_t code[FieldRoom];
    wchar_t field[FieldRoom];
    ViewClipLine(clip, L"  /row");
    // Stays at the text end when no "TE" line is found; the table then takes the rest of the text
    // and the calling walk stops.
    int after = length;
    int row = 0;
    for (int at = rowsStart; at < length;) {
        const SpssLine line = LineAt(text, length, at);
        at = line.Next;
        if (line.End == line.Start)
            continue;
        // CsvFieldNextW moves this position along the line, so the order of the calls decides
        // which field is read. After the code it stands at the row label.
        int position = line.Start;
        const int codeLength = CsvFieldNextW(nullptr, text, &position, line.End, code, FieldRoom);
        if (CodeIs(code, codeLength, L"TE")) {
            after = line.Next;
            break;
        }
        // Lines with another code get no number, so the rows stay numbered 1, 2, 3 without gaps.
        if (!CodeIs(code, codeLength, L"RW") && !CodeIs(code, codeLength, L"RS"))
            continue;
        CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
        ViewClipText(clip, L"  ");
        ClipNumber(clip, ++row);
        ViewClipText(clip, L" ");
        ClipQuoted(clip, field, L'"');
        ViewClipNewLine(clip);
    }
    ViewClipLine(clip, L".");

    ViewClipLine(clip, L"begin data");
    // Counting starts again, so that a data line carries the number its label got in the first
    // pass.
    row = 0;
    for (int at = rowsStart; at < length;) {
        const SpssLine line = LineAt(text, length, at);
        at = line.Next;
        if (line.End == line.Start)
            continue;
        int position = line.Start;
        const int codeLength = CsvFieldNextW(nullptr, text, &position, line.End, code, FieldRoom);
        if (CodeIs(code, codeLength, L"TE"))
            break;
        if (!CodeIs(code, codeLength, L"RW") && !CodeIs(code, codeLength, L"RS"))
            continue;
        ++row;
        // The label and the first cell (the total column) are passed over.
        CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
        CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
        // Each remaining field becomes one case of row, column and value. As the third line of its
        // table, "RW,Men,100,40,60" would pass over Men and 100; as the table's first row it gives
        // "1,1,40" and "1,2,60".
        for (int column = 1; position < line.End; ++column) {
            CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
            ClipNumber(clip, row);
            ViewClipText(clip, L",");
            ClipNumber(clip, column);
            ViewClipText(clip, L",");
            ViewClipText(clip, field);
            ViewClipNewLine(clip);
        }
    }
    // No "." line goes between the data and "end data.": inside the data
    // block it would be read as one more, partial, case.
    ViewClipLine(clip, L"end data.");
    // Each case stands for one table cell; weighting by its value makes the crosstabulation count
    // the cell that many times.
    ViewClipLine(clip, L"weight by cellv.");
    ViewClipLine(clip, L"crosstabs table = row by col.");
    ViewClipNewLine(clip);
    return after;
}

// The path with its extension replaced by ".csv".
std::string CsvPathOf(const char* path) {
    // The copy is cut in place: CutExtension works on the string's own buffer, and its result is
    // taken as the new length. "quick001 Tables.txt" becomes "quick001 Tables.csv".
    std::string csv = path;
    csv.resize(static_cast<size_t>(CutExtension(csv.data())));
    return csv + ".csv";
}

// The clipboard takes movable global memory. The zero fill also supplies the closing NUL where a
// caller copies or writes just the characters.
HGLOBAL BlockOf(size_t bytes) {
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
}

// The flag lies outside the record and is reached by pointer, so an answer of No outlasts this
// window. Without a flag, or with one already set, nothing is asked.
void HintAsk(HWND frame, ViewWindowRecord* record, unsigned message) {
    if (record->HintFlag == nullptr || *record->HintFlag != 0)
        return;
    if (ShowMessage(frame, message, MB_YESNO | MB_ICONINFORMATION) == IDNO)
        *record->HintFlag = 1;
}

void CopyAsText(HWND frame, ViewWindowRecord* record) {
    // Two bytes for each UTF-16 character and two for the NUL: 10 characters take 22 bytes, of
    // which the first 20 are copied below.
    HGLOBAL block = BlockOf(static_cast<size_t>(record->TextLength) * 2 + 2);
    if (block == nullptr) {
        ShowMessageText(frame, MsgCopyNoMemory, record->FilePath, MB_OK | MB_ICONWARNING);
        return;
    }
    std::memcpy(GlobalLock(block), record->Text, static_cast<size_t>(record->TextLength) * 2);
    GlobalUnlock(block);
    if (ClipboardPutText(frame, block) == 0)
        ShowMessage(frame, MsgCopiedAsText, MB_OK | MB_ICONINFORMATION);
}

void CopyCsvAsTabs(HWND frame, ViewWindowRecord* record) {
    const std::wstring tabs = ViewCsvToTabs(record->Text, record->TextLength);
    HGLOBAL block = BlockOf((tabs.size() + 1) * 2);
    if (block == nullptr) {
        ShowMessageText(frame, MsgCopyNoMemory, record->FilePath, MB_OK | MB_ICONWARNING);
        return;
    }
    // The size of a wstring leaves out its NUL, so one more character is copied than it counts.
    std::memcpy(GlobalLock(block), tabs.c_str(), (tabs.size() + 1) * 2);
    GlobalUnlock(block);
    if (ClipboardPutText(frame, block) == 0)
        HintAsk(frame, record, MsgSpreadsheetHint);
}

// Loads `path` into the window in place of the viewed file.
void LoadInPlace(HWND frame, ViewWindowRecord* record, const char* path) {
    // ViewLoadFile takes the path from the record, so it has to be put there first. The scroll
    // bars follow the load because their ranges come from the new text.
    lstrcpynA(record->FilePath, path, ViewPathSize);
    ViewLoadFile(frame, record);
    ViewScrollBarsSet(record->TextArea, record);
}

void CopyFromTables(HWND frame, ViewWindowRecord* record, int form) {
    const std::string csvPath = CsvPathOf(record->FilePath);
    // A copy of its own, because LoadInPlace overwrites the record's path and the viewed file must
    // be found again afterwards.
    const std::string viewedPath = record->FilePath;
    const DWORD attributes = GetFileAttributesA(csvPath.c_str());
    // A path that does not fit the record's buffer counts as not found; LoadInPlace would cut it
    // and open another name.
    const bool csvFound = csvPath.size() < ViewPathSize && attributes != INVALID_FILE_ATTRIBUTES &&
                          !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (csvFound) {
        LoadInPlace(frame, record, csvPath.c_str());
    } else {
        ShowMessageText(frame, MsgCsvFileNotFound, csvPath.c_str(), MB_OK | MB_ICONWARNING);
        // Without the CSV the user may still have the walk run over the text now in the window; No
        // is the default button.
        if (ShowMessage(frame, MsgNoCsvForSpreadsheet,
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    // The load may have failed or met an empty file. Nothing is copied then, but the viewed file
    // is still loaded back below.
    if (record->Loaded)
        ViewCopyToClipboard(frame, record, form);
    if (csvFound)
        LoadInPlace(frame, record, viewedPath.c_str());
}
} // namespace

void ViewClipText(ViewClip& clip, const wchar_t* text, size_t length) {
    if (clip.Out != nullptr) {
        // Tested before subtracting, because the sizes are unsigned and would wrap. With Limit 10
        // and Count 8, a text of 5 characters has its first 2 written and Count becomes 10; later
        // texts add nothing.
        const size_t room = clip.Count < clip.Limit ? clip.Limit - clip.Count : 0;
        const size_t take = length < room ? length : room;
        std::wmemcpy(clip.Out + clip.Count, text, take);
        clip.Count += take;
        return;
    }
    clip.Count += length;
}

void ViewClipText(ViewClip& clip, const wchar_t* text) {
    ViewClipText(clip, text, std::wcslen(text));
}
void ViewClipTab(ViewClip& clip) {
    ViewClipText(clip, L"\t", 1);
}
void ViewClipNewLine(ViewClip& clip) {
    ViewClipText(clip, L"\r\n", 2);
}
void ViewClipLine(ViewClip& clip, const wchar_t* text) {
    ViewClipText(clip, text);
    ViewClipNewLine(clip);
}

std::wstring ViewCsvToTabs(const wchar_t* text, int length) {
    // A comma and a tab are both one character, so the copy is changed in place and keeps its
    // length. The quotes stay in the text.
    std::wstring out(text, static_cast<size_t>(length));
    // A doubled quote inside a field flips this twice and leaves it as it was. A line end clears
    // it, so a missing closing quote spoils no more than its own line.
    bool inside = false;
    for (wchar_t& c : out) {
        if (c == L'"')
            inside = !inside;
        else if (c == L'\r' || c == L'\n')
            inside = false;
        else if (c == L',' && !inside)
            c = L'\t';
    }
    return out;
}

void ViewSpreadsheetWalk(const wchar_t* text, const int* index, int lineCount, ViewClip& clip) {
    wchar_t field[FieldRoom];
    for (int line = 0; line < lineCount; ++line) {
        const int start = index[line];
        const int last = start + ViewLineLength(text, index, line);
        // Too short to hold a line code; such a line gives no row at all, not even an empty one.
        if (last - start < 2)
            continue;
        int position = start;
        const int codeLength = CsvFieldNextW(nullptr, text, &position, last, field, FieldRoom);
        // The code itself is dropped, except that "TB" is replaced by the word Table: "RW,Men,10"
        // becomes Men, tab, 10, tab. The three codes tested next give an empty row.
        if (CodeIs(field, codeLength, L"TB")) {
            ViewClipText(clip, L"Table");
            ViewClipTab(clip);
        } else if (CodeIs(field, codeLength, L"SZ") || CodeIs(field, codeLength, L"TF") ||
                   CodeIs(field, codeLength, L"IN")) {
            ViewClipNewLine(clip);
            continue;
        }
        while (position < last) {
            CsvFieldNextW(nullptr, text, &position, last, field, FieldRoom);
            // A field that contains a quote is quoted again with its quotes doubled; others go out
            // bare.
            if (std::wcschr(field, L'"') != nullptr)
                ClipQuoted(clip, field, L'"');
            else
                ViewClipText(clip, field);
            ViewClipTab(clip);
        }
        ViewClipNewLine(clip);
    }
}

void ViewSpssWalk(const wchar_t* text, int length, ViewClip& clip) {
    wchar_t code[FieldRoom];
    wchar_t field[FieldRoom];
    for (int at = 0; at < length;) {
        const SpssLine line = LineAt(text, length, at);
        // Moved on before the line is looked at, so that the skipped lines below cannot hold the
        // walk up.
        at = line.Next;
        if (line.End == line.Start)
            continue;
        int position = line.Start;
        const int codeLength = CsvFieldNextW(nullptr, text, &position, line.End, code, FieldRoom);
        if (CodeIs(code, codeLength, L"TB")) {
            CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
            ViewClipText(clip, L"title ");
            // The title is "Table " and the field, together between
            // apostrophes.
            std::wstring titleText = L"Table ";
            titleText += field;
            ClipQuoted(clip, titleText.c_str(), L'\'');
            ViewClipLine(clip, L".");
            ViewClipLine(clip, L"data list free/");
            ViewClipLine(clip, L"row col cellv.");
            ViewClipLine(clip, L"variable labels");
        } else if (CodeIs(code, codeLength, L"HT") || CodeIs(code, codeLength, L"VT")) {
            CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
            ViewClipText(clip, code[0] == L'H' ? L"  col " : L"  row ");
            ClipQuoted(clip, field, L'"');
            ViewClipNewLine(clip);
        } else if (CodeIs(code, codeLength, L"CL")) {
            // The full stop ends the "variable labels" command begun at the "TB" line; the value
            // labels for the columns follow.
            ViewClipLine(clip, L"  cellv \"Cell value\".");
            ViewClipLine(clip, L"value labels");
            ViewClipLine(clip, L"  /col");
            // The label column and the first (total) column are passed over.
            CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
            CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
            // The numbers run from 1 after the same two skipped fields as in SpssRows, so each
            // label meets its own data column.
            for (int column = 1; position < line.End; ++column) {
                CsvFieldNextW(nullptr, text, &position, line.End, field, FieldRoom);
                ViewClipText(clip, L"  ");
                ClipNumber(clip, column);
                ViewClipText(clip, L" ");
                ClipQuoted(clip, field, L'"');
                ViewClipNewLine(clip);
            }
        } else if (codeLength >= 1 && code[0] == L'R') {
            // Starts again at this line, not after it, because it is already the first row. The
            // walk goes on behind the table's "TE" line.
            at = SpssRows(text, length, line.Start, clip);
        }
    }
}

std::wstring ViewSpreadsheetForm(const wchar_t* text, int length) {
    HGLOBAL index = nullptr;
    int capacity = 0;
    int lines = 0;
    ViewLineIndexBuild(text, length, &index, &capacity, &lines);
    std::wstring out;
    if (index == nullptr)
        return out;
    // The index may be incomplete when memory ran out; the lines it holds are still walked. The
    // lock covers both runs, because the block may move once it is unlocked.
    const int* starts = static_cast<const int*>(GlobalLock(index));
    ViewClip count;
    ViewSpreadsheetWalk(text, starts, lines, count);
    out.resize(count.Count);
    ViewClip write{out.data(), 0, count.Count};
    ViewSpreadsheetWalk(text, starts, lines, write);
    GlobalUnlock(index);
    GlobalFree(index);
    return out;
}

std::wstring ViewSpssForm(const wchar_t* text, int length) {
    ViewClip count;
    ViewSpssWalk(text, length, count);
    std::wstring out(count.Count, L'\0');
    // The limit is the counted length, so the writing run fills the string exactly.
    ViewClip write{out.data(), 0, count.Count};
    ViewSpssWalk(text, length, write);
    return out;
}

void ViewCopyToClipboard(HWND frame, ViewWindowRecord* record, int form) {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
    // Locked for either form, though only form 1 reads it; both ways out of the function unlock it
    // once.
    const int* starts = static_cast<const int*>(GlobalLock(record->LineIndex));
    ViewClip count;
    if (form == 1)
        ViewSpreadsheetWalk(record->Text, starts, record->LineCount, count);
    else
        ViewSpssWalk(record->Text, record->TextLength, count);
    // Room for the counted characters, a NUL and 500 spare bytes: 100 characters take 702 bytes.
    // The writing run stops at the count, so the zero behind it ends the text.
    HGLOBAL block = BlockOf((count.Count + 1) * 2 + 500);
    if (block == nullptr) {
        GlobalUnlock(record->LineIndex);
        SetCursor(previous);
        ShowMessageText(frame, MsgCopyNoMemory, record->FilePath, MB_OK | MB_ICONWARNING);
        return;
    }
    ViewClip write{static_cast<wchar_t*>(GlobalLock(block)), 0, count.Count};
    if (form == 1)
        ViewSpreadsheetWalk(record->Text, starts, record->LineCount, write);
    else
        ViewSpssWalk(record->Text, record->TextLength, write);
    // The block is unlocked before it goes to the clipboard, and the pointer into it is not used
    // after this.
    GlobalUnlock(block);
    GlobalUnlock(record->LineIndex);
    const int put = ClipboardPutText(frame, block);
    SetCursor(previous);
    if (put == 0)
        HintAsk(frame, record, form == 1 ? MsgSpreadsheetHint : MsgSpssHint);
}

void ViewCopyCommand(HWND frame, ViewWindowRecord* record, int command) {
    if (record == nullptr || !record->Loaded)
        return;
    switch (command) {
    case IDM_VCOPYTEXT:
    case IDR_VCOPYTEXT:
        CopyAsText(frame, record);
        break;
    case IDM_VCOPYSPREAD:
    case IDR_VCOPYSPREAD:
        // Any CSV takes the plain comma-to-tab way here, tables or not; other files go through the
        // tables walk. The SPSS form uses that walk for both.
        if (HasCsvExtension(record->FilePath))
            CopyCsvAsTabs(frame, record);
        else
            CopyFromTables(frame, record, 1);
        break;
    case IDM_VCOPYSPSS:
    case IDR_VCOPYSPSS:
        CopyFromTables(frame, record, 2);
        break;
    default:
        break;
    }
}
