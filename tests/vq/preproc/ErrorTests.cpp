// Faulty scripts: each stops with one numbered error and its report, and
// the lines before it are still written.
#include <string>

#include "vq/preproc/PPFixture.h"
#include "vq/preproc/Preprocessor.h"

namespace {
struct Faulty {
    const char* script;
    int error;
};

// Some rows need a valid part before the fault: [*DATA d=a,b][d.3] makes two items and then asks
// for a third, which gives 312. The block S that calls itself, [*SBDEF S][*SBCALL S][*SBEND
// S][*SBCALL S], has no way out, so it ends at a limit with 121.
const Faulty FaultyScripts[] = {
    {"[*SET i=1", 311},
    {"a]b", 304},
    {"[*ZZ]", 304},
    {"[*DBLOOP t=f;x]", 303},
    {"[*DO i=1:3]x", 306},
    {"[*PUSH]", 307},
    {"[*POP]", 307},
    {"[*SKIP 9]x\n", 309},
    {"[*SKIP x]", 308},
    {"[*SKIP 1][*DO i=1:2][*1][*END i]", 309},
    {"[*DO i=1:3:-1][*END i]", 306},
    {"[*DO i=1:1:0][*END i]", 306},
    {"[*DO i=1:3][*SET i=7][*END i]", 302},
    {"[*DO i=1:2][*PUSH][*END i]", 307},
    {"[*END i]", 306},
    {"[*DO i=1:2][*END j]", 306},
    {"[*SLE]", 306},
    {"[0]", 304},
    {"[~0]", 310},
    {"[~-1]", 310},
    {"[-1]", 310},
    {"[0000000000]", 310},
    {"[*SET v=5/0]", 302},
    {"[*SET v=(((((((((((1)))))))))))]", 121},
    {"[*SET v=(1+2]", 313},
    {"[*SET v=zz+1]", 301},
    {"[*SET v=1+zz]", 303},
    {"[+n]", 303},
    {"[@n]", 303},
    {"[nothing]", 301},
    {"[*SET aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=1]", 317},
    {"[*SET 1=1]", 316},
    {"[*SET x=%FOO]", 327},
    {"[*SET x=%ITEMS($a)]", 328},
    {"[*SET x='abc]", 315},
    {"[*LAST q]", 301},
    {"[*INCLUDE missing]", 123},
    {"[*DATA d(M=Q)=x]", 203},
    {"[*DATA e(B=2)=x]", 324},
    {"[*DATA e(L=0)=x]", 324},
    {"[*DATA d(L=3)=p][*DATA d(B=2)=q,r,s]", 323},
    {"[*DATA d(L=3)=p][*DATA d(L=2)=q]", 323},
    {"[*DATA d=a,b][d.3]", 312},
    {"[*DATA d=a,b][d.0]", 312},
    {"[*DATA d=a,b][d]", 304},
    {"[*SET i=1][*DATA i=a]", 302},
    {"[*SBCALL S]", 303},
    {"[*SBEND S]", 303},
    {"[*SBDEF S=P]x[*SBEND S][*SBCALL S]", 321},
    {"[*SET A=1,B=2][*SBDEF S=P]x[*SBEND S][*SBCALL S=A,B]", 321},
    {"[*SBDEF S][*SBCALL S][*SBEND S][*SBCALL S]", 121},
    {"[*SBDEF S]x", 311},
    {"[*SBDEF S]x[*SBEND T]", 320},
    {"[*SBDEF S]x[*SBEXIT]", 304},
    {"[*SBDEF S=P][*SBEND S][P]", 302},
    {"[*SBDEF S=P][*SBEND S][*SBDEF T=P][*SBEND T]", 302},
    {"[*SBDEF S][*SBEND S][*SBCALL S=nobody]", 301},
    {"[*ASK(M)r=q]", 301},
    {"[*SET q=1][*ASK n=q]", 302},
    {"[*ASK n=12345]", 301},
};
} // namespace

class ErrorTest : public PPTest {};

