// Export names and label texts: legal SPSS and SAS names with the map
// file's rename lines, label texts turned into output text for each export
// type, and label items read from byte-built labels files.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineState.h"
#include "vq/host/ExportJob.h"

namespace {
// Checks how variable names and label texts are changed to suit each export type, and how label
// items are read from a labels file. Tests set the type and version in the job, because LegalName
// and ExportLabelText choose their rules from them. Labels puts bytes into a file and rewinds to
// its start; ReadNextLabelText then gives one text per call and leaves the settings it met in the
// job until ClearLabelFormat. The last test compares ExportLabelText with a plain reference
// routine in this file.
class ExportNamesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        vq->runMode = RunModeBackground; // messages go to the line output
        job = ExportJob{};
        job.mapFile = job.outputFile = INVALID_HANDLE_VALUE;
        job.labelTextForm = job.outputTextForm = TextAnsi;
    }
    void TearDown() override {
        if (job.mapFile != INVALID_HANDLE_VALUE)
            FileClose(&job.mapFile);
        // The engine state and ilf hold the same handle. It is taken out of the state before it is
        // closed, so the base teardown does not find a closed one.
        vq->runFile[RunFileIlf - 1] = INVALID_HANDLE_VALUE;
        FileClose(&ilf);
        EngineTest::TearDown();
    }
    std::string Text(int type, int version, const std::string& text) {
        job.exportType = type;
        job.exportVersion = version;
        char out[4096] = "";
        ExportLabelText(nullptr, &job, "Q1", text.data(), static_cast<int>(text.size()), out,
                        sizeof out);
        return out;
    }
    // A labels file of the given words (each a two-character code, a number,
    // or a text padded to an even length), opened as the run's ILF.
    void Labels(const std::string& bytes) {
        // The previous handle shares reading only, so it has to be closed before the same file can
        // be written again.
        FileClose(&ilf);
        const std::string path = scratch.File("run.ilf");
        FileWriteBytes(path, bytes);
        FileStatus status;
        ilf = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        vq->runFile[RunFileIlf - 1] = ilf;
        std::strcpy(vq->runFilePath[RunFileIlf - 1], path.c_str());
        job.ilfBufferLength = 0; // another file
        // Positions count from 1, so this goes back to the first byte.
        SeekLabelText(&job, 1);
        // Settings gathered from an earlier file would otherwise show up in the checks on this
        // one.
        ClearLabelFormat(&job);
    }
    ExportJob job{};
    HANDLE ilf = INVALID_HANDLE_VALUE;
};

