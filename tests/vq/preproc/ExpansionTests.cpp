// Snippets of script and their exact expansions in a pre-process-only run:
// every directive and substitution item, escapes, includes and the line
// cuts.  Output lines are shown joined by "|".
#include <cstring>
#include <string>

#include "vq/preproc/PPFixture.h"
#include "core/GlobalRecord.h"
#include "vq/preproc/Preprocessor.h"

namespace {
// Run puts script through a whole pre-process-only run, and Lines joins the output for the
// comparison with expected. A bar in expected can also come from the script itself, as in
// [i]|[00i].
struct Snippet {
    const char* script;
    const char* expected;
};

// Both table tests go through all the rows, so a row has to give the same text in ANSI and in
// UTF-8. Names don't carry over between rows: one row sets n to 4, and a later one relies on n
// being unset. Without precedence 2+3*4 is (2+3)*4 = 20. Division drops the fraction towards zero,
// so -7/2 is -3, and 2147483647+1 wraps to -2147483648. Letters have no zero digit: 26 is z, 27 is
// aa, 702 = 26 + 26*26 is zz and 703 is aaa.
const Snippet Snippets[] = {
    // Lines and directives that give nothing.
    {"a[*SET i=1]b\n", "ab"},
    {"[*SET i=1]\n\nx[i]\n", "x1"},
    {"[*set I=5][i]\n", "5"},
    {"[*SET a = 1 + 2][a]\n", "3"},
    {"[]x\n", "x"},
    {"last line without end", "last line without end"},
    // Arithmetic, left to right.
    {"[*SET v=2+3*4][v],[*SET v=8/2/2][v],[*SET v=(1+2)*3][v],[*SET v=2*(3+4)][v]\n", "20,2,9,14"},
    {"[*SET v=2*-3][@v],[*SET v=-(2+3)][@v],[*SET v=10/3][v],[*SET v=-7/2][@v]\n", "-6,-5,3,-3"},
    {"[*SET v=0/0][v],[*SET v=2147483647+1][@v],[*SET v=-2147483647-1][*SET v=v/-1][@v]\n",
     "0,-2147483648,-2147483648"},
    {"[*SET v=((((((((((1))))))))))][v]\n", "1"},
    {"[*SET i=5][*SET v=[i]+1][v]\n", "6"},
    // Substitution items.
    {"[*SET i=7][i]|[00i]|[i+1,i]|[~i]|[&i+20]\n", "7|007|87|g|AA"},
    {"[~1],[~26],[~27],[~52],[~53],[~702],[~703]\n", "a,z,aa,az,ba,zz,aaa"},
    {"[-0],[(0)],[007]\n", "0,0,007"},
    {"[*SET t='abc'][@&t][@~t][@t]\n", "ABCabcabc"},
    {"[*SET t=' x y '][t]!\n", " x y !"},
    {"[*SET n=4][+n][n]\n", "55"},
    {"[*SET s=' 12 '][@s]|[s][*SET v=s+1][v]\n", " 12 |1213"},
    {"[*SET s='5.00'][@s]/[s]\n", "5.00/5"},
    // Loops.
    {"[*DO i=1:3]x[i][*END i]\n", "x1x2x3"},
    {"[*DO i=3:1:-1][i][*END i]\n", "321"},
    {"[*DO i=1:1]one[*END i]\n", "one"},
    {"[*DO i=1:7:3][i][*END i]\n", "147"},
    {"[*FOR k=5:2:9][k],[*END k]\n", "5,2,9,"},
    {"[*DO i=1:2]\nline [i]\n[*END i]\n", "line 1|line 2"},
    {"[*DO i=1:2][*DO j=1:2][i][j] [*END j][*END i]\n", "11 12 21 22 "},
    {"[*DO i=1:3][i][*SLE]-[*END i]\n", "1-2-3"},
    {"[*FOR k=4:5][k][*SLE]-[*END k]\n", "4-5"},
    {"[*DO i=1:3][i][*SKIP 1 ON i .NE. 2][*LAST i][*1][*END i]\n", "12"},
    {"[*DO i=2147483646:2147483647][@i],[*END i]\n", "2147483646,2147483647,"},
    {"[*DO i=1:2][*PUSH i][*SET i=9][i][*POP][*END i]\n", "99"},
    // Skips and conditions.
    {"[*SKIP 5][*DO i=1:2]y[*END i][*5]z\n", "z"},
    {"[*SKIP 5 ON 1 .GT. 2]a[*5]b\n", "ab"},
    {"[*BLOCK 5 ON 1 .GT. 2]a[*5]b\n", "b"},
    {"[*BLOCK 5]a[*5]b\n", "ab"},
    {"[*SKIP 5 STRING 'abc' .EQ. ABC]a[*5]b\n", "b"},
    {"[*SKIP 5 STRING 'abc' .LT. abd]a[*5]b\n", "b"},
    {"[*SKIP 5 NULL q]a[*5]b\n", "b"},
    {"[*SET q=1][*SKIP 5 NULL q]a[*5]b\n", "ab"},
    {"[*SKIP 2]\nskipped\n[*2]kept\n", "kept"},
    {"[*SKIP 3][*3][*4]x\n", "x"},
    // Names kept and restored.
    {"[*SET i=1][*PUSH][*SET i=5][*POP][i]\n", "1"},
    {"[*SKIP 1 NULL n][*1][*PUSH][*SET n=5][*POP][*SKIP 1 NULL n]set[*1]\n", ""},
    {"[*SET a=1,b=2][a][b]\n", "12"},
    // Joined lines.
    {"a[*HOLD]\nb\n", "ab"},
    {"a[*NOHOLD]\nb\n", "ab"},
    // Data sets.
    {"[*DATA d=a,b,c][d.2][d.#]\n", "b3"},
    {"[*DATA d(;)=a,b;c][d.1]|[d.2]\n", "a,b|c"},
    {"[*DATA d=a ,b]<[d.1]>\n", "<a >"},
    {"[*DATA d=x[y]z,w][d.1]\n", "x[y]z"},
    {"[*SET y='Q'][*DATA d(M=P)=x[y]z,w][d.1]\n", "xQz"},
    {"[*DATA d(L=3)=p][d.#]<[d.2]>[*DATA d(B=2)=q][d.2][d.1]\n", "3<>qp"},
    {"[*DATA 2=u,v][*SET i=2][i.1][i.2][2.#]\n", "uv2"},
    {"[*DATA 1=x,y][*SET i=7][1.2][1.#][i-6.1]\n", "y2x"},
    {"[*DSEP=;][*DATA d=a,b;c][d.1]\n", "a,b"},
    {"[*DATA d=a,\nb][d.2]\n", "b"},
    {"[*DATA d=p,q][*SET t=d.2][t]\n", "q"},
    {"[*DATA d=a,b][*DATA d=c][d.#][d.1]\n", "1c"},
    // Definitions made in substituted text outlive it.
    {"[*DATA s(M=P)=[*DATA d=p,q]][s.1][d.2]\n", "q"},
    {"[*DATA s(M=P)=[*SBDEF T]tt[*SBEND T]][s.1][*SBCALL T][*SBCALL T]\n", "tttt"},
    // Subroutines.
    {"[*SBDEF S]body[*SBEND S][*SBCALL S][*SBCALL S]\n", "bodybody"},
    {"[*SET A='x',B='y'][*SBDEF S=P][P][*sbend s][*SBCALL S=A][*SBCALL S=B]\n", "xy"},
    {"[*SET A=3][*SBDEF T=Q]<[Q]>[*SBEND T][*SBDEF S=P][*SBCALL T=P][*SBEND S][*SBCALL S=A]\n",
     "<3>"},
    // Escapes.
    {"a`[b`]\n", "a`[b`]"},
    // Switches and dump labels leave the text alone.
    {"[*NOPPINCSV][*PPINCSV][*NOPPINDB][*PPINDB][*PPINFO][*NOPPINFO]x[*5D]y\n", "xy"},
};

class ExpansionTest : public PPTest {};
} // namespace

