// Database files: connection strings, and opening and closing files
// through the SQLite ODBC driver (an empty file is an empty database).
#include <windows.h>

#include <string>
#include <vector>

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

// Row directives against the fixture files (built by make-databases.py):
// Survey.xls holds Sheet1$ (Name, Age, Note; 12 rows), Empty$ (no rows),
// a_b$ and axb$ (one column each), "Odd names$" (columns Say "hi" and
// 50%); Panel.mdb holds People (Id, City; 3 rows), Wide (257 columns) and
// the tables of the comparison below.
class DatabaseRowTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char* name : {"Survey.xls", "Panel.mdb"}) {
            const std::string from = std::string(TAVIR_DATABASE_FIXTURES) + "\\" + name;
            ASSERT_TRUE(CopyFileA(from.c_str(), scratch.File(name).c_str(), FALSE)) << from;
            before.push_back(FileBytes(scratch.File(name)));
        }
    }
    // The files are read, never written.
    void TearDown() override {
        EXPECT_EQ(FileBytes(scratch.File("Survey.xls")), before[0]);
        EXPECT_EQ(FileBytes(scratch.File("Panel.mdb")), before[1]);
        DatabaseTest::TearDown();
    }
    PPRun RunOpen(const std::string& body) {
        return Run("[*DBOPEN H=Survey][*DBOPEN P=Panel.mdb]" + body + "\n");
    }
    std::vector<std::string> before;
};

TEST_F(DatabaseRowTest, DirectivesGiveTheFilesAnswers) {
    struct Case {
        const char* body;
        const char* output;
    } cases[] = {
        {"[*DBLINES N=H;Sheet1][N]", "12"},
        {"[*DBLINES N=H;sHEET1][N]", "12"},
        {"[*DBLINES N=H;Empty][N]", "0"},
        {"[*DBLINES N=P;People][N]", "3"},
        {"[*SET N=5][*DBLINES N=H;Nothing][*SKIP 1 NULL N]set[*1].", "."},
        {"[*DBCOLUMN C=H;sheet1;AGE][C]", "1"},
        {"[*DBCOLUMN C=H;Sheet1;Height][C]", "0"},
        // "_" in a table name is no wildcard: axb$ is another table.
        {"[*DBCOLUMN C=H;a_b;Under][C][*DBCOLUMN C=H;a_b;Other][C]", "10"},
        {"[*DBCOLUMN C=P;People;city][C]", "1"},
        {"[*DBFINDROW R=H;Sheet1;Age=30][R]", "1"},
        {"[*DBFINDROW R=H;Sheet1;Age=41][R]", "2"},
        {"[*DBFINDROW R=H;Sheet1;Age=[*SET a=2][a]6][R]", "0"},
        {"[*DBFINDROW R=H;Sheet1;Name='JONES'][R]", "2"},
        {"[*DBFINDROW R=H;Sheet1;Name='smith'][R]", "1"},
        {"[*DBFINDROW R=H;Sheet1;Note=''][R]", "2"},
        {"[*SET v='Brown'][*DBFINDROW R=H;Sheet1;Name=v][R]", "3"},
        {"[*DBFINDROW R=H;Sheet1;Name='nobody'][R]", "0"},
        {"[*DBFINDROW R=H;'Odd names';'Say \"hi\"'='two'][R]", "2"},
        {"[*DBFINDROW R=H;'Odd names';'50%'='c'][R]", "3"},
        {"[*DBFINDROW R=P;People;City='York'][R][*DBFINDROW R=P;People;Id=3][R]", "23"},
    };
    for (const Case& c : cases) {
        const PPRun run = RunOpen(c.body);
        EXPECT_EQ(run.errors, 0) << c.body << run.log;
        EXPECT_EQ(Lines(run.output), c.output) << c.body;
    }
}

