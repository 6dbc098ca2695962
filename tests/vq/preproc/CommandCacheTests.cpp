// Commands replayed in later loop rounds and subroutine calls give exactly
// what reading them in full gives: each script runs with the replay on and
// off, and the output bytes, the run log (with its error report and trail
// of recent characters), the errors shown and the status must agree.
#include <string>

#include "vq/preproc/PPFixture.h"
#include "vq/preproc/Preprocessor.h"

namespace {
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string Scripts[] = {
    // Nested counted and listed loops, blanks and small letters in commands.
    "[*DO i=1:3][*FOR k=5:2:9][i]-[k] [*END k]\n[*END i]\n",
    "[*DO i = 1 : 4 ][*do j=1:i][ i ][j],[*end j][*E N D i]\n",
    "[*DO i=3:1:-1][*FOR k=1:2][*SET v=i*10+k][v] [*END k][*END i]\n",
    // Listed loops of numbers: long lists, wrapping values, an index taken
    // by an open loop in a later call, loops nested by recursion.
    "[*DO i=1:3][*FOR k=1:2:3:4:5:6:7:8:9][k][*END k][*FOR k=4294967295:2147483648][k],[*END k]"
    "[*END i]\n",
    "[*SBDEF S][*FOR k=1:2][k][*END k][*SBEND S][*DO i=1:3][*SBCALL S][*END i][*DO k=1:1]"
    "[*SBCALL S][*END k]\n",
    "[*SBDEF S][*FOR k=1][*SBCALL S][*END k][*SBEND S][*SBCALL S]\n",
    // Arithmetic of every operator, wrapping, division by zero of zero.
    "[*SET a=0][*DO i=1:5][*SET a=a*3+i-1/1][a],[*SET b=0/0][b][*END i]\n",
    "[*SET m=2147483647][*DO i=1:3][*SET m=m+1][@m] [*SET d=m/1][@d]|[*END i]\n",
    "[*DO i=1:3][*SET n=0-i][@n][n];[*END i]\n",
    // Data set items and names joined from pieces.
    "[*DATA c=red,green,blue][*DO i=1:3][c.[i]][c.#] [*SET v[i]=i*i][v[i]] [*END i]\n",
    "[*DO i=1:3][*SET x[i]=i][*END i][*DO i=1:3][x1][x2][x3]|[*END i]\n",
    // Items and joined names chosen by an index that runs out of range,
    // turns negative or into a text, names that are not there yet or are
    // texts, items read through the preprocessor, a data set that stops
    // being one, an index of many digits and a joined name of 31 letters.
    "[*DATA c=red,green][*DO i=1:3][c.[i]],[*END i]\n",
    "[*DATA c=red,green][*DO i=1:3][*SET j=2-i][c.[j]],[*END i]\n",
    "[*DATA c=a,b][*SET j=1][*DO i=1:3][c.[j]][*SET j='2'][*END i]\n",
    "[*DO i=1:3][*SET v[i]=i][*SET t[i]='x[i]'][v[i]][t[i]][*SET u1=i][u[i]]|[*END i]\n",
    "[*SET v1=1,v2=-2][*DO i=1:3][v[i]],[*END i]\n",
    "[*SET k=1][*DATA(M=P)d=[k]a,b][*DATA e=x,y][*DO i=1:2][d.[i]][e.[i]][*SET k=9][*END i]\n",
    "[*DATA c=a,b][*DO i=1:2][c.[i]][*SET c=1][*END i]\n",
    "[*SET v1000000=7][*DO i=999999:1000001][v[i]],[*END i]\n",
    "[*SET abcdefghijabcdefghijabcdefghi1=5][*DO i=1:2][abcdefghijabcdefghijabcdefghi[i]],"
    "[*END i]\n",
    "[*DATA c=red,green,blue,grey][*SBDEF S=P][c.[P]] [v[P]][*SBEND S][*DO i=1:4][*SET v[i]=i*7]"
    "[*SBCALL S=i][*END i]\n",
    "[*DATA c=a,b,c,d,e,f,g,h,i,j][*DO i=1:3000][*SET v[i]=i][*SET k=i/301+1][c.[k]][v[i]]"
    "[*END i][*SET q=1/0]\n",
    "[*PPINFO][*DATA c=a,b,c][*DO i=1:3][*SET v[i]=i][c.[i]][v[i]][*END i][c.[v1]][*SET q=1/0]\n",
    // Subroutines: parameters linked anew on every call, nested calls, a
    // call whose argument changes kind between rounds.
    "[*SET A=1,B=2][*SBDEF S=P,Q]<[P][Q]>[*SBEND S][*DO i=1:3][*SBCALL S=A,B][*SBCALL S = B , "
    "A][*SET A=A+1][*END i]\n",
    "[*SBDEF T=Q][Q].[*SBEND T][*SBDEF S=P][*SBCALL T=P][*SBEND S][*DO i=1:3][*SET w=i*4]"
    "[*SBCALL S=w][*END i]\n",
    "[*SBDEF S]x[*SBEND S][*DO i=1:3][*SBCALL S][*SBCALL s][*END i]\n",
    // Names set later in the body, texts, empty and unset names.
    "[*SET late=0][*DO i=1:3][late][*SET late=i][*SET new=i][new][*SET t='ab'][t][*END i]\n",
    "[*DO i=1:3][late][*SET late=i][*END i]\n",
    "[*DO i=1:3][*SET t=''][t]|[*SET t='x[i]'][t]|[*END i]\n",
    // *LAST, *SLE, skips and *PUSH inside loops.
    "[*DO i=1:5][i][*SKIP 1 ON i .LT. 3][*LAST i][*1][*SLE],[*END i]\n",
    "[*DO i=1:3][*PUSH i][*SET i=7][i][*POP][i][*END i]\n",
    // Escapes and quoted texts around commands.
    "[*DO i=1:3]a`[i`][i][*SET q=' [i] '][q][*END i]\n",
    // Lines cut at 2,996 characters and long lines built by rounds.
    "[*DO i=1:700][i]a[*END i]\n",
    "[*DO i=1:3]" + Repeat("x", 2990) + "[i][i][i][*END i]\n",
    "[*SET w=123456][*DO i=1:3000][w][*END i]\n",
    // Long stretches, so the message countdown ends inside commands.
    "[*DO i=1:3000][*SET a=i*2+1][*SET bb=a-i][*END i][a][bb]\n",
    // Faults in later rounds: the report and trail must be the same.
    "[*DO i=1:3][*SET x=3-i,y = 6/x][*END i]\n",
    "[*DO i=1:4][*SET x=3-i][*SET y=6/x][y][*END i]\n",
    // A fault after the trail of recent characters has gone round many
    // times, wrapping inside replayed commands (the report shows the whole
    // trail under *PPINFO).
    "[*PPINFO][*DO i=1:300][*SET x=299-i][*SET yy = 6/x][*END i]\n",
    "[*PPINFO][*DO i=1:301][*SET abc=i][abc][*END i][*SET q=1/0][*SET q=5/0]\n",
    "[*PPINFO][*DO i=1:47][*SET abc=i][abc][*END i][*SET q=5/0]\n",
    "[*PPINFO][*DO i=1:53][*SET abc=i][abc][*END i][*SET q=5/0]\n",
    "[*DO i=1:3][*SET v=u][*SET u=i][*END i]\n",
    "[*DO i=1:3][*SET i=2][*END i]\n",
    "[*DO i=1:3][*DO j=1:2][*END i][*END j]\n",
    "[*DATA d=a][*DO i=1:3][*SET d=1][*END i]\n",
    "[*SBDEF S=P][P][*SBEND S][*DO i=1:3][*SBCALL S=i][*SET z=i][*SBCALL S=i,z][*END i]\n",
    "[*DO i=1:3][*SET n=2-i][n].[*END i]\n",
    "[*DO i=1:3][*DATA d=a,b][*SET x=d][*END i]\n",
};

class CommandCacheTest : public PPTest {
  protected:
    void TearDown() override {
        PPUseCommandCache(true);
        PPTest::TearDown();
    }
    PPRun RunWith(bool cache, const std::string& script) {
        PPUseCommandCache(cache);
        return Run(script);
    }
    void ExpectSame(const std::string& script) {
        const PPRun full = RunWith(false, script);
        const PPRun replayed = RunWith(true, script);
        EXPECT_EQ(replayed.output, full.output) << script;
        EXPECT_EQ(replayed.log, full.log) << script;
        EXPECT_EQ(replayed.error, full.error) << script;
        EXPECT_EQ(replayed.errors, full.errors) << script;
        EXPECT_EQ(replayed.status, full.status) << script;
    }
};
} // namespace