TEST_F(ExpansionTest, SnippetsExpandExactly) {
    for (const Snippet& s : Snippets) {
        const PPRun run = Run(s.script);
        // The error is the first number found in the run log, so the log is printed with a failure
        // to show the boxes behind it.
        EXPECT_EQ(run.error, 0) << s.script << "\n" << run.log;
        EXPECT_EQ(Lines(run.output), s.expected) << s.script;
    }
}

// The expected texts stay those of the ANSI run because Run takes the mark off the output before
// the comparison. If the script's own mark were also copied as text, three extra bytes would stand
// before the first line.
TEST_F(ExpansionTest, UnicodeScriptsGiveTheSameExpansions) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    for (const Snippet& s : Snippets) {
        const PPRun run = Run(std::string("\xEF\xBB\xBF") + s.script);
        EXPECT_EQ(run.mark, "\xEF\xBB\xBF") << s.script;
        EXPECT_EQ(Lines(run.output), s.expected) << s.script;
    }
}

// The second argument of Run goes into ppOnly. With 2 the backquote before a bracket is dropped,
// while the table above, run with 1, keeps it.
TEST_F(ExpansionTest, StripDropsBackquotesAndTheControlSection) {
    EXPECT_EQ(Lines(Run("a`[b\n", 2).output), "a[b");
    // The line that ends the control section isn't written, but its directives still run: n is set
    // to 2 there and shows in the body line.
    EXPECT_EQ(Lines(Run("C X\n[*SET n=2]finish control now\nbody [n]\n", 2).output), "body 2");
    EXPECT_EQ(Lines(Run("FINISHCONTROL\nbody\n", 2).output), "body");
    // Without the line every line is written, and each directive ran once.
    EXPECT_EQ(Lines(Run("[*SET n=1]a[n]\n[*SET n=n+1]b[n]\n", 2).output), "a1|b2");
    EXPECT_EQ(Lines(Run("[*SET n=1]a[n]\n", 1).output), "a1");
}