TEST_F(DatabaseRowTest, FaultyRowDirectivesStopWithTheirErrors) {
    struct Case {
        const char* body;
        int error;
        const char* text;
    } cases[] = {
        {"[*DBCOLUMN C=H;Nothing;x]", 119, "Nothing$"},
        {"[*DBFINDROW R=H;Nothing;x=1]", 119, "Nothing$"},
        {"[*DBFINDROW R=H;Sheet1;Height=1]", 120, "Height"},
        {"[*DBLINES N=Q;Sheet1]", 303, "The table file"},
        {"[*DBLINES N=H,Sheet1]", 304, ""},
        {"[*DBCOLUMN C=H;Sheet1]", 304, ""},
        {"[*DBFINDROW R=H;Sheet1;Age]", 304, ""},
        {"[*DBFINDROW R=H;Sheet1;Name=never]", 303, "never"},
        {"[*DO i=1:2][*DBCOLUMN i=H;Sheet1;Age][*END i]", 302, ""},
    };
    for (const Case& c : cases) {
        const PPRun run = RunOpen(c.body);
        EXPECT_EQ(run.error, c.error) << c.body << run.log;
        EXPECT_EQ(run.errors, 1) << c.body << run.log;
        EXPECT_TRUE(Contains(run.log, c.text)) << c.body << run.log;
    }
}

TEST_F(DatabaseRowTest, TableLoopsRepeatTheirBodyForEveryRow) {
    struct Case {
        const char* body;
        const char* output;
    } cases[] = {
        {"[*DBLOOP T=P;People][T.City],[*DBEND T].", "Leeds,York,Leeds,."},
        {"[*DBLOOP T=(2)P;People][T.Id][*DBEND T]", "23"},
        {"[*DBLOOP T=P;People;city,ID][T.id]-[T.CITY] [*DBEND T]", "1-Leeds 2-York 3-Leeds "},
        {"[*DBLOOP A=P;People][*DBLOOP B=H;a_b][A.Id][B.Under] [*DBEND B][*DBEND A]",
         "1u1 1u2 2u1 2u2 3u1 3u2 "},
        {"[*DBLOOP T=P;People][T.Id][*LAST T][*DBEND T].", "1."},
        // A NULL cell reads as empty; blanks around a cell go.
        {"[*DBLOOP T=(2)H;Sheet1;Note,Age]<[T.Note]>[T.Age][*LAST T][*DBEND T]", "<>41"},
        {"[*DBLOOP T=P;People][*SET c=T.City][c][*DBEND T]", "LeedsYorkLeeds"},
        {"[*DBLOOP T=P;People][*SKIP 1 STRING T.City.EQ.'york']-[*1][*DBEND T]", "--"},
        // After the loop its file closes.
        {"[*DBLOOP T=P;People][*DBEND T][*DBCLOSE P]x", "x"},
        // A skip out of the loop ends it as its *DBEND would: the file is
        // free to close and the name free for another loop.
        {"[*DBLOOP T=P;People][T.Id][*SKIP 1][*DBEND T][*1][*DBCLOSE P]x", "1x"},
        {"[*DBLOOP T=P;People][*SKIP 1][*DBEND T][*1][*DBLOOP T=(2)P;People][T.Id][*DBEND T]",
         "23"},
    };
    for (const Case& c : cases) {
        const PPRun run = RunOpen(c.body);
        EXPECT_EQ(run.errors, 0) << c.body << run.log;
        EXPECT_EQ(Lines(run.output), c.output) << c.body;
    }
}

