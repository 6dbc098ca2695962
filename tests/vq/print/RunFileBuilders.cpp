/*
 * Builds in memory the files that the print tests read: a labels file, a compiled code file with
 * its table directory, and a file of table cells. LabelsBuilder appends one record after another
 * and returns where each begins; a fixture puts those positions into its tables, and IcfBytes
 * copies them into the directory entries. IcfBytes and ItfBytes must be given the same tables in
 * the same order, since the directory's cell positions are worked out from the sizes that ItfBytes
 * then writes. Numbers are stored low byte first and file positions count from 1.
 */
#include "vq/print/RunFileBuilders.h"

#include <cstring>

#include "vq/compiler/Compiler.h"

namespace {
// Overwrites two bytes that must already exist, low byte first: 256 becomes 00 01. The string does
// not grow, so callers append the space beforehand.
void PutI16(std::string& bytes, size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutI32(std::string& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Copies without the terminating null, so the padding behind the text stays as it was.
void PutText(std::string& bytes, size_t offset, const char* text) {
    std::memcpy(&bytes[offset], text, std::strlen(text));
}

// Defaults of the special texts the fixtures lean on; all others are empty.
const std::map<int, std::string> SpecialDefaults = {
    {1, "Total"},       {2, "Unweighted total"}, {3, "Percent"}, {4, "Column %"},
    {5, "Row %"},       {6, "Total %"},          {7, "Index"},   {30, "Page <&PAG>"},
    {31, "Table <&TID>"}, {32, "Date <&DD>.<&MM>.<&YEAR>"}, {49, "Significance SLA%"}};
} // namespace

// The fixed 2048-byte header comes first, so the first record starts right after it. Bytes 32 to
// 127 are blanks rather than nulls.
LabelsBuilder::LabelsBuilder() : bytes_(2048, '\0') {
    PutText(bytes_, 0, "TAV.....LABELS..2025.1..0256....");
    std::memset(&bytes_[32], ' ', 96);
    PutI16(bytes_, 256, 0);
}

void LabelsBuilder::Word(int16_t w) {
    bytes_ += static_cast<char>(w & 0xFF);
    bytes_ += static_cast<char>((w >> 8) & 0xFF);
}

// The length word gives the true size, without the blank that pads odd texts to an even number of
// bytes. "Total" of kind 2 becomes "2*", the word 5, the five letters and a blank: ten bytes.
void LabelsBuilder::Text(int kind, const std::string& text) {
    bytes_ += static_cast<char>('0' + kind);
    bytes_ += '*';
    Word(static_cast<int16_t>(text.size()));
    bytes_ += text;
    if (text.size() % 2 != 0)
        bytes_ += ' ';
}

int LabelsBuilder::Set(const std::vector<std::string>& labels) {
    return SetWithControls(labels, {});
}

int LabelsBuilder::SetWithControls(const std::vector<std::string>& labels,
                                   const std::vector<std::vector<int16_t>>& controls) {
    // Taken before anything is appended, so the returned position is that of the "%H" mark itself.
    const int position = Position();
    bytes_ += "%H";
    for (size_t i = 0; i < labels.size(); ++i) {
        // The control list may be shorter than the label list; labels beyond its end, or with an
        // empty entry, get no control block.
        if (i < controls.size() && !controls[i].empty()) {
            bytes_ += "<>";
            Word(static_cast<int16_t>(controls[i].size()));
            for (int16_t w : controls[i])
                Word(w);
        }
        std::string label = labels[i];
        int kind = 2;
        // A prefix from "3:" to "5:" chooses the kind and is cut off, so "4:Mean" is stored as
        // kind 4 with the text "Mean".
        if (label.size() >= 2 && label[1] == ':' && label[0] >= '3' && label[0] <= '5') {
            kind = label[0] - '0';
            label = label.substr(2);
        }
        size_t start = 0;
        // In a plain label an asterisk ends a line: "first*second" is written as "first" of kind 1
        // and then "second" of kind 2. Kind 2 thus marks the last line. In the other kinds the
        // asterisk stays in the text.
        for (size_t k = 0; k < label.size(); ++k)
            if (label[k] == '*' && kind == 2) {
                Text(1, label.substr(start, k - start));
                start = k + 1;
            }
        Text(kind, label.substr(start));
    }
    bytes_ += "%E";
    return position;
}

int LabelsBuilder::Specials(const std::map<int, std::string>& texts) {
    // The fifty texts are written as sets of their own first, because the list after them needs
    // their positions. A text from the caller wins over the default, and a number found in neither
    // map gets an empty text.
    int32_t positions[50] = {};
    for (int n = 1; n <= 50; ++n) {
        auto given = texts.find(n);
        auto fallback = SpecialDefaults.find(n);
        const std::string text = given != texts.end()       ? given->second
                                 : fallback != SpecialDefaults.end() ? fallback->second
                                                             : std::string();
        positions[n - 1] = Set({text});
    }
    const int position = Position();
    bytes_ += "%D";
    // Fifty positions of two words each, low word first, make 100 words.
    Word(100);
    for (int32_t p : positions) {
        Word(static_cast<int16_t>(p & 0xFFFF));
        Word(static_cast<int16_t>((p >> 16) & 0xFFFF));
    }
    return position;
}

int LabelsBuilder::Settings(const std::vector<std::pair<int, int>>& pairs) {
    const int position = Position();
    bytes_ += "%F";
    // The count is in words, not pairs, so three settings give 6.
    Word(static_cast<int16_t>(2 * pairs.size()));
    for (const auto& pair : pairs) {
        Word(static_cast<int16_t>(pair.first));
        Word(static_cast<int16_t>(pair.second));
    }
    return position;
}

std::string LabelsBuilder::Bytes() const {
    // The end record goes onto a copy, so the builder can take more sets after this call and be
    // asked for its bytes again.
    std::string out = bytes_;
    // The end record: -5 and four words.
    out += std::string("\xFB\xFF", 2) + std::string(8, '\0');
    return out;
}

// The result is 201, four words of table name, ten of output name, the number of option words and
// then the options: 16 words plus two per option. Longer names are cut and shorter ones padded
// with blanks.
std::vector<int16_t> PrintTableCode(const std::string& table, const std::string& output,
                                    const std::vector<std::pair<int, int>>& options) {
    std::vector<int16_t> code{201};
    std::string name = table;
    name.resize(8, ' ');
    std::string out = output;
    out.resize(20, ' ');
    for (size_t i = 0; i < 8; i += 2)
        code.push_back(static_cast<int16_t>(static_cast<unsigned char>(name[i]) |
                                            (static_cast<unsigned char>(name[i + 1]) << 8)));
    for (size_t i = 0; i < 20; i += 2)
        code.push_back(static_cast<int16_t>(static_cast<unsigned char>(out[i]) |
                                            (static_cast<unsigned char>(out[i + 1]) << 8)));
    code.push_back(static_cast<int16_t>(2 * options.size()));
    for (const auto& option : options) {
        code.push_back(static_cast<int16_t>(option.first));
        code.push_back(static_cast<int16_t>(option.second));
    }
    return code;
}

namespace {
// For kinds 1 to 5 these sizes must agree with what ItfBytes writes: one or two floats give 4 or 8
// bytes, and one, two or three doubles give 8, 16 or 24.
int CellBytes(int kind) {
    return kind == 1 ? 4 : kind == 2 || kind == 3 ? 8 : kind == 4 ? 16 : 24;
}
// Pair columns add one cell for each pair of them: four give 4 x 3 / 2 = 6 extra cells per row,
// while none or one adds nothing.
int CellsPerRow(const FixtureTable& t) {
    return t.columns + (t.pairColumns > 1 ? t.pairColumns * (t.pairColumns - 1) / 2 : 0);
}
} // namespace

std::string IcfBytes(const CompiledFixture& fixture) {
    std::string bytes(2048, '\0');
    PutText(bytes, 0, "TAV.....CODE....2025.1..0256....");
    PutI16(bytes, 256, fixture.status);
    PutI16(bytes, 272, static_cast<int>(fixture.tables.size()));
    const bool printStage = !fixture.printCode.empty() || fixture.printStageOnly;
    // This count has to match the stage headers written below: PRINT alone, TABLES and PRINT, or
    // TABLES alone.
    const int stages = fixture.printStageOnly ? 1 : printStage ? 2 : 1;
    PutI16(bytes, 276, 4);
    PutI16(bytes, 278, stages);
    std::vector<size_t> headers;
    // Appends a 192-byte header and the stage's code behind it, then fills in the header. The
    // first header sits at offset 2048, so its code position is 2241. The offset is remembered
    // because the directory position can be entered only later.
    auto stage = [&](const char* name, const std::vector<int16_t>& code) {
        const size_t at = bytes.size();
        headers.push_back(at);
        bytes.append(192, '\0');
        PutText(bytes, at, name);
        PutI32(bytes, at + 16, static_cast<int32_t>(bytes.size() + 1));
        for (int16_t w : code) {
            bytes += static_cast<char>(w & 0xFF);
            bytes += static_cast<char>((w >> 8) & 0xFF);
        }
        PutI32(bytes, at + 48, static_cast<int32_t>(code.size() + 2));
        PutI16(bytes, at + 104, static_cast<int>(fixture.tables.size()));
    };
    if (!fixture.printStageOnly)
        stage("TABLES", {110});
    if (printStage) {
        std::vector<int16_t> code = fixture.printCode;
        // Both stages close with the word 110, so callers pass the print code without it.
        code.push_back(110);
        stage("PRINT", code);
    }
    const size_t directory = bytes.size();
    int32_t d = 1;
    for (const FixtureTable& t : fixture.tables) {
        TableEntry e{};
        std::memset(e.name, ' ', 8);
        std::memcpy(e.name, t.name.data(), t.name.size() < 8 ? t.name.size() : 8);
        e.pairColumns = static_cast<int16_t>(t.pairColumns);
        e.spacePosition = d;
        e.rows = static_cast<int16_t>(t.rows);
        e.columns = static_cast<int16_t>(t.columns);
        e.type = static_cast<int16_t>(t.type);
        e.cellKind = static_cast<int16_t>(t.cellKind);
        e.texts[0] = t.rowSet;
        e.texts[1] = t.columnSet;
        e.texts[4] = t.baseText;
        e.filterCode = static_cast<int16_t>(t.filterCode);
        e.texts[5] = t.footnote;
        e.texts[6] = t.title;
        e.idText = t.idText;
        e.formats = t.formats;
        e.specials = t.specials;
        // The entry is written as it lies in memory, so the layout of TableEntry is also the
        // layout of the file.
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
        const int sets = t.cellKind == 2 || t.cellKind == 4 ? 2 : t.cellKind == 5 ? 3 : 1;
        // Moves on by the bytes this table's cells take up: 3 rows of 4 cells of kind 1 are 48
        // bytes, so a table after one at position 1 starts at 49.
        d += t.rows * CellsPerRow(t) * CellBytes(t.cellKind) / 1 * 1;
        (void)sets;
    }
    // The directory's place is known only after the code of the stages has been written, so the
    // headers are completed here and share the one directory.
    for (size_t h = 0; h < headers.size(); ++h) {
        PutI32(bytes, 280 + 4 * h, static_cast<int32_t>(headers[h] + 1));
        PutI32(bytes, headers[h] + 24, static_cast<int32_t>(directory + 1));
    }
    return bytes;
}

std::string ItfBytes(const CompiledFixture& fixture, int status, int threshold, int tableCount) {
    std::string bytes(2048, '\0');
    PutText(bytes, 0, "TTAAVV........IITTFF..SSEERRIIEESS..AA..");
    PutText(bytes, 80, "2025.1....2025.1....");
    PutI16(bytes, 100, status);
    // A tableCount of 0 or more is written as given, which lets a test state a number that differs
    // from the tables present; a negative one means the real number.
    PutI16(bytes, 102, tableCount >= 0 ? tableCount : static_cast<int>(fixture.tables.size()));
    PutI32(bytes, 104, threshold);
    for (const FixtureTable& t : fixture.tables) {
        const size_t count = static_cast<size_t>(t.rows * CellsPerRow(t));
        // Kinds 2 and 4 hold two values per cell and kind 5 three. A kind 2 table of 2 x 3 cells
        // thus has 12 floats, 48 bytes in total.
        const int sets = t.cellKind == 2 || t.cellKind == 4 ? 2 : t.cellKind == 5 ? 3 : 1;
        for (size_t i = 0; i < count * static_cast<size_t>(sets); ++i) {
            // A fixture may list fewer cells than the table needs; the rest are written as zeros
            // so that the following table still starts at its position.
            const double v = i < t.cells.size() ? t.cells[i] : 0.0;
            if (t.cellKind <= 2) {
                const float f = static_cast<float>(v);
                bytes.append(reinterpret_cast<const char*>(&f), 4);
            } else {
                bytes.append(reinterpret_cast<const char*>(&v), 8);
            }
        }
    }
    return bytes;
}