TEST_F(ExpansionTest, IncludesReadFilesInTheMiddleOfTheLine) {
    // The text and script files share the name part but hold different letters, so the output
    // tells which one was read. The k set here must still be known to the script that includes it.
    Write("part.stp", "P[*SET k=4]\n");
    Write("part.txt", "T\n");
    Write("inner.stp", "I[*INCLUDE part]\n");
    // The included line continues the line begun with x, and its own line end closes that line.
    // The rest of the including line, y, therefore starts a new one.
    EXPECT_EQ(Lines(Run("x[*INCLUDE part]y\n").output), "xP|y");
    EXPECT_EQ(Lines(Run("x[*INSERT part.txt]y\n").output), "xT|y");
    // The include inside inner.stp gives IP. What is left of inner's line after the directive is
    // empty and gives no line of its own, so [k] follows directly with the 4 set two levels down.
    EXPECT_EQ(Lines(Run("[*IN inner][k]\n").output), "IP|4");
    Write("empty.stp", "");
    const PPRun empty = Run("a[*INCLUDE empty]b\n");
    // An empty include is reported, yet the run goes on and the text on both sides of the
    // directive is joined.
    EXPECT_EQ(empty.error, 117);
    EXPECT_EQ(Lines(empty.output), "ab");
}

TEST_F(ExpansionTest, IncludeFoundOnlyInTheRuzaroFolder) {
    ScratchFolder other;
    // The file goes into the second folder and not through Write, which would put it beside the
    // script, where the variable wouldn't be needed to find it.
    FileWriteBytes(other.File("far.stp"), "far\n");
    SetEnvironmentVariableA("RUZARO", other.Path().c_str());
    const PPRun run = Run("[*INCLUDE far]\n");
    // A null value deletes the variable, so that later tests in the same process don't search this
    // folder.
    SetEnvironmentVariableA("RUZARO", nullptr);
    EXPECT_EQ(Lines(run.output), "far") << run.log;
}

TEST_F(ExpansionTest, SelfIncludeIsReadThreeTimesThenRefused) {
    // The script includes itself, because Run names it s.stp by default. The main reading gives
    // the first x and two includes give the others; the third include is the one refused with 305.
    const PPRun run = Run("x\n[*INCLUDE s]\n");
    EXPECT_EQ(run.error, 305);
    EXPECT_EQ(Lines(run.output), "x|x|x");
}

TEST_F(ExpansionTest, LinesCountsLineEnds) {
    Write("three.txt", "a\r\nb\r\nc\r\n");
    // This file has three lines of text but only two line ends, so the count is 2: an unfinished
    // last line isn't counted.
    Write("two.txt", "a\r\nb\r\nc");
    Write("utf.txt", "\xEF\xBB\xBF\xC3\xA9\r\nb\r\n");
    EXPECT_EQ(Lines(Run("[*LINES n=three.txt][n]\n").output), "3");
    EXPECT_EQ(Lines(Run("[*LINES n=two.txt][n]\n").output), "2");
    EXPECT_EQ(Lines(Run("[*LINES n=utf.txt][n]\n").output), "2");
    // A file that can't be found raises no error but takes away the value n had. The NULL test
    // then holds, and the word "set" is skipped.
    const PPRun missing = Run("[*SET n=1][*LINES n=none.txt][*SKIP 1 NULL n]set[*1]\n");
    EXPECT_EQ(missing.errors, 0);
    EXPECT_EQ(Lines(missing.output), "");
}

TEST_F(ExpansionTest, LongLinesAreCut) {
    const std::string letters(3000, 'a');
    // A line is cut after 2996 characters, so 3000 letters leave four for the next line.
    EXPECT_EQ(Lines(Run(letters + "\n").output), std::string(2996, 'a') + "|aaaa");
    // A command result that would reach the cut starts the next line.
    const std::string head(2990, 'b');
    // The head and the value come to 2990 + 10 = 3000, beyond 2996. The value isn't split: it
    // moves whole to the next line, and the tail follows it there.
    EXPECT_EQ(Lines(Run(head + "[*SET t='abcdefghij'][t]tail\n").output), head + "|abcdefghijtail");
}