std::string Word(int value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The padding byte is zero and is not counted in the length, so a reader that takes one byte too
// many gives a wrong text.
std::string TextRecord(char kind, const std::string& text) {
    std::string padded = text;
    if (padded.size() % 2 != 0)
        padded += '\0';
    return std::string{kind, '*'} + Word(static_cast<int>(text.size())) + padded;
}

struct NameCase {
    int type, version, varType, count, oneColumn;
    const char* name;
    const char* legal;
};

TEST_F(ExportNamesTest, LegalNamesAndTheirRenameLines) {
    // A reserved or malformed name is replaced as a whole by a mark and a number, @1 for SPSS and
    // _1 for SAS, whatever its case. A name with a single unsuitable character is only patched:
    // "pct%" becomes "pct#" and SAS turns "a.b" into "a_b". For multi-coded variables, oneColumn 1
    // keeps the eight-character name that is replaced without it.
    const NameCase cases[] = {
        {ExportSpss, 4, ValueSingle, 3, 0, "BY", "@1"},
        {ExportSas, 2, ValueSingle, 3, 0, "BY", "BY"},
        {ExportSpss, 4, ValueSingle, 3, 0, "all", "@1"},
        {ExportSas, 2, ValueSingle, 3, 0, "all", "_1"},
        {ExportSpss, 4, ValueSingle, 3, 0, "a.b.", "a.b#"},
        {ExportSas, 2, ValueSingle, 3, 0, "a.b", "a_b"},
        {ExportSpss, 4, ValueSingle, 3, 0, "1st", "@1"},
        {ExportSpss, 4, ValueSingle, 3, 0, "pct%", "pct#"},
        {ExportSpss, 4, ValueSingle, 3, 0, "q-1", "@1"},
        // Long multi-coded names: only the older versions count the suffix.
        {ExportSpss, 4, ValueMulti, 12, 0, "ABCDEFGH", "ABCDEFGH"},
        {ExportSpss, 2, ValueMulti, 12, 0, "ABCDEFGH", "@1"},
        {ExportSpss, 2, ValueMulti, 12, 1, "ABCDEFGH", "ABCDEFGH"},
        {ExportSpss, 2, ValueMulti, 9, 0, "ABCDEF", "ABCDEF"},
        {ExportSas, 1, ValueMulti, 9, 0, "ABCDEFG", "_1"},
        {ExportCsv, 2, ValueSingle, 3, 0, "BY", "BY"},
    };
    for (const NameCase& c : cases) {
        job.exportType = c.type;
        job.exportVersion = c.version;
        job.varType = static_cast<short>(c.varType);
        job.varCount = static_cast<short>(c.count);
        job.oneColumn = c.oneColumn;
        // The number in a replacement comes from this count, so each case starts again and expects
        // 1.
        job.renameCount = 0;
        std::strcpy(job.currentName, c.name);
        LegalName(nullptr, &job);
        EXPECT_STREQ(job.currentName, c.legal) << c.name << " type " << c.type;
    }

    // Each replaced name leaves its line in the map file.
    const std::string map = scratch.File("map.txt");
    FileStatus status;
    job.mapFile = FileOpen(map.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    std::strcpy(job.mapPath, map.c_str());
    job.exportType = ExportSpss;
    job.exportVersion = 4;
    job.varType = ValueSingle;
    job.renameCount = 0;
    // "fine" is legal, so it leaves no line and uses up no number: BY gets @1 and TO gets @2.
    for (const char* name : {"BY", "fine", "TO"}) {
        std::strcpy(job.currentName, name);
        LegalName(nullptr, &job);
    }
    // The file was opened without sharing, so it must be closed before FileBytes can read it.
    FileClose(&job.mapFile);
    EXPECT_EQ(FileBytes(map), "BY Renamed @1\r\nTO Renamed @2\r\n");
}

struct TextCase {
    int type, version;
    const char* in;
    const char* out;
};

TEST_F(ExportNamesTest, LabelTextsByExportType) {
    // A doubled < gives one, a backquote makes the next character literal, an underscore is
    // dropped, and a known tag is removed or, for TSXE, turned into an element. Unknown tags stay
    // as text. In the plain Triple-S form an opening brace and a quote are put in braces, so {"x"}
    // becomes {{}, {"}, x, {"} and the closing brace as it was.
    const TextCase cases[] = {
        {ExportCsv, 1, "a<<b", "a<b"},
        {ExportCsv, 1, "`<JL>", "<JL>"},
        {ExportCsv, 1, "x<JL>y", "xy"},
        {ExportCsv, 1, "x< j l >y", "xy"},
        {ExportCsv, 1, "snake_case", "snakecase"},
        {ExportCsv, 1, "it''s", "it's"},
        {ExportCsv, 1, "<NOTATAG>", "<NOTATAG>"},
        {ExportCsv, 1, "<&CONTINUATION=3>", "<&CONTINUATION=3>"},
        {ExportSpss, 4, "say \"hi\"", "say \"\"hi\"\""},
        {ExportSss, 2, "{\"x\"}", "{{}{\"}x{\"}}"},
        {ExportSss, 4, "a&b<c>'d\"", "a&amp;b&lt;c&gt;&apos;d&quot;"},
        {ExportSss, 4, "`<", "&lt;"},
        // Control characters go; the file's writer refers to code points.
        {ExportSss, 4, "caf\xe9\x01", "caf\xe9"},
        {ExportTsxe, 1, "x<JL>y", "x<left_justify/>y"},
        {ExportTsxe, 1, "<ML =5>", "<left_indent>=5</left_indent>"},
        {ExportTsxe, 1, "<MR a&b>", "<right_indent>a&amp;b</right_indent>"},
        {ExportTsxe, 1, "<&L*>", "<print_ch>*</print_ch>"},
        {ExportTsxe, 1, "<&TID>", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Text(c.type, c.version, c.in), c.out) << c.in << " type " << c.type;
}

TEST_F(ExportNamesTest, LabelItemsWithTheirControlBlocks) {
    // Item 1: a block with <D 3> and <H 2.5> before a title and a response;
    // item 2's block follows the text and belongs to item 2.
    std::string bytes = "%H";
    // Seven words follow: "<D" and its number, "<H", and the double as four words.
    bytes += "<>" + Word(7) + "<D" + Word(3) + "<H";
    const double high = 2.5;
    bytes += std::string(reinterpret_cast<const char*>(&high), 8);
    bytes += TextRecord('2', " Yes ");
    bytes += "<>" + Word(1) + "<A";
    bytes += TextRecord('2', " ");
    bytes += "%E%C" + Word(0);
    bytes += TextRecord('3', "No");
    bytes += "%E" + Word(0);
    Labels(bytes);

    char text[2048];
    // The return value is the kind digit of the text that was read, and 0 means the item has no
    // more. The argument 1 marks the first read of an item, 0 a later one.
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q1", 1, text, sizeof text), 2);
    EXPECT_STREQ(text, "Yes");
    // The number is stored plus one, 3 as 4, so that 0 can mean the setting was not given. "<H"
    // only stores a 1 here and keeps its value in highValue.
    EXPECT_EQ(job.formatCodes['D' - 'A'], 4);
    EXPECT_EQ(job.formatCodes['H' - 'A'], 1);
    EXPECT_EQ(job.highValue, 2.5);
    // The "<A" block stands after this text, so it must not be read until the next call.
    EXPECT_EQ(job.formatCodes['A' - 'A'], 0);

    // The reader adds to the settings it finds, so they are cleared between texts; after that
    // highValue is -DBL_MAX, which stands for none.
    ClearLabelFormat(&job);
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q1", 0, text, sizeof text), 2);
    EXPECT_STREQ(text, " "); // one blank stays one blank
    EXPECT_EQ(job.formatCodes['A' - 'A'], 1);
    EXPECT_EQ(job.highValue, -DBL_MAX);
    // "%E" "%C" continues the item; "%E" with another word ends it.
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q1", 0, text, sizeof text), 3);
    EXPECT_STREQ(text, "No");
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q1", 0, text, sizeof text), 0);
}

TEST_F(ExportNamesTest, DamagedLabelsEndTheItemWithTheirMessage) {
    char text[256];
    // The first read of an item needs "%H"; without it there is no text at all.
    Labels("XX");
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q7", 1, text, sizeof text), 0);
    Labels("%H" + TextRecord('2', "cut") + "??");
    // The text before the damage is still returned; only the next read meets the unknown word and
    // ends the item.
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q7", 1, text, sizeof text), 2);
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q7", 0, text, sizeof text), 0);
    // The length says 40 but five bytes follow, so the file ends inside the text and no part of it
    // is returned.
    Labels("%H2*" + Word(40) + "short");
    EXPECT_EQ(ReadNextLabelText(nullptr, &job, "Q7", 1, text, sizeof text), 0);
    std::string log;
    for (const std::string& line : PrintedLines())
        log += line + "\n";
    EXPECT_NE(log.find("M00757"), std::string::npos) << log;
    EXPECT_NE(log.find("M00141"), std::string::npos) << log;
}

// The label text one character at a time, as the writers once built it:
// every faster path of ExportLabelText must give these bytes.
std::string LabelTextByCharacter(ExportJob* job, const std::string& text, int size) {
    std::string out;
    // One place is kept for the terminator, so size 1 leaves room for nothing.
    const size_t room = static_cast<size_t>(size) - 1;
    const auto put = [&](const char* piece, size_t n) {
        // Cuts a piece where the room ends, even inside an escape: with room 6 and 4 bytes used,
        // only two bytes of "&amp;" are added. The inner min keeps the unsigned difference from
        // going below zero.
        out.append(piece, std::min(n, room - std::min(room, out.size())));
    };
    const auto escaped = [&](char c) {
        // Must start as an empty string, because AppendEscapedChar adds to what is there.
        char piece[16] = "";
        AppendEscapedChar(nullptr, job, c, piece, sizeof piece);
        put(piece, std::strlen(piece));
    };
    const bool doubleByte = TheEngine()->unicodeText == 0;
    const int length = static_cast<int>(text.size());
    // 1 means a backquote was read and the next character is literal; 2 means a lead byte was read
    // and the next byte belongs to it.
    int pending = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[static_cast<size_t>(i)];
        if (pending == 1) {
            pending = 0;
            escaped(c);
        } else if (pending == 2) {
            pending = 0;
            // The second byte of a pair is copied unescaped, since its value can equal that of a
            // mark such as the backquote or the underscore.
            put(&c, 1);
        } else if (doubleByte && IsDBCSLeadByte(static_cast<BYTE>(c))) {
            put(&c, 1);
            pending = 2;
        } else if (c == '`') {
            pending = 1;
        } else if (c == '_') {
        } else if (c == '<' && i + 1 < length && text[static_cast<size_t>(i) + 1] == '<') {
            escaped('<');
            ++i;
        } else if (c == '<' && [&] {
                       char tag[512];
                       // The result is the number of characters the tag takes up. For "<JL>" that
                       // is 4, so i moves on by 3 and the loop adds the last one. Without a match
                       // the < falls through and is escaped like other text.
                       const int used = ConvertTextTag(nullptr, job, "Q1", text.data() + i,
                                                       length - i, tag, sizeof tag);
                       if (used > 0) {
                           put(tag, std::strlen(tag));
                           i += used - 1;
                       }
                       return used > 0;
                   }()) {
        } else if (c == '\'' && i + 1 < length && text[static_cast<size_t>(i) + 1] == '\'') {
            escaped('\'');
            ++i;
        } else {
            escaped(c);
        }
    }
    return out;
}

TEST_F(ExportNamesTest, LabelTextsMatchTheCharacterByCharacterForm) {
    const char* const texts[] = {
        "Brand & shop <care> \"quoted\" {braced} it's",
        "Plain words of a label that runs on for a while without any mark in it",
        "a``b `< `& under_score ''doubled'' <<left",
        "<JL>left <ML 3>indent <&L*>star <TSXE> <unclosed",
        "ctrl\x01\x02\ttab\r\nline\x7f end",
        "Caf\xe9 \x80uro \xff",              // ANSI
        "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // UTF-8
        "",
        "x",
    };
    const int forms[][2] = {{ExportSpss, 4}, {ExportSas, 2}, {ExportQuantum, 1},
                            {ExportTavir, 1}, {ExportSss, 1},  {ExportSss, 2},
                            {ExportSss, 3},  {ExportSss, 5},   {ExportTsxe, 1}};
    // The same bytes are run both as text of the ANSI code page, where lead bytes count, and as
    // Unicode text, where they do not.
    for (const int unicode : {0, 1}) {
        vq->unicodeText = unicode;
        for (const auto& form : forms) {
            job.exportType = form[0];
            job.exportVersion = form[1];
            for (const char* text : texts) {
                // The first size holds every text whole, 24 and 7 cut many of them, some within an
                // escape or a tag's output, and 1 must give an empty string.
                for (const int size : {4096, 24, 7, 1}) {
                    SCOPED_TRACE(std::string(text) + " form " + std::to_string(form[0]) + "," +
                                 std::to_string(form[1]) + " room " + std::to_string(size));
                    std::vector<char> out(static_cast<size_t>(size), '\0');
                    ExportLabelText(nullptr, &job, "Q1", text, static_cast<int>(std::strlen(text)),
                                    out.data(), size);
                    EXPECT_EQ(std::string(out.data()), LabelTextByCharacter(&job, text, size));
                }
            }
        }
    }
    vq->unicodeText = 0;
}
} // namespace