TEST_F(ErrorTest, EachFaultGivesOneNumberedErrorAndItsReport) {
    for (const Faulty& f : FaultyScripts) {
        const PPRun run = Run(std::string("before\n") + f.script);
        EXPECT_EQ(run.error, f.error) << f.script << "\n" << run.log;
        // A second error, say for a loop still open when the run stops, would make this count 2.
        EXPECT_EQ(run.errors, 1) << f.script;
        EXPECT_NE(run.status, 0) << f.script;
        EXPECT_TRUE(Contains(run.log, "The last few characters parsed by PP were {")) << f.script;
        EXPECT_TRUE(Contains(run.log, "PP values are as follows")) << f.script;
        // Eight bytes are the six letters and the CR LF the writer puts for \n.
        EXPECT_EQ(run.output.substr(0, 8), "before\r\n") << f.script;
    }
}

TEST_F(ErrorTest, LimitsArePassedWithTheirNames) {
    std::string loops;
    // None of the 21 loops is closed. The limit must stop the run while they are being opened, or
    // the missing *END would give 306 instead of 121.
    for (int i = 0; i < 21; ++i)
        loops += "[*DO a" + std::to_string(i) + "=1:1]";
    PPRun run = Run(loops);
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "VQPPMAXLOOPLEVEL"));
    std::string pushes;
    // The same holds here: a *PUSH left open at the end would give 307.
    for (int i = 0; i < 21; ++i)
        pushes += "[*PUSH]";
    run = Run(pushes);
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "VQPPMAXSTACKLEVEL"));
    std::string values = "[*FOR k=1";
    // With the 1 already in the list this makes 5,001 values.
    for (int i = 0; i < 5000; ++i)
        values += ":1";
    run = Run(values + "][*END k]");
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "VQPPMAXFORLIST"));
    run = Run("[*SET t='" + std::string(3001, 'x') + "']");
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "nLenText"));
    // Joined substitutions that pass 3,000 characters are refused, not cut.
    run = Run("[*SET t='" + std::string(2000, 'x') + "'][t,t]");
    // Either text fits alone with 2,000 characters; only the two together, 4,000, pass the limit.
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "nLenText"));
}

TEST_F(ErrorTest, TenThousandNamesAndNoMore) {
    // The loop index is a name too: 9,999 data sets fill the table.
    std::string script = "[*DO i=1:9999][*DATA [i]=x][*END i]\n";
    // The index is replaced inside the directive, so each round makes a data set with a new name,
    // 1 to 9999. With i that is 10,000 names.
    PPRun run = Run(script);
    EXPECT_EQ(run.error, 0) << run.log.substr(0, 2000);
    // One round more needs 10,001 names with i counted.
    run = Run("[*DO i=1:10000][*DATA [i]=x][*END i]\n");
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "VQPPMAXINDEXES"));
}

TEST_F(ErrorTest, ReportShowsWhereAndWhatTheNamesHold) {
    // The open bracket with no value after it is the fault, two includes deep, so the report has a
    // chain of callers to show.
    Write("inner.stp", "[*SET bad=(]\n");
    Write("mid.stp", "[*INCLUDE inner]\n");
    // One name for each form the report can print: a number, a text that reads as a number, an
    // empty text, a text with a blank, a data set, and z, which is never set and is known only
    // from the NULL test.
    const PPRun run =
        Run("[*SET n=5,t='05',e='',w='x y'][*SET u=1][*PUSH u][*DATA d=a][*SKIP 1 NULL z][*1]"
            "[*DO i=1:2][*INCLUDE mid]");
    EXPECT_EQ(run.error, 304);
    EXPECT_TRUE(Contains(run.log, ">>Error occurred at line 1, position ")) << run.log;
    EXPECT_TRUE(Contains(run.log, "inner.stp\r\n>>      Called from line 1, position ")) << run.log;
    EXPECT_TRUE(Contains(run.log, " *DO i, current time round is 1, started at line 1")) << run.log;
    EXPECT_TRUE(Contains(run.log, "   n = 5\r\n")) << run.log;
    // A text that reads as a number is shown both ways, first the value 5 and then the text "05"
    // as it was set.
    EXPECT_TRUE(Contains(run.log, "   t = 5 \"05\"\r\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "   e is empty\r\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "   w = \"x y\"\r\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "   z is NULL\r\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "   d is a data set with 1 items\r\n")) << run.log;
}