TEST_F(ExpansionTest, UnicodeLinesAreCutAfterAWholeCharacter) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    // With 2995 letters in front, the cut at 2996 bytes falls after the first byte of the next
    // character. The line may grow past the cut to finish it, to 2997 bytes with the two-byte
    // character and 2998 with the three-byte one.
    const std::string head(2995, 'a');
    const std::string e = "\xC3\xA9";
    const PPRun run = Run(head + e + "z\n");
    EXPECT_EQ(Lines(run.output), head + e + "|z");
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(Lines(Run(head + euro + "z\n").output), head + euro + "|z");
}

TEST_F(ExpansionTest, Utf16OutputUnderWideTextForm) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf16;
    const PPRun run = Run("\xC3\xA9[*SET i=2][i]\n");
    EXPECT_EQ(run.mark, "\xFF\xFE");
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The literal is split after the first zero because \0 followed by 2 would be read as one
    // octal escape. Lines is of no use here, as a zero byte stands between CR and LF.
    EXPECT_EQ(run.output, std::string("\xE9\0"
                                      "2\0\r\0\n\0",
                                      8));
}

TEST_F(ExpansionTest, StpnScriptsAreCopiedAsTheyStand) {
    // Run fills only the engine's own path fields, so the global path, whose extension turns
    // commands off, is set here. The capitals check that case doesn't matter.
    std::strcpy(TheGlobal->ScriptPath, scratch.File("raw.STPN").c_str());
    EXPECT_EQ(Lines(Run("[*SET i=1]x[i]\n", 1, "raw.STPN").output), "[*SET i=1]x[i]");
}

TEST_F(ExpansionTest, LastLineWithoutEndAndRunLogLines) {
    const PPRun run = Run("a\nb");
    // The raw bytes are compared because Lines leaves out the last line end, which is what this
    // checks: b gets one although the script has none.
    EXPECT_EQ(run.output, "a\r\nb\r\n");
    EXPECT_TRUE(Contains(run.log, "Pre-process only startup")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Pre-process finished")) << run.log;
    // Run can't be used here, since it would first write the script that has to be missing.
    const PPRun missing = [&] {
        std::strcpy(vq->scriptPathAtStart, scratch.File("none.stp").c_str());
        PPRun r;
        r.status = PPRunOnly();
        return r;
    }();
    EXPECT_NE(missing.status, 0);
}

TEST_F(ExpansionTest, FunctionsOfTheRunAndOfTheCompilerDirectories) {
    // The fields go from seconds up to the year, with months counted from 0 and years from 1900,
    // so 0 and 126 must come out as 1 and 2026.
    const int january[9] = {5, 4, 3, 2, 0, 126, 0, 0, 0}; // 2 January 2026, 03:04:05
    std::memcpy(vq->runStart, january, sizeof january);
    EXPECT_EQ(Lines(Run("[*SET y=%STARTYEAR,m=%STARTMONTH,d=%STARTDAY,h=%STARTHOUR,"
                        "n=%STARTMINUTE,s=%STARTSECOND][y]-[m]-[d] [h]:[n]:[s]\n")
                        .output),
              "2026-1-2 3:4:5");
    EXPECT_EQ(Lines(Run("[*SET f=%startsetupfile][f]\n").output), "s.stp");
    EXPECT_EQ(Lines(Run("[*SET f=%STARTSETUPPATH][f]\n").output), scratch.Path());

    static const PPCompilerDirectory directory = {
        [](const char* name, int* items) {
            *items = 7;
            // The count is filled in for unknown names too, so error 329 below can only come from
            // this nonzero result.
            return lstrcmpiA(name, "Q1") == 0 ? 0 : 1;
        },
        [](const char* field, int columns, int* count) {
            *count = columns ? 3 : 12;
            // The field name arrives padded with blanks to eight characters, so T1 is compared
            // together with six blanks. The columns flag picks the answer: 3 for %COLS, 12 for
            // %ROWS.
            return std::strncmp(field, "T1      ", 8) == 0 ? 0 : 1;
        },
    };
    PPSetCompilerDirectory(&directory);
    const PPRun found = Run("[*SET a=%ITEMS($Q1),b=%ROWS(#T1),c=%COLS(#T1)][a],[b],[c]\n");
    const PPRun missing = Run("[*SET a=%ITEMS($Q2)]\n");
    // The directory is taken away before the checks, so that no later run asks it.
    PPSetCompilerDirectory(nullptr);
    EXPECT_EQ(Lines(found.output), "7,12,3");
    EXPECT_EQ(missing.error, 329);
    EXPECT_TRUE(Contains(missing.log, ">>Q2\r\n")) << missing.log;
}