TEST_F(DatabaseRowTest, FaultyTableLoopsStopWithTheirErrors) {
    std::string WideList = "[*DBLOOP T=P;Wide;c1";
    for (int i = 2; i <= 257; ++i)
        WideList += ",c" + std::to_string(i);
    WideList += "][*DBEND T]";
    struct Case {
        const char* body;
        int error;
        const char* text;
    } cases[] = {
        {"[*DBLOOP T=(4)P;People][*DBEND T]", 318, "DBLOOP start"},
        {"[*DBLOOP T=H;Empty][*DBEND T]", 318, "DBLOOP start"},
        {"[*DBLOOP T=(0)P;People][*DBEND T]", 306, "DBLOOP start row"},
        {"[*DBLOOP T=P;People;Town][*DBEND T]", 120, "Town"},
        {"[*DBLOOP T=P;People;city,City][*DBEND T]", 120, "City"},
        {"[*DBLOOP T=P;Nothing][*DBEND T]", 119, "Nothing"},
        {"[*DBLOOP T=Q;People][*DBEND T]", 303, "The table file"},
        {"[*DBLOOP A=P;People][*DBLOOP B=H;a_b][*DBEND A]", 306, "*DBEND"},
        {"[*DBLOOP T=P;People][*DBCLOSE P][*DBEND T]", 306, "*DBCLOSE"},
        {"[*DBLOOP T=P;People][*END T]", 302, ""},
        {"[*DBLOOP T=P;People][T.Town][*DBEND T]", 325, "Town"},
        {"[*DBLOOP T=P;People][*PUSH][*DBEND T]", 307, ""},
        // After a skip out of the loop its row is gone.
        {"[*DBLOOP T=P;People][*SKIP 1][*DBEND T][*1][T.Id]", 303, "The table name"},
        // 257 columns, all of them or listed.
        {"[*DBLOOP T=P;Wide][*DBEND T]", 121, "VQPPMAXDBCOLS"},
        {WideList.c_str(), 121, "VQPPMAXDBCOLS"},
        {"[*DBLOOP T=P;People]open at the end", 306, ""},
    };
    for (const Case& c : cases) {
        const PPRun run = RunOpen(c.body);
        EXPECT_EQ(run.error, c.error) << c.body << run.log;
        EXPECT_EQ(run.errors, 1) << c.body << run.log;
        EXPECT_TRUE(Contains(run.log, c.text)) << c.body << run.log;
    }
}

// In a UTF-8 run names and cells keep their non-ASCII characters both ways.
TEST_F(DatabaseRowTest, Utf8RunsMatchAndGiveNonAsciiText) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    const PPRun run = RunOpen("[*DBFINDROW R=H;Sheet1;Name='ZO\xC3\x8B'][R] "
                              "[*DBLOOP T=(5)H;Sheet1][T.Name][*LAST T][*DBEND T]");
    EXPECT_EQ(run.errors, 0) << run.log;
    EXPECT_EQ(Lines(run.output), "5 Zo\xC3\xAB");
}

// Every fixture table read through the directives and compared with what
// Python's sqlite3 read from the same file (Answers.txt, written by
// make-databases.py): the row count, each column found and a wrong one not,
// every cell of every row through a table loop, the columns listed in
// reverse, and a *DBFINDROW question. In runs of each text form; ANSI runs
// take only the tables whose texts are ASCII.
namespace {
struct TableAnswer {
    std::string file;
    std::string name;
    int rows = 0;
    bool ascii = true;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> cells;
    std::string findColumn;
    std::string findValue;
    std::string findRow;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

std::vector<TableAnswer> ReadAnswers() {
    const std::string text = FileBytes(std::string(TAVIR_DATABASE_FIXTURES) + "\\Answers.txt");
    std::vector<TableAnswer> tables;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> fields = Fields(text.substr(at, end - at));
        at = end + 1;
        const std::string kind = fields.front();
        fields.erase(fields.begin());
        if (kind == "table") {
            tables.emplace_back();
            tables.back().file = fields[0];
            tables.back().name = fields[1];
            tables.back().rows = std::atoi(fields[2].c_str());
            tables.back().ascii = fields[3] == "1";
        } else if (kind == "columns") {
            tables.back().columns = fields;
        } else if (kind == "row") {
            tables.back().cells.push_back(fields);
        } else if (kind == "find") {
            tables.back().findColumn = fields[0];
            tables.back().findValue = fields[1];
            tables.back().findRow = fields[2];
        }
    }
    return tables;
}

std::string Quote(const std::string& name) {
    return "'" + name + "'";
}

// The script asking every question of one table, and the answers
// Python's reading gives.
void TableScript(const TableAnswer& t, std::string* script, std::string* expected) {
    const std::string table = "F;" + Quote(t.name);
    *script = "[*DBOPEN F=" + Quote(t.file) + "]#[*DBLINES N=" + table + "][N]#";
    *expected = "#" + std::to_string(t.rows) + "#";
    for (const std::string& column : t.columns) {
        *script += "[*DBCOLUMN C=" + table + ";" + Quote(column) + "][C]";
        *expected += "1";
    }
    *script += "[*DBCOLUMN C=" + table + ";" + Quote(t.columns[0] + "x") + "][C]#\n";
    *expected += "0#";
    if (t.rows > 0 && t.columns.size() <= 256) {
        *script += "[*DBLOOP T=" + table + "]\n";
        for (const std::string& column : t.columns)
            *script += "<[T." + Quote(column) + "]>\n";
        *script += "[*DBEND T]#\n";
        for (const auto& row : t.cells)
            for (const std::string& cell : row)
                *expected += "<" + cell + ">";
        *expected += "#";
    }
    if (t.rows > 0 && t.columns.size() <= 10) {
        *script += "[*DBLOOP T=" + table + ";";
        for (size_t i = t.columns.size(); i-- > 0;)
            *script += Quote(t.columns[i]) + (i > 0 ? "," : "]\n");
        for (size_t i = t.columns.size(); i-- > 0;)
            *script += "<[T." + Quote(t.columns[i]) + "]>\n";
        *script += "[*DBEND T]#\n";
        for (const auto& row : t.cells)
            for (size_t i = row.size(); i-- > 0;)
                *expected += "<" + row[i] + ">";
        *expected += "#";
    }
    if (!t.findColumn.empty()) {
        *script += "[*DBFINDROW R=" + table + ";" + Quote(t.findColumn) + "=" +
                   Quote(t.findValue) + "][R]";
        *expected += t.findRow;
    }
    *script += "[*DBCLOSE F]\n";
}

// The output as UTF-8 text with its line ends taken out (long lines are
// cut by the writer).
std::string Joined(const PPRun& run, int textForm) {
    std::string text = run.output;
    if (textForm == TextUtf16) {
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
        const int n = static_cast<int>(text.size() / 2);
        std::string utf8(static_cast<size_t>(n) * 3, '\0');
        utf8.resize(static_cast<size_t>(
            WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8.data(), n * 3, nullptr, nullptr)));
        text = utf8;
    }
    std::string joined;
    for (char c : text)
        if (c != '\r' && c != '\n')
            joined += c;
    return joined;
}