TEST_F(ErrorTest, DumpReportGoesOnReading) {
    Write("part.stp", "p[*7D]q\n");
    const PPRun run = Run("a[*INCLUDE part]b\nc\n");
    EXPECT_EQ(run.errors, 0);
    // The line end inside part.stp closes the first output line, so b starts a line of its own.
    EXPECT_EQ(Lines(run.output), "apq|b|c");
    EXPECT_TRUE(Contains(run.log, " Dump occurred at line 1, position ")) << run.log;
    EXPECT_TRUE(Contains(run.log, "PP values are as follows for dump request 7")) << run.log;
}

// Every prefix of a script that uses most directives ends with at most one
// error, and never hangs or crashes.  The prefixes are read from memory, as
// the main text of a fresh state each, and their boxes are counted.
TEST_F(ErrorTest, PrefixesOfASampleEndCleanly) {
    const std::string sample =
        "[*SET n=3,t='a b'][*DATA d(;)=x;y[n];z][*DSEP=,]\n"
        "[*DO i=1:n][*FOR k=1:2][i][k][*SLE],[*END k][*END i]\n"
        "[*SBDEF S=P]<[P]>[*SBEND S][*SBCALL S=t][*PUSH n][*SET n=n*2+1][*POP]\n"
        "[*SKIP 4 ON n .GT. 1]no[*4][*BLOCK 5 STRING 'a' .EQ. A]yes[*5][d.2][d.#][~n][&n][00n]\n";
    vq->runMode = RunModeInteractive;
    char line[PPLineRoom];
    for (size_t length = 1; length <= sample.size(); ++length) {
        // Boxes and abort flag are cleared and the state is allocated anew for every length, so
        // that what is counted below belongs to this prefix alone. PPCloseDown at the end of the
        // round pairs with the allocation.
        BoxesReset();
        vq->abortFlag = 0;
        ASSERT_EQ(PPAllocateState(), 0);
        const std::string prefix = sample.substr(0, length);
        // A prefix may already fail on being pushed; then no line is read, but the state is still
        // closed and the boxes are checked.
        if (PPPushInsert(prefix.c_str(), 1, 0) == 0) {
            int lines = 0;
            // The cap turns a prefix that would give lines without end into a failed check instead
            // of a test that never returns.
            while (PPNextLine(nullptr, line) == 0 && lines < 1000)
                ++lines;
            EXPECT_LT(lines, 1000) << prefix;
        }
        PPCloseDown();
        EXPECT_LE(BoxesShown().size(), 1u) << prefix;
        // Box and abort flag must agree: a stop without a message fails here, and so does a
        // message without a stop.
        EXPECT_EQ(BoxesShown().size(), vq->abortFlag != 0 ? 1u : 0u) << prefix;
    }
}

// Names read again in later rounds leave the same trail as the first
// reading: the report after a fault in the third round shows every
// character of the rounds before it, blanks inside commands included.
TEST_F(ErrorTest, FaultInALaterRoundShowsTheWholeTrail) {
    // x is 2, 1 and 0 in the three rounds, so 6/x gives 3, then 6, and divides by zero in the
    // third.
    const PPRun run = Run("[*DO i=1:3][*SET x=3-i,y = 6/x][*END i]");
    EXPECT_EQ(run.error, 302);
    // The *DO is read once and stands only in front. Rounds one and two each add the *SET and the
    // *END, and the third ends with the *SET that failed.
    EXPECT_TRUE(Contains(run.log, "{ --> [*DO i=1:3][*SET x=3-i,y = 6/x][*END i]"
                                  "[*SET x=3-i,y = 6/x][*END i][*SET x=3-i,y = 6/x]}"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, " *DO i, current time round is 3, started at line 1")) << run.log;
}