TEST_F(CommandCacheTest, ReplayedRoundsGiveTheSameBytes) {
    for (const std::string& script : Scripts)
        ExpectSame(script);
}

TEST_F(CommandCacheTest, ReplayedRoundsGiveTheSameBytesInUnicodeRuns) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    for (const std::string& script : Scripts)
        ExpectSame("\xEF\xBB\xBF" + script);
}

// The scripts above must reach the paths they are meant for: a few
// expansions stated outright.
TEST_F(CommandCacheTest, ReplayedRoundsExpandAsWritten) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"[*DO i=1:3][*FOR k=5:2:9][i]-[k] [*END k]\n[*END i]\n",
         "1-5 1-2 1-9 |2-5 2-2 2-9 |3-5 3-2 3-9 "},
        {"[*SET A=1,B=2][*SBDEF S=P,Q]<[P][Q]>[*SBEND S][*DO i=1:3][*SBCALL S=A,B]"
         "[*SBCALL S = B , A][*SET A=A+1][*END i]\n",
         "<12><21><22><22><32><23>"},
        {"[*SET late=0][*DO i=1:3][late][*SET late=i][*SET new=i][new][*SET t='ab'][t][*END i]\n",
         "01ab12ab23ab"},
        {"[*DATA c=red,green,blue][*DO i=1:3][c.[i]][c.#] [*SET v[i]=i*i][v[i]] [*END i]\n",
         "red3 1 green3 4 blue3 9 "},
        {"[*DATA c=red,green,blue,grey][*SBDEF S=P][c.[P]] [v[P]][*SBEND S][*DO i=1:4]"
         "[*SET v[i]=i*7][*SBCALL S=i][*END i]\n",
         "red 7green 14blue 21grey 28"},
    };
    for (const Case& c : cases) {
        const PPRun run = Run(c.script);
        EXPECT_EQ(Lines(run.output), c.expected) << c.script << "\n" << run.log;
    }
}
