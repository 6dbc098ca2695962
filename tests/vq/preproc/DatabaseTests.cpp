// Database files: connection strings, and opening and closing files
// through the SQLite ODBC driver (an empty file is an empty database).
#include <string>

#include "vq/preproc/PPFixture.h"
#include "vq/preproc/Preprocessor.h"

namespace {
std::string Connection(const char* path) {
    char out[2048];
    const int length = PPDbConnectionString(path, out, sizeof out);
    return length < 0 ? "(refused)" : std::string(out, static_cast<size_t>(length));
}

const char* const Excel = ";DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)}";

struct ConnectionCase {
    const char* path;
    std::string expected;
};
} // namespace

class DatabaseTest : public PPTest {
  protected:
    void SetUp() override {
        PPTest::SetUp();
        PPDbUseSqlite(true);
        Write("Survey.xls", "");
        Write("Panel.MDB", "");
    }
    void TearDown() override {
        PPOdbcEnvironmentFree();
        PPDbUseSqlite(false);
        PPTest::TearDown();
    }
};

TEST(DatabaseConnection, StringsFollowTheExtension) {
    PPDbUseSqlite(false);
    const ConnectionCase cases[] = {
        {"C:\\s\\Survey.xls", std::string("DBQ={C:\\s\\Survey.xls}") + Excel +
                                  ";Extended Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'"},
        {"C:\\s\\Survey data.XLSX",
         std::string("Provider=Microsoft.ACE.OLEDB.12.0;DBQ={C:\\s\\Survey data.XLSX}") + Excel +
             ";Extended Properties='Excel 12.0 Xml;HDR=Yes;IMEX=1;MAXSCANROWS=16'"},
        {"C:\\s\\b.xlsm", std::string("Provider=Microsoft.ACE.OLEDB.12.0;DBQ={C:\\s\\b.xlsm}") +
                              Excel +
                              ";Extended Properties='Excel 12.0 Xml;HDR=Yes;IMEX=1;MAXSCANROWS=16'"},
        {"C:\\s\\Panel.mdb", "DBQ={C:\\s\\Panel.mdb};DRIVER={Microsoft Access Driver (*.mdb)}"},
        {"C:\\s\\Survey.csv", std::string("DBQ={C:\\s\\Survey.csv}") + Excel +
                                  ";Extended Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'"},
        // Nothing in the path is read as another attribute.
        {"C:\\a;PWD=x}b.mdb",
         "DBQ={C:\\a;PWD=x}}b.mdb};DRIVER={Microsoft Access Driver (*.mdb)}"},
    };
    for (const ConnectionCase& c : cases)
        EXPECT_EQ(Connection(c.path), c.expected) << c.path;
}

TEST(DatabaseConnection, SqliteNamesTheHostPath) {
    PPDbUseSqlite(true);
    const std::string text = Connection("C:\\windows\\win.ini");
    PPDbUseSqlite(false);
    EXPECT_EQ(text.rfind("Driver=SQLite3;Database=/", 0), 0u) << text;
    const std::string tail = "/windows/win.ini;NoCreat=1";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(DatabaseConnection, SqliteRefusesAPathWithASemicolon) {
    PPDbUseSqlite(true);
    EXPECT_EQ(Connection("C:\\a;b\\f.xls"), "(refused)");
    PPDbUseSqlite(false);
}

TEST_F(DatabaseTest, OpenAndCloseFiles) {
    struct Case {
        const char* script;
        const char* output;
    } cases[] = {
        {"a[*DBOPEN H=Survey]b[*DBCLOSE H]c\n", "abc"},
        {"[*DBOPEN H='Survey.xls'][*DBOPEN P=Panel.MDB][*DBCLOSE H][*DBCLOSE P]x\n", "x"},
        // Closed files open again, with the same or another file.
        {"[*DBOPEN H=Survey][*DBCLOSE H][*DBOPEN H=Panel.mdb][*DBCLOSE H]y\n", "y"},
        // A file left open is closed with the run.
        {"[*DBOPEN H=Survey]z\n", "z"},
    };
    for (const Case& c : cases) {
        const PPRun run = Run(c.script);
        EXPECT_EQ(run.errors, 0) << c.script << run.log;
        EXPECT_EQ(Lines(run.output), c.output) << c.script;
    }
    EXPECT_EQ(vq->odbcEnvironmentReady, 1);
    PPOdbcEnvironmentFree();
    EXPECT_EQ(vq->odbcEnvironmentReady, 0);
    EXPECT_EQ(vq->odbcEnvironment, nullptr);
}

TEST_F(DatabaseTest, FaultyOpensAndClosesStopWithTheirErrors) {
    struct Case {
        const char* script;
        int error;
        const char* text;
    } cases[] = {
        {"[*DBOPEN H=Survey][*DBOPEN H=Survey]", 303, "The table file"},
        {"[*DBOPEN H=Survey][*DBCLOSE H][*DBCLOSE H]", 306, "*DBCLOSE"},
        {"[*DBCLOSE H]", 306, "*DBCLOSE"},
        {"[*DBOPEN H=missing]", 123, "missing.xls"},
        {"[*DBOPEN H Survey]", 304, ""},
        {"[*DBOPEN H='Survey]", 315, ""},
        {"[*DBOPEN H=[*SET n=1]]", 123, ".xls"},
    };
    for (const Case& c : cases) {
        const PPRun run = Run(c.script);
        EXPECT_EQ(run.error, c.error) << c.script << run.log;
        EXPECT_EQ(run.errors, 1) << c.script << run.log;
        EXPECT_TRUE(Contains(run.log, c.text)) << c.script << run.log;
    }
}

TEST_F(DatabaseTest, AFileNameOfMoreThan259CharactersIsRefused) {
    const PPRun run = Run("[*DBOPEN H=" + std::string(260, 'a') + "]");
    EXPECT_EQ(run.error, 121);
    EXPECT_TRUE(Contains(run.log, "nLenText")) << run.log;
}