const char* const FixtureFiles[] = {"Survey.xls", "Panel.mdb", "Umlaute.xlsx", "Faults.xls"};

// Where two long texts part, with a little of each from there.
std::string FirstDifference(const std::string& got, const std::string& wanted) {
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    if (at == got.size() && at == wanted.size())
        return {};
    return "at byte " + std::to_string(at) + " of " + std::to_string(wanted.size()) + ": got \"" +
           got.substr(at, 40) + "\", wanted \"" + wanted.substr(at, 40) + "\"";
}
} // namespace

class DatabaseAnswerTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (const char* name : FixtureFiles) {
            const std::string from = std::string(TAVIR_DATABASE_FIXTURES) + "\\" + name;
            ASSERT_TRUE(CopyFileA(from.c_str(), scratch.File(name).c_str(), FALSE)) << from;
            before.push_back(FileBytes(scratch.File(name)));
        }
    }
    // The files are read, never written.
    void TearDown() override {
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(FileBytes(scratch.File(FixtureFiles[i])), before[i]) << FixtureFiles[i];
        DatabaseTest::TearDown();
    }
    std::vector<std::string> before;
};

TEST_F(DatabaseAnswerTest, EveryTableReadsAsPythonReadsIt) {
    const std::vector<TableAnswer> tables = ReadAnswers();
    ASSERT_FALSE(tables.empty());
    const struct {
        int unicodeText;
        int textForm;
    } forms[] = {{0, TextAnsi}, {1, TextUtf8}, {1, TextUtf16}};
    for (const auto& form : forms) {
        vq->unicodeText = form.unicodeText;
        vq->textForm = form.textForm;
        for (const TableAnswer& t : tables) {
            // Lang is too long for a UTF-8 run (see below).
            if ((!t.ascii && form.unicodeText == 0) || t.name == "Lang")
                continue;
            std::string script;
            std::string expected;
            TableScript(t, &script, &expected);
            const PPRun run = Run(script);
            EXPECT_EQ(run.errors, 0) << t.file << " " << t.name << run.log;
            EXPECT_EQ(FirstDifference(Joined(run, form.textForm), expected), "")
                << t.file << " " << t.name << " text form " << form.textForm;
        }
    }
}


