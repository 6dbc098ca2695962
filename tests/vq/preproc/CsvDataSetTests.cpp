// Data sets read from CSV files, split by the preprocessor's own rules and
// compared with Python's csv reader on the forms both read alike.
#include <string>
#include <vector>

#include "vq/preproc/PPFixture.h"

namespace {
struct CsvCase {
    std::string file;
    std::string items; // the items joined by "|"
};

// The table shared with csv-check.py, which holds Python's csv reader to it.
std::vector<CsvCase> Cases() {
    // Each line of the table holds three fields parted by tabs. The first is skipped here, the
    // second is the text of the CSV file and the third the items expected from it. Empty lines and
    // lines starting with # give no case.
    std::vector<CsvCase> cases;
    const std::string table = FileBytes(FixturePath("vq/preproc/fixtures/csv-cases.txt"));
    size_t from = 0;
    while (from < table.size()) {
        size_t end = table.find('\n', from);
        // A last line without a line end still counts; from then passes the size and the loop
        // stops.
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(from, end - from);
        from = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        CsvCase c;
        for (size_t i = tab1 + 1; i < tab2; ++i) {
            // Only \r and \n are decoded, so a case can hold line ends inside its one table line;
            // any other backslash stays as written.
            if (line[i] == '\\' && (line[i + 1] == 'r' || line[i + 1] == 'n')) {
                c.file += line[++i] == 'r' ? '\r' : '\n';
            } else {
                c.file += line[i];
            }
        }
        c.items = line.substr(tab2 + 1);
        cases.push_back(c);
    }
    return cases;
}

// Drops line ends wherever they stand, those inside an item included, so expected items are
// written without them.
std::string Items(const std::string& output) {
    std::string out;
    for (char c : output)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}
} // namespace

class CsvDataSetTest : public PPTest {};

TEST_F(CsvDataSetTest, FieldsBecomeItems) {
    vq->unicodeText = 1;
    vq->textForm = TextUtf8;
    const std::vector<CsvCase> cases = Cases();
    // Without this an emptied table would pass with nothing compared.
    ASSERT_GE(cases.size(), 10u);
    for (const CsvCase& c : cases) {
        Write("list.csv", c.file);
        // *SLE stands before the bar, which keeps it from following the last item: x and y give
        // x|y.
        const PPRun run = Run("[*DATA d CSV=list][*DO i=1:[d.#]][d.[i]][*SLE]|[*END i]\n");
        EXPECT_EQ(run.error, 0) << c.file << run.log;
        EXPECT_EQ(Items(run.output), c.items) << c.file;
    }
}

TEST_F(CsvDataSetTest, SeparatorAndPreprocessing) {
    Write("semi.csv", "a;b,c;[n]\r\n");
    // With ; as separator the comma stays inside item 2, and [n] in item 3 is replaced by 4.
    EXPECT_EQ(Items(Run("[*SET n=4][*DATA d(T=;)CSV=semi][d.2]/[d.3]\n").output), "b,c/4");
    // *NOPPINCSV leaves [n] as text; M=P on the data set turns the replacing on again.
    EXPECT_EQ(Items(Run("[*NOPPINCSV][*SET n=4][*DATA d(T=;)CSV=semi][d.3]\n").output), "[n]");
    EXPECT_EQ(Items(Run("[*NOPPINCSV][*SET n=4][*DATA d(T=;,M=P)CSV=semi.csv][d.3]\n").output),
              "4");
    Write("empty.csv", "");
    // An empty file is reported, yet the run goes on and the data set counts 0 items.
    const PPRun empty = Run("[*DATA d CSV=empty][d.#]\n");
    EXPECT_EQ(empty.error, 117);
    EXPECT_EQ(Items(empty.output), "0");
    EXPECT_EQ(Run("[*DATA d CSV=none]\n").error, 123);
}

TEST_F(CsvDataSetTest, ConvertedAndPlainFilesGiveTheSameItems) {
    // One byte for each accented letter here, a byte order mark and UTF-8 below. Only the count
    // and the plain second item are compared, as the first may differ in bytes.
    Write("plain.csv", "\xE9t\xE9,b\r\n");
    Write("marked.csv", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9,b\r\n");
    const PPRun plain = Run("[*DATA d CSV=plain][d.#][d.2]\n");
    const PPRun marked = Run("[*DATA d CSV=marked][d.#][d.2]\n");
    EXPECT_EQ(Items(plain.output), "2b");
    EXPECT_EQ(Items(marked.output), "2b");
}