// Failures inside the driver: the run log has box 314 with the step's
// label, box 326 with the driver's own message and the report of where the
// run stopped; the file closes afterwards without a further error.
// Faults.xls holds Broken$ (a view over a table that is gone) and
// Overflow$ (a view whose second row fails to compute).
TEST_F(DatabaseAnswerTest, DriverFailuresGiveTheLabelTheDriversMessageAndTheReport) {
    CreateDirectoryA(scratch.File("Folder.xls").c_str(), nullptr);
    struct Case {
        const char* script;
        const char* label;
        const char* message;
    } cases[] = {
        // The driver refuses the connection: the string first.
        {"[*DBOPEN D=Folder]", "DBOPEN driver connect", "[SQLite]connect failed"},
        {"[*DBOPEN B=Faults][*DBLINES N=B;Broken]", "DBLINES columns", "no such table"},
        {"[*DBOPEN B=Faults][*DBCOLUMN N=B;Broken;a]", "DBCOLUMN columns", "no such table"},
        {"[*DBOPEN B=Faults][*DBFINDROW N=B;broken;a=1]", "DBFINDROW columns", "no such table"},
        {"[*DBOPEN B=Faults][*DBLOOP T=B;Broken][*DBEND T]", "DBLOOP columns(2)",
         "no such table"},
        {"[*DBOPEN B=Faults][*DBLOOP T=B;Broken;a][*DBEND T]", "DBLOOP columns",
         "no such table"},
        {"[*DBOPEN B=Faults][*DBLINES N=B;Overflow]", "DBLINES execute", "integer overflow"},
        {"[*DBOPEN B=Faults][*DBFINDROW N=B;Overflow;v=3]", "DBFINDROW execute",
         "integer overflow"},
        {"[*DBOPEN B=Faults][*DBLOOP T=B;Overflow][T.v][*DBEND T]", "DBLOOP execute",
         "integer overflow"},
    };
    for (const Case& c : cases) {
        const PPRun run = Run(c.script);
        EXPECT_EQ(run.error, 314) << c.script << run.log;
        const size_t label = run.log.find(std::string(">>") + c.label + "\r\n");
        const size_t message = run.log.find("Error number 0326");
        ASSERT_NE(label, std::string::npos) << c.script << run.log;
        ASSERT_NE(message, std::string::npos) << c.script << run.log;
        EXPECT_LT(label, message) << run.log;
        EXPECT_NE(run.log.find(c.message, message), std::string::npos) << c.script << run.log;
        EXPECT_NE(run.log.find("Error occurred at line 1", message), std::string::npos)
            << c.script << run.log;
        EXPECT_FALSE(Contains(run.log, "Disconnecting files")) << c.script << run.log;
        EXPECT_FALSE(Contains(run.log, "Closing files")) << c.script << run.log;
    }
    // A refused connection names the string the driver was given.
    const PPRun refused = Run("[*DBOPEN D=Folder]");
    const size_t string = refused.log.find("Driver=SQLite3;Database=");
    ASSERT_NE(string, std::string::npos) << refused.log;
    EXPECT_LT(string, refused.log.find("DBOPEN driver connect"));
    EXPECT_TRUE(Contains(refused.log, "/Folder.xls;NoCreat=1")) << refused.log;
}

// A cell of 3,000 characters: whole in a run in the active code page;
// in a UTF-8 run, where it needs more bytes than the preprocessor's texts
// hold, refused with the text limit instead of cut.
TEST_F(DatabaseAnswerTest, ACellOf3000CharactersIsWholeOrRefusedNeverCut) {
    const std::string script = "[*DBOPEN U=Umlaute.xlsx][*DBLOOP T=U;Lang]<[T.Text]>[*DBEND T]\n";
    PPRun run = Run(script);
    EXPECT_EQ(run.errors, 0) << run.log;
    EXPECT_EQ(Joined(run, TextAnsi), "<\x80" + std::string(2999, '\xFC') + ">");

    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    run = Run(script);
    EXPECT_EQ(run.error, 121) << run.log;
    EXPECT_EQ(run.errors, 1) << run.log;
    EXPECT_TRUE(Contains(run.log, "nLenText")) << run.log;
}
