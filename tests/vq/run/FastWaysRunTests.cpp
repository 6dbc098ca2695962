// Whole jobs as the compiler makes them, run with the stages' fast ways
// (fused increments and their runs, kept totals, runs across conditional
// tables, code chains and digit blocks, cards and serials taken from the
// read block, CSV lines read where they lie, the intermediate data file's
// encoder plans and decoder by moves) and again with every instruction and
// record taken the ordinary way.  Both runs must write the same files byte
// for byte and print the same lines.  The jobs are drawn at random from the
// forms survey jobs take: fixed columns with and without a serial number,
// card-number columns and records of two cards, column-binary and CSV data,
// single- and multi-coded answers of 2 to 12 codes with ranges, totals and
// nets, banners of several answers and of conditions on a whole number
// with totals (some of more than eight codes), weights of every kind (divisors, missing and 0 weights,
// whole-number and constant weights, SELECT WR) and none (float cells,
// and double cells with DBL), IF blocks with ELSEIF and ELSE (in TABLES
// with one-line IFs, a table again and tables of another weight in their
// branches), single IFs
// and FILTERs in both stages; blank lines, repeated and faulty serials and
// missing cards among the records; and, in jobs of their own, significance
// tests and tables of values, nets and recodes of ranges in the DATA stage,
// significance tests on tables by a banner of 9 or 12 codes, each table
// larger than a page, or of two answers' codes (18 to 24), each plane of
// most such tables larger than a page, and statistics tables.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "vq/exec/ExecRecord.h"
#include "vq/host/EngineHost.h"
#include "vq/run/RunFixture.h"

namespace {

enum class DataForm { Columns, CardColumn, TwoCards, Binary, Csv };

// A field of the record: an answer, the weight or a whole number.
struct Field {
    int card = 0;   // 1 or 2 with card numbers, else 0
    int column = 0; // first column on its card
    int width = 1;
    std::string name; // its CSV header name
    int most = 9;     // the highest value an answer's codes read
};

// A job: its script and its data file's name and bytes.
struct Job {
    std::string script;
    std::string dataName;
    std::string data;
    std::string summary; // the form, for the trace
};

class JobMaker {
  public:
    explicit JobMaker(std::mt19937& random) : random(random) {}

    // Forms drawn only when asked for, so that the other jobs stay as
    // they are drawn: significance tests on the tables of a TABLES stage
    // (pair columns beside each table's own), and tables of values (the
    // mean of a real variable by a side) among the counts tables.
    bool significance = false;
    bool values = false;
    // Nets and recodes of ranges in the DATA stage: nets of answers' fields,
    // groups of the count from its field and its variable, and groups of a
    // whole number worked out from the count, some of them negative.
    bool recodes = false;
    // A banner of one answer's every code (9, or 12 for two columns), or
    // of two answers' codes one after the other, as the columns of some
    // tables: with significance tests its tables are larger than a page of
    // the tables file, and with two answers' codes most of their planes.
    bool wideBanner = false;
    // Statistics tables (the values of a whole number or a real by a side,
    // lists with room for every value or filling up) among them.
    bool statistics = false;
    // Runs of tables of values one after another (the values of whole
    // numbers, negative ones and missing ones among them, and of reals, some
    // missing), by single- and multi-coded sides, some with statistics rows
    // asked for, with no total column, with ANV or with ANC, some under a
    // one-line IF.
    bool valueRuns = false;
    // Settings changed in the DATA stage before the WRITE (blank fields
    // read as 7), so that every record after the first has the stage's own
    // settings put back after its READ.
    bool dataFormats = false;
    // Answers of several mention columns (MentionDefines): each code the
    // tests of two to four columns joined, mostly by "+".
    bool mentions = false;

    Job Make() {
        Job job;
        const unsigned f = Pick(10);
        form = f < 3   ? DataForm::Columns
               : f < 5 ? DataForm::CardColumn
               : f < 6 ? DataForm::TwoCards
               : f < 8 ? DataForm::Binary
                       : DataForm::Csv;
        // Card numbers need a serial to group the cards.
        serial = form == DataForm::CardColumn || form == DataForm::TwoCards || Pick(4) != 0;
        dataIf = Pick(3) == 0;
        Layout();
        // One stage after another: each takes what the one before defined.
        job.script = Control();
        job.script += DataStage();
        job.script += TablesStage();
        job.script += PrintStage();
        job.data = Data(200 + static_cast<int>(Pick(120)));
        job.dataName = form == DataForm::Csv      ? "D.CSV"
                       : form == DataForm::Binary ? "D.CBA"
                                                  : "D.ASC";
        const char* const names[] = {"columns", "card column", "two cards", "binary", "CSV"};
        job.summary = std::string(names[static_cast<int>(form)]) + (serial ? ", serial" : "") +
                      (dataIf ? ", IF/FILTER in DATA" : "");
        return job;
    }

  private:
    std::mt19937& random;
    DataForm form = DataForm::Columns;
    bool serial = true;
    bool dataIf = false;
    std::vector<Field> answers;
    Field weight, count;
    int serialWidth = 5;
    int cardColumn = 0; // the card-number column of card forms
    int recordLength = 0;
    // The variables the tables may take, and the conditions on them.
    std::vector<std::string> sides;
    std::vector<std::string> singleSides; // the single-coded ones
    // Tables of single-coded variables under one weight, as the runs of
    // a stage take them one after another and across the conditions.
    bool uniform = false;
    std::vector<std::string> conditions;
    std::vector<std::string> filters; // conditions of one code
    std::vector<std::string> weights;
    bool realField = false; // a CSV job sets $RV to its field alone

    unsigned Pick(unsigned n) { return static_cast<unsigned>(random() % n); }
    bool Chance(unsigned in) { return Pick(in) == 0; }

    // Where each field lies.
    void Layout() {
        answers.clear();
        const int n = 3 + static_cast<int>(Pick(6));
        const int first = serial ? serialWidth + 1 : 1;
        int column[3] = {first, first, first}; // the next free column of each card
        for (int k = 0; k < n; ++k) {
            Field a;
            a.card = form == DataForm::TwoCards     ? (k < (n + 1) / 2 ? 1 : 2)
                     : form == DataForm::CardColumn ? 1
                                                    : 0;
            // Two columns for codes past 9 in character data.
            a.width = form != DataForm::Binary && Chance(4) ? 2 : 1;
            a.most = a.width == 2 ? 12 : 9;
            a.column = column[a.card];
            column[a.card] += a.width;
            a.name = "Q";
            a.name += std::to_string(k + 1);
            answers.push_back(a);
        }
        const int home = form == DataForm::TwoCards || form == DataForm::CardColumn ? 1 : 0;
        weight.card = count.card = home;
        weight.width = 4;
        weight.column = column[home];
        weight.name = "WT";
        count.column = weight.column + 4;
        count.width = 2;
        count.name = "CN";
        column[home] = count.column + 2;
        // Column-binary records are now and then long enough past the
        // answers for a row of them to be read sixteen columns at once.
        recordLength = std::max({column[0], column[1], column[2]}) - 1 +
                       (Chance(2) ? 0 : form == DataForm::Binary ? 16 : 3);
        cardColumn = recordLength + 1;
        if (form == DataForm::CardColumn || form == DataForm::TwoCards)
            recordLength = cardColumn;
    }

    // A field as a data location: columns, with the card in front.
    std::string Location(const Field& f) const {
        if (form == DataForm::Csv)
            return "$" + f.name;
        const int base = f.card * 100;
        std::string s = "$" + std::to_string(base + f.column);
        if (f.width > 1)
            s += "-" + std::to_string(base + f.column + f.width - 1);
        return s;
    }

    std::string Control() const {
        std::string s = "STARTCONTROL,\r\n";
        if (form == DataForm::Csv)
            s += "CSVDATA,\r\nC(A)=D.CSV,\r\n";
        else if (form == DataForm::Binary)
            s += "BINARYDATA,\r\nC(A)=D.CBA,\r\n";
        else
            s += "C(A)=D.ASC,\r\n";
        return s + "CSV2,\r\nXTABML,\r\nFINISHCONTROL,\r\n";
    }

    // The codes of an answer, its values from `from` on, with a range now
    // and then (the first code that holds is taken for a single-coded
    // variable); with `ranges` the codes whose bits it sets are ranges.
    // `down` turns the scale round (its first code the highest value).
    std::string CodeList(const Field& a, int codes, int from, const std::string& label,
                         int ranges = -1, bool down = false) {
        std::string s;
        const std::string at = Location(a);
        for (int c = 1; c <= codes; ++c) {
            const int value = down ? from + codes - c : from + c - 1;
            std::string test = at + "/" + std::to_string(value);
            if ((ranges < 0 ? Chance(6) : (ranges >> c & 1) != 0) && value < a.most)
                test += ".." + std::to_string(value + 1);
            s += (c > 1 ? ", " : " ") + test + ": '" + label + std::to_string(c) + "'";
        }
        return s;
    }

    std::string DataStage() {
        realField = false;
        sides.clear();
        singleSides.clear();
        conditions.clear();
        filters.clear();
        weights.clear();
        std::string s = "STARTDATA,\r\n";
        if (form == DataForm::Columns || form == DataForm::Binary)
            s += "RECORDLENGTH " + std::to_string(recordLength) + ",\r\n";
        if (serial)
            s += form == DataForm::Csv ? "SERIALNUMBER,\r\n"
                                       : "SERIALNUMBER $1-" + std::to_string(serialWidth) + ",\r\n";
        if (form == DataForm::TwoCards)
            s += "CARDNUMBERS 1,2 INCOLUMN " + std::to_string(cardColumn) + ",\r\n";
        else if (form == DataForm::CardColumn)
            s += "CARDNUMBER 1 INCOLUMN " + std::to_string(cardColumn) + ",\r\n";
        if (form == DataForm::Csv) {
            // The count and the weight before the answers in about half the
            // jobs, so that the answers' codes follow their whole numbers
            // straight (chosen without a draw, which would change every job
            // drawn after it).
            const bool othersFirst = answers.size() % 2 == 0;
            // A real variable set to its field alone, blank now and then,
            // which weights some tables.
            realField = Chance(2);
            const std::string real = realField ? "DEFINE W $RV = $*,\r\n" : "";
            if (othersFirst)
                s += "DEFINE I $CN = $*,\r\nDEFINE W $WT = $* / 100,\r\n" + real;
            for (const Field& a : answers)
                s += "DEFINE I $" + a.name + " = $*,\r\n";
            if (!othersFirst)
                s += "DEFINE W $WT = $* / 100,\r\nDEFINE I $CN = $*,\r\n" + real;
        }
        // Some answers only for records whose first answer is one of its
        // first codes.
        const size_t guarded = dataIf ? 1 + Pick(static_cast<unsigned>(answers.size())) : 0;
        bool open = false;
        std::vector<std::pair<std::string, int>> singles; // and their codes
        // A grid: answers of one column that share their codes, as the
        // questions of a scale do: scales of 5, 7 and 9 points, and of 10
        // from 0.
        const int scales[] = {0, 0, 0, 5, 5, 7, 9, 10, 2 + static_cast<int>(Pick(8))};
        const int gridCodes = scales[Pick(std::size(scales))];
        const int gridFrom = gridCodes == 10 ? 0 : 1;
        const int gridRanges =
            Chance(2) ? 0 : 1 << (1 + Pick(static_cast<unsigned>(std::max(gridCodes - 1, 1))));
        const bool gridDown = Chance(2);
        for (size_t k = 0; k < answers.size(); ++k) {
            const Field& a = answers[k];
            if (k == 1 && guarded > 0) {
                s += "IF " + Location(answers[0]) + "/1..5, THEN,\r\n";
                open = true;
            }
            if (open && k == 1 + guarded) {
                s += "ENDIF,\r\n";
                open = false;
            }
            const std::string v = std::to_string(k + 1);
            const bool grid = gridCodes > 0 && a.width == 1 && !Chance(6);
            const int codes =
                grid ? gridCodes : 2 + static_cast<int>(Pick(static_cast<unsigned>(a.most - 1)));
            const unsigned kind = Pick(grid ? 12 : 5);
            if (kind < 3 || (grid && kind < 11) || k + 1 == answers.size()) {
                // Single-coded.
                s += "DEFINE S $S" + v + " =" +
                     (grid ? CodeList(a, codes, gridFrom, "s", gridRanges, gridDown)
                           : CodeList(a, codes, 1, "s")) +
                     ",\r\n";
                sides.push_back("$S" + v);
                singleSides.push_back("$S" + v);
                singles.push_back({"$S" + v, codes});
                filters.push_back("$S" + v + "/" + std::to_string(1 + Pick(2)));
                conditions.push_back(filters.back());
                conditions.push_back(
                    "$S" + v + "/1.." +
                    std::to_string(std::min(codes, 2 + static_cast<int>(Pick(2)))));
            } else {
                // Multi-coded: codes of this answer and of the next, with a
                // total and a net of the first codes now and then.
                const Field& b = answers[k + 1];
                const int here =
                    1 + static_cast<int>(Pick(static_cast<unsigned>(std::min(codes, a.most))));
                std::string list = CodeList(a, here, 1, "m");
                const int there = std::min(codes - here, b.most);
                if (there > 0) {
                    const std::string more = CodeList(b, there, 1, "n");
                    list += "," + more;
                }
                int total = here + std::max(there, 0);
                if (Chance(3)) {
                    list += ", T: 'Total'";
                    ++total;
                }
                if (Chance(3) && total < 12) {
                    list += ", " + Location(a) + "/1..3: 'Net'";
                    ++total;
                }
                s += "DEFINE M $M" + v + " =" + list + ",\r\n";
                sides.push_back("$M" + v);
                filters.push_back("$M" + v + "/" + std::to_string(1 + Pick(2)));
                conditions.push_back(filters.back());
            }
        }
        if (open)
            s += "ENDIF,\r\n";
        // Banners of two or three single-coded answers, one code or a
        // range each.
        for (int b = 1; b <= 2 && singles.size() >= 2; ++b) {
            std::string list;
            const int parts = 2 + static_cast<int>(Pick(2));
            int codes = 0;
            for (int p = 0; p < parts; ++p) {
                const auto& [v, most] = singles[Pick(static_cast<unsigned>(singles.size()))];
                const int take = std::min(most, 1 + static_cast<int>(Pick(3)));
                for (int c = 1; c <= take && codes < 12; ++c) {
                    ++codes;
                    std::string test = v + "/" + std::to_string(c);
                    if (Chance(4) && c < most)
                        test += ".." + std::to_string(c + 1);
                    list += (codes > 1 ? ", " : " ") + test + ": 'b" + std::to_string(codes) + "'";
                }
            }
            s += "DEFINE M $B" + std::to_string(b) + " =" + list + ",\r\n";
            sides.push_back("$B" + std::to_string(b));
        }
        if (wideBanner) {
            const Field& a = answers[Pick(static_cast<unsigned>(answers.size()))];
            std::string banner = CodeList(a, a.most, 1, "w");
            if (Chance(2)) {
                const Field& b = answers[Pick(static_cast<unsigned>(answers.size()))];
                banner += "," + CodeList(b, b.most, 1, "x");
            }
            s += "DEFINE S $WB =" + banner + ",\r\n";
            sides.push_back("$WB");
            singleSides.push_back("$WB");
        }
        if (form != DataForm::Csv) {
            const std::string w = Location(weight);
            s += "DEFINE W $WT = " + w + " / 100,\r\n";
            s += "DEFINE I $CN = " + Location(count) + ",\r\n";
        }
        // A banner of conditions on the whole number and a single-coded
        // answer, with a total code now and then, first or last; now and
        // then single-coded (its first code that holds).
        if (!singles.empty() && Chance(2)) {
            const int low = static_cast<int>(Pick(60));
            const int high = low + static_cast<int>(Pick(40));
            const auto& [v, most] = singles[Pick(static_cast<unsigned>(singles.size()))];
            std::string list = Chance(3) ? " T: 'All'," : "";
            list += " $CN/" + std::to_string(low) + ".." + std::to_string(high) + ": 'c1', " + v +
                    "/1.." + std::to_string(std::min(2, most)) + ": 'c2', $CN/" +
                    std::to_string(Pick(100)) + ": 'c3'";
            if (Chance(3))
                list += ", T: 'All'";
            // Now and then the whole number's tens besides: more than eight
            // codes, several of them found on most records.
            const int tens = Chance(4) ? 8 : 0;
            for (int ten = 0; ten < tens; ++ten)
                list += ", $CN/" + std::to_string(10 * ten) + ".." + std::to_string(10 * ten + 19) +
                        ": 't" + std::to_string(ten) + "'";
            const bool single = Chance(3);
            s += std::string("DEFINE ") + (single ? "S" : "M") + " $B3 =" + list + ",\r\n";
            sides.push_back("$B3");
            if (single)
                singleSides.push_back("$B3");
        }
        s += "DEFINE W $W2 = $WT * 10,\r\nDEFINE I $CD = $CN - 40,\r\n";
        if (mentions)
            s += MentionDefines();
        if (recodes)
            s += Recodes(singles);
        weights = {"", "", " + $WT", " + $WT", " + $W2", " + $CN", " + 1.5", " + $CD", " + 2"};
        if (realField)
            weights.push_back(" + $RV");
        if (dataIf && !singles.empty()) {
            s += "FILTER " + singles[0].first +
                 "/1,\r\nDEFINE S $TOP = T: 'Top box',\r\nFILTER OFF,\r\n";
            sides.push_back("$TOP");
            singleSides.push_back("$TOP");
        }
        // Each record's serial, a code and the weight listed now and then:
        // the serial is seen nowhere else.
        if (serial && Chance(2))
            s += "LIST CSV(H,Q) $IOBS." + sides.front() + ".$WT,\r\n";
        if (dataFormats)
            s += "FORMAT=IFB 7,\r\n";
        return s + "WRITE,\r\nFINISHDATA,\r\n";
    }

    // Variables of mention columns, one after another: each code the
    // tests of the same two to four answers (now and then one answer twice)
    // joined, mostly by "+" and now and then by ".", "*" or "=", a code of
    // now and then a range or a single test among them, and a total now
    // and then; mostly multi-coded, now and then single-coded.
    std::string MentionDefines() {
        std::string s;
        for (int m = 1 + static_cast<int>(Pick(4)); m > 0; --m) {
            std::vector<std::string> columns;
            int most = 12;
            for (int k = 2 + static_cast<int>(Pick(3)); k > 0; --k) {
                const Field& a = answers[Pick(static_cast<unsigned>(answers.size()))];
                const std::string at = Location(a);
                columns.push_back(at);
                most = std::min(most, a.most);
            }
            const int codes = 2 + static_cast<int>(Pick(static_cast<unsigned>(most - 1)));
            std::string list;
            for (int c = 1; c <= codes; ++c) {
                const size_t joined = Chance(8) ? 1 : columns.size();
                std::string test;
                for (size_t k = 0; k < joined; ++k) {
                    if (k > 0)
                        test += Chance(10) ? std::string(1, ".*="[Pick(3)]) : std::string("+");
                    test += columns[k] + "/" + std::to_string(c);
                    if (Chance(6) && c < most)
                        test += ".." + std::to_string(c + 1);
                }
                list += (c > 1 ? ", " : " ") + test + ": 'k" + std::to_string(c) + "'";
            }
            if (Chance(4))
                list += ", T: 'Total'";
            const std::string name = "$MC" + std::to_string(m);
            const bool single = Chance(5);
            s += std::string("DEFINE ") + (single ? "S " : "M ") + name + " =" + list + ",\r\n";
            sides.push_back(name);
            if (single)
                singleSides.push_back(name);
        }
        return s;
    }

    // The nets and recodes: most with no value in two ranges, some with
    // ranges that overlap (the first code that holds is taken).
    std::string Recodes(const std::vector<std::pair<std::string, int>>& singles) {
        std::string s;
        for (size_t k = 0; k < answers.size(); ++k) {
            const Field& a = answers[k];
            if (Chance(3))
                continue;
            const std::string at = Location(a), v = std::to_string(k + 1);
            const int middle = 2 + static_cast<int>(Pick(static_cast<unsigned>(a.most - 2)));
            s += "DEFINE S $N" + v + " = " + at + "/1.." + std::to_string(middle - 1) +
                 ": 'Low', " + at + "/" + std::to_string(middle) + ": 'Mid', " + at + "/" +
                 std::to_string(Chance(4) ? middle : middle + 1) + ".." + std::to_string(a.most) +
                 ": 'High',\r\n";
            sides.push_back("$N" + v);
            singleSides.push_back("$N" + v);
        }
        // Nets of single-coded variables' codes.
        if (!singles.empty()) {
            const auto& [v, most] = singles[Pick(static_cast<unsigned>(singles.size()))];
            s += "DEFINE S $NS = " + v + "/1: 'First', " + v + "/2.." + std::to_string(most) +
                 ": 'Rest',\r\n";
            sides.push_back("$NS");
            singleSides.push_back("$NS");
        }
        const std::string field = form == DataForm::Csv ? "$CN" : Location(count);
        s += "DEFINE S $CF = " + field + "/0..4: 'Few', " + field + "/5..9: 'Some', " + field +
             "/10..99: 'Many',\r\n";
        s += "DEFINE S $CG = $CN/0..2: 'g1', $CN/3..5: 'g2', $CN/6..32000: 'g3',\r\n";
        s += "DEFINE I $CE = $CN - 5,\r\nDEFINE I $CT = $CN / 3,\r\n";
        s += "DEFINE S $DG = $CE/-5..-1: 'Below', $CE/0: 'Even', $CE/1..20: 'Above',\r\n";
        s += "DEFINE S $TG = $CT/0..1: 'Low', $CT/2..3: 'High',\r\n";
        for (const char* side : {"$CF", "$CG", "$DG", "$TG"}) {
            sides.push_back(side);
            singleSides.push_back(side);
        }
        return s;
    }

    std::string Condition() {
        std::string c = conditions[Pick(static_cast<unsigned>(conditions.size()))];
        if (Chance(4))
            c += (Chance(2) ? "+" : ".") +
                 conditions[Pick(static_cast<unsigned>(conditions.size()))];
        return c;
    }

    int tables = 0;
    unsigned doubles = 1; // one in this many tables with no weight has double cells
    std::string Side() {
        const std::vector<std::string>& from = uniform ? singleSides : sides;
        return from[Pick(static_cast<unsigned>(from.size()))];
    }
    std::string Table(const std::string& weightOfRun, const std::string& row,
                      const std::string& column) {
        const std::string w = !uniform && Chance(5)
                                  ? weights[Pick(static_cast<unsigned>(weights.size()))]
                                  : weightOfRun;
        // Tables with no weight have float cells, or double cells with DBL.
        const std::string options = w.empty() && Chance(doubles) ? " (F=DBL)" : "";
        static const char* const lists[] = {"$CN(3)", "$CN(40)", "$CN(400)", "$W2(5)", "$W2(300)"};
        const std::string rows = values && Chance(4)       ? std::string("@W2")
                                 : statistics && Chance(3) ? std::string(lists[Pick(5)])
                                                           : row;
        return "TABULATE #T" + std::to_string(++tables) + options + " = " + rows + " * " + column +
               w + ",\r\n";
    }
    std::string Table(const std::string& weightOfRun) {
        const std::string row = Side();
        return Table(weightOfRun, row, Side());
    }

    std::string ValueRun(const std::string& usual) {
        std::vector<std::string> rows = {"@W2", "@CN", "@CD", "@WT"};
        if (realField)
            rows.push_back("@RV");
        static const char* const options[] = {"",         "",          " (F=BST/AVG/SDV)",
                                              " (F=NITC)", " (F=ANV)", " (F=ANC 2)",
                                              " (F=ANC -1)", " (F=DBL)"};
        std::string s;
        for (int k = 1 + static_cast<int>(Pick(5)); k > 0; --k) {
            const std::string w =
                Chance(4) ? weights[Pick(static_cast<unsigned>(weights.size()))] : usual;
            // A table under a one-line IF, whose jump lands on the next one.
            if (Chance(4))
                s += "IF " + Condition() + ", ";
            s += "TABULATE #T" + std::to_string(++tables) + options[Pick(std::size(options))] +
                 " = " + rows[Pick(static_cast<unsigned>(rows.size()))] + " * " + Side() + w +
                 ",\r\n";
        }
        return s;
    }

    std::string TablesStage() {
        tables = 0;
        uniform = Chance(2);
        doubles = Chance(2) ? 1 : 5;
        std::string s = "STARTTABLES,\r\n";
        if (significance && Chance(2))
            s += "FORMAT=SIG 5,\r\n";
        const std::string usual = weights[Pick(static_cast<unsigned>(weights.size()))];
        const int groups = 2 + static_cast<int>(Pick(6));
        bool filtered = false;
        for (int g = 0; g < groups; ++g) {
            if (valueRuns && Chance(2)) {
                s += ValueRun(usual);
                continue;
            }
            if (wideBanner && Chance(2)) {
                // Tables by the wide banner, one after another.
                for (int k = 1 + static_cast<int>(Pick(4)); k > 0; --k)
                    s += Table(usual, Side(), "$WB");
                continue;
            }
            const unsigned shape = Pick(10);
            auto some = [&](int most, const std::string& weight) {
                std::string t;
                for (int k = 1 + static_cast<int>(Pick(static_cast<unsigned>(most))); k > 0; --k)
                    t += Table(weight);
                return t;
            };
            if (shape < 3) {
                s += some(4, usual);
            } else if (shape == 3) {
                s += "IF " + Condition() + ", " + Table(usual);
            } else if (shape == 4) {
                // Now and then a branch holds a one-line IF, tabulates the
                // first branch's first table again, or a table of a weight
                // of its own among those of the usual one.
                const std::string first = Table(usual);
                auto branch = [&] {
                    std::string t = some(2, usual);
                    if (Chance(4))
                        t += "IF " + Condition() + ", " + Table(usual);
                    if (Chance(4))
                        t += first;
                    if (Chance(4))
                        t += Table(weights[Pick(static_cast<unsigned>(weights.size()))]) +
                             some(2, usual);
                    return t;
                };
                s += "IF " + Condition() + ", THEN,\r\n" + first + some(2, usual);
                for (int e = static_cast<int>(Pick(3)); e > 0; --e)
                    s += "ELSEIF " + Condition() + ", THEN,\r\n" + branch();
                if (Chance(2))
                    s += "ELSE,\r\n" + branch();
                s += "ENDIF,\r\n";
            } else if (shape == 5) {
                s += "FILTER " + filters[Pick(static_cast<unsigned>(filters.size()))] + ",\r\n" +
                     some(3, usual);
                filtered = true;
                if (Chance(2)) {
                    s += "FILTER OFF,\r\n";
                    filtered = false;
                }
            } else if (shape == 6) {
                s += "IF " + Condition() + ", THEN,\r\n" + some(2, usual) + "ENDIF,\r\n" +
                     some(2, usual);
            } else if (shape == 7) {
                // A weight for every table of the group besides its own.
                s += std::string("SELECT WR ") + (Chance(2) ? "$WT" : "$CN") + ",\r\n" +
                     some(4, usual) + "SELECT WR 1,\r\n";
            } else if (shape == 8) {
                // Tables of a weight of their own beside those of the usual
                // one (e.g. unweighted bases), so that runs meet a change
                // of weight between stretches of one weight.
                const std::string own = weights[Pick(static_cast<unsigned>(weights.size()))];
                s += some(4, own);
                s += some(4, usual);
            } else {
                // The same table twice, so that runs meet tables of one
                // shape side by side.
                const std::string row = Side(), column = Side();
                s += Table(usual, row, column);
                s += Table(usual, row, column);
            }
        }
        return s + (filtered ? "FILTER OFF,\r\n" : "") + "FINISHTABLES,\r\n";
    }

    std::string PrintStage() const {
        std::string s = "STARTPRINT,\r\n";
        for (int t = 1; t <= tables; ++t)
            s += "PRINTTABLE #T" + std::to_string(t) + ",\r\n";
        return s + "FINISHPRINT,\r\n";
    }

    // An answer's value: mostly one of its codes, sometimes one past them,
    // 0 or blank.
    int AnswerValue(const Field& a) {
        const unsigned k = Pick(12);
        if (k == 0)
            return -1; // blank
        if (k == 1)
            return 0;
        if (k == 2)
            return std::min(a.most + static_cast<int>(Pick(3)), a.width == 2 ? 99 : 9);
        return 1 + static_cast<int>(Pick(static_cast<unsigned>(a.most)));
    }
    int WeightValue() {
        const unsigned k = Pick(14);
        if (k == 0)
            return -1; // missing
        if (k == 1)
            return 0;
        return 1 + static_cast<int>(Pick(k == 2 ? 9999 : 250));
    }

    static void Put(std::string& card, int column, int width, int value) {
        if (value < 0)
            return;
        std::string digits = std::to_string(value);
        digits.insert(0, static_cast<size_t>(std::max(0, width - static_cast<int>(digits.size()))),
                      '0');
        card.replace(static_cast<size_t>(column - 1), static_cast<size_t>(width), digits);
    }

    // A column-binary card from the punches of each column: two
    // characters a column, 0x20 plus its upper six rows (V X 0 1 2 3) and
    // 0x20 plus its lower six (4 to 9).
    static std::string BinaryCard(const std::vector<unsigned>& punches) {
        std::string s;
        for (const unsigned code : punches) {
            s += static_cast<char>(0x20 + ((code >> 10) & 0x3F));
            s += static_cast<char>(0x20 + ((code >> 4) & 0x3F));
        }
        return s + "\r\n";
    }
    static unsigned Punch(int row) { return 0x8000u >> (2 + row); } // rows 0 to 9

    std::string Data(int records) {
        std::string bytes;
        if (form == DataForm::Csv) {
            std::vector<std::string> header = {"SERIAL", "WT", "CN", "X1", "RV"};
            for (const Field& a : answers)
                header.push_back(a.name);
            std::shuffle(header.begin(), header.end(), random);
            for (size_t c = 0; c < header.size(); ++c)
                bytes += (c > 0 ? "," : "") + header[c];
            bytes += "\r\n";
            for (int r = 1; r <= records; ++r) {
                for (size_t c = 0; c < header.size(); ++c) {
                    if (c > 0)
                        bytes += ',';
                    int value = 0;
                    const std::string& h = header[c];
                    if (h == "SERIAL")
                        value = r;
                    else if (h == "WT")
                        value = WeightValue();
                    else if (h == "CN" || h == "X1" || h == "RV")
                        value = Chance(8) ? -1 : static_cast<int>(Pick(10));
                    else
                        value =
                            AnswerValue(answers[static_cast<size_t>(std::stoi(h.substr(1)) - 1)]);
                    if (value >= 0)
                        bytes += std::to_string(value);
                }
                bytes += "\r\n";
            }
            return bytes;
        }
        if (form == DataForm::Binary) {
            for (int r = 1; r <= records; ++r) {
                std::vector<unsigned> punches(static_cast<size_t>(recordLength), 0);
                auto digits = [&](int column, int width, int value) {
                    if (value < 0)
                        return;
                    for (int d = width - 1; d >= 0; --d, value /= 10)
                        punches[static_cast<size_t>(column - 1 + d)] = Punch(value % 10);
                };
                // Now and then the serial of the record before, or one
                // with a column left blank.
                if (serial)
                    digits(1, serialWidth, Chance(40) ? r - 1 : r);
                if (serial && Chance(60))
                    punches[Pick(static_cast<unsigned>(serialWidth))] = 0;
                for (const Field& a : answers) {
                    // No punch, one or a few, now and then the 0 row.
                    unsigned code = 0;
                    for (int p = static_cast<int>(Pick(4)); p > 0; --p)
                        code |= Punch(Chance(10) ? 0 : 1 + static_cast<int>(Pick(9)));
                    punches[static_cast<size_t>(a.column - 1)] = code;
                }
                digits(weight.column, weight.width, WeightValue());
                digits(count.column, 2, Chance(8) ? -1 : static_cast<int>(Pick(12)));
                bytes += BinaryCard(punches);
            }
            return bytes;
        }
        const int cards = form == DataForm::TwoCards ? 2 : 1;
        for (int r = 1; r <= records; ++r) {
            std::string card[3];
            for (int c = 1; c <= cards; ++c) {
                card[c] = std::string(static_cast<size_t>(recordLength), ' ');
                if (serial)
                    Put(card[c], 1, serialWidth, r);
                if (cardColumn > 0 && form != DataForm::Columns)
                    Put(card[c], cardColumn, 1, c);
            }
            for (const Field& a : answers)
                Put(card[std::max(a.card, 1)], a.column, a.width, AnswerValue(a));
            Put(card[std::max(weight.card, 1)], weight.column, weight.width, WeightValue());
            Put(card[std::max(count.card, 1)], count.column, 2,
                Chance(8) ? -1 : static_cast<int>(Pick(12)));
            // Now and then a blank line before a record, a serial of the
            // record before or after it, a faulty or a blank one or one with
            // blanks before its digits, a card left out or the cards in
            // turn, a line with its trailing blanks taken off.
            if (Chance(40))
                bytes += "\r\n";
            if (serial && Chance(40)) {
                const std::string number = std::to_string(r);
                const std::string others[] = {
                    std::to_string(r - 1), "1A", std::to_string(r + 1),
                    std::string(static_cast<size_t>(serialWidth), ' '),
                    std::string(static_cast<size_t>(std::max<int>(
                                    1, serialWidth - static_cast<int>(number.size()))),
                                ' ') +
                        number};
                std::string other = others[Pick(5)];
                if (static_cast<int>(other.size()) > serialWidth)
                    other.erase(0, other.size() - static_cast<size_t>(serialWidth));
                for (int c = 1; c <= cards; ++c)
                    card[c].replace(static_cast<size_t>(serialWidth - other.size()), other.size(),
                                    other);
            }
            int order[2] = {1, 2};
            int lines = cards;
            if (cards == 2 && Chance(25))
                order[0] = order[1], lines = 1;
            else if (cards == 2 && Chance(25))
                std::swap(order[0], order[1]);
            for (int c = 0; c < lines; ++c) {
                std::string line = card[order[c]];
                if (Chance(20))
                    line.erase(line.find_last_not_of(' ') + 1);
                bytes += line + "\r\n";
            }
            // Every so many records (by number, so that no draw of the
            // later jobs moves) a card read twice, or one of a card number
            // the job does not declare or of none.
            if (cards == 2 && r % 37 == 0)
                bytes += card[2] + "\r\n";
            if (cards == 2 && (r % 41 == 0 || r % 43 == 0)) {
                std::string odd = card[1];
                odd[static_cast<size_t>(cardColumn - 1)] = r % 41 == 0 ? '7' : ' ';
                bytes += odd + "\r\n";
            }
        }
        return bytes;
    }
};

class FastWaysRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        HostInitTables("CXX"); // the tables a compile needs, as a host sets them up
    }
    void TearDown() override {
        SetFastWays(true);
        RunTest::TearDown();
    }

    // Every file the run left in the folder but the job's own (the log's
    // lines masked), and the lines it printed.
    std::vector<std::string> Outcome(const Job& job) {
        CreateDirectoryA(scratch.File("kfile").c_str(), nullptr);
        Write(job.dataName, job.data);
        Write("s.stp", job.script);
        std::vector<std::string> outcome = {"status " + std::to_string(Run("s.stp"))};
        for (const std::string& line : Lines())
            outcome.push_back(line);
        // The files beside the script and the run's own in its kfile
        // folder (the intermediate data and tables files among them).
        std::vector<std::string> names;
        for (const std::string folder : {"", "kfile\\"}) {
            WIN32_FIND_DATAA found;
            HANDLE find = FindFirstFileA(scratch.File(folder + "*").c_str(), &found);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            do
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    names.push_back(folder + found.cFileName);
            while (FindNextFileA(find, &found));
            FindClose(find);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name == job.dataName || name == "s.stp")
                continue;
            outcome.push_back("file " + name);
            if (name == "s Log.txt") {
                for (const std::string& line : LogFileLines("s.stp"))
                    outcome.push_back(line);
            } else {
                std::string bytes = FileBytes(scratch.File(name));
                // The XML file's header holds the day and time of the run.
                for (const char* tag : {"<date>", "<time>"}) {
                    const size_t at = bytes.find(tag);
                    const size_t end = bytes.find("</", at);
                    if (at != std::string::npos && end != std::string::npos)
                        bytes.replace(at, end - at, tag);
                }
                outcome.push_back(bytes);
            }
            DeleteFileA(scratch.File(name).c_str());
        }
        DeleteFileA(scratch.File(job.dataName).c_str());
        return outcome;
    }

    void ExpectRoundsAlike(JobMaker& maker, int rounds);

    void ExpectJobAlike(const Job& job);
};

// The name of each file an outcome holds.
std::vector<std::string> FileNames(const std::vector<std::string>& outcome) {
    std::vector<std::string> names;
    for (const std::string& line : outcome)
        if (line.compare(0, 5, "file ") == 0)
            names.push_back(line.substr(5));
    return names;
}

// Where two outcomes first differ: the entry (the file before it) and the
// bytes around the first difference in it.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string file = "(the lines printed)";
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i].compare(0, 5, "file ") == 0)
            file = a[i];
        if (a[i] == b[i])
            continue;
        size_t at = 0;
        while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at])
            ++at;
        const size_t from = at > 200 ? at - 200 : 0;
        return "entry " + std::to_string(i) + " after " + file + ", byte " + std::to_string(at) +
               ":\n---- fast:\n" + a[i].substr(from, 400) + "\n---- ordinary:\n" +
               b[i].substr(from, 400);
    }
    return "entries " + std::to_string(a.size()) + " against " + std::to_string(b.size());
}

// One job run with the fast ways off and on: the same lines and files,
// and its tables written.
void FastWaysRunTest::ExpectJobAlike(const Job& job) {
    SCOPED_TRACE(job.script);
    SetFastWays(false);
    const std::vector<std::string> ordinary = Outcome(job);
    SetFastWays(true);
    const std::vector<std::string> fast = Outcome(job);
    const std::vector<std::string> names = FileNames(ordinary);
    ASSERT_NE(std::find(names.begin(), names.end(), "s Tables.csv"), names.end());
    EXPECT_TRUE(fast == ordinary) << FirstDifference(fast, ordinary);
}

// Rounds of random jobs, each run with the fast ways off and on: the two
// runs must write the same lines and files, and the job must have compiled
// and written its tables, so that they are compared on tables and not on a
// refusal.  Every other round keeps the records of every TABLES stage
// that may take them back, whether keeping pays for it or not.
void FastWaysRunTest::ExpectRoundsAlike(JobMaker& maker, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const Job job = maker.Make();
        SCOPED_TRACE("round " + std::to_string(round) + " (" + job.summary + ")\n" + job.script);
        SetFastWays(false);
        const std::vector<std::string> ordinary = Outcome(job);
        SetFastWays(true);
        SetKeptRecordsWindows(round % 2);
        const std::vector<std::string> fast = Outcome(job);
        SetKeptRecordsWindows(0);
        const std::vector<std::string> names = FileNames(ordinary);
        const auto printed =
            std::find_if(ordinary.begin(), ordinary.end(),
                         [](const std::string& l) { return l.compare(0, 5, "file ") == 0; });
        ASSERT_NE(std::find(names.begin(), names.end(), "s Tables.csv"), names.end())
            << ::testing::PrintToString(std::vector<std::string>(ordinary.begin(), printed));
        EXPECT_TRUE(fast == ordinary) << FirstDifference(fast, ordinary);
        if (fast != ordinary)
            return;
    }
}

TEST_F(FastWaysRunTest, CompiledJobsWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261217u);
    JobMaker maker(random);
    ExpectRoundsAlike(maker, 150);
}

TEST_F(FastWaysRunTest, JobsWithSignificanceTestsAndTablesOfValuesWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261218u);
    JobMaker maker(random);
    maker.significance = maker.values = true;
    ExpectRoundsAlike(maker, 40);
}

TEST_F(FastWaysRunTest, JobsWithSignificanceTestsByWideBannersWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261220u);
    JobMaker maker(random);
    maker.significance = maker.wideBanner = true;
    ExpectRoundsAlike(maker, 40);
}

TEST_F(FastWaysRunTest, JobsWithNetsAndRecodesOfRangesWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261219u);
    JobMaker maker(random);
    maker.recodes = true;
    ExpectRoundsAlike(maker, 40);
}

TEST_F(FastWaysRunTest, JobsThatChangeSettingsInTheDataStageWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261222u);
    JobMaker maker(random);
    maker.dataFormats = true;
    ExpectRoundsAlike(maker, 30);
}

// A table tabulated again after enough other tables that it lands in a
// later window of the TABLES stage: its cells take additions from two
// windows, which must reach them window by window (all of the first
// window's records before the second's) even when the windows could
// otherwise run as one, or sums of weights in hundredths differ in their
// last bits in the tables file.
TEST_F(FastWaysRunTest, ATableTabulatedAgainInALaterWindowWritesWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261221u);
    Job job;
    job.dataName = "d.asc";
    for (int r = 0; r < 400; ++r) {
        char line[32];
        int n = 0;
        for (int v = 0; v < 10; ++v)
            line[n++] = static_cast<char>('1' + random() % 5);
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%04u\r\n",
                           static_cast<unsigned>(50 + random() % 101));
        job.data.append(line, static_cast<size_t>(n));
    }
    std::string tables, print;
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 10; ++j) {
            if (i == j)
                continue;
            const std::string name = "#T" + std::to_string(i) + "_" + std::to_string(j);
            tables += "TABULATE " + name + " = $V" + std::to_string(i) + " * $V" +
                      std::to_string(j) + " + $WT,\r\n";
            print += "PRINTTABLE " + name + ",\r\n";
        }
    job.script = "STARTCONTROL,\r\nC(A)=d.asc,\r\nCSV2,\r\nFINISHCONTROL,\r\nSTART DATA,\r\n"
                 "RECORDLENGTH 14,\r\n";
    for (int v = 1; v <= 10; ++v)
        job.script += "DEFINE S $V" + std::to_string(v) + " = $" + std::to_string(v) +
                      "/1: 'a', $" + std::to_string(v) + "/2: 'b', $" + std::to_string(v) +
                      "/3: 'c', $" + std::to_string(v) + "/4: 'd', $" + std::to_string(v) +
                      "/5: 'e',\r\n";
    job.script += "DEFINE W $WT = $11-14 / 100,\r\nWRITE,\r\nFINISH DATA,\r\nSTART TABLES,\r\n";
    job.script += tables + "TABULATE #T1_2 = $V3 * $V4 + $WT,\r\nFINISH TABLES,\r\n";
    job.script += "START PRINT,\r\n" + print + "FINISH PRINT,\r\n";
    ExpectJobAlike(job);
}

// Tables with significance tests whose column axes have different numbers
// of codes, in one run that keeps its totals: each member keeps as many
// columns as the widest, and the cells of its last plane past its own
// highest cell lie on a page the store need not hold; taking the kept cells
// or putting them back must leave those cells alone.
TEST_F(FastWaysRunTest, ARunOfTablesOfFewerAndMoreColumnsWritesWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261223u);
    Job job;
    job.dataName = "D.ASC";
    for (int r = 1; r <= 400; ++r) {
        char line[32];
        std::snprintf(
            line, sizeof line, "%05d%2u%2u%1u%04u%2u\r\n", r,
            static_cast<unsigned>(1 + random() % 10), static_cast<unsigned>(1 + random() % 6),
            static_cast<unsigned>(1 + random() % 6), static_cast<unsigned>(50 + random() % 101),
            static_cast<unsigned>(20 + random() % 41));
        job.data += line;
    }
    job.script =
        "STARTCONTROL,\r\nC(A)=D.ASC,\r\nCSV2,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
        "RECORDLENGTH 16,\r\nSERIALNUMBER $1-5,\r\n"
        "DEFINE S $S1 = $6-7/1: 's1', $6-7/2: 's2', $6-7/3..4: 's3', $6-7/4: 's4', $6-7/5: 's5', "
        "$6-7/6: 's6', $6-7/7: 's7', $6-7/8: 's8', $6-7/9: 's9', $6-7/10: 's10',\r\n"
        "DEFINE S $S2 = $8-9/1: 's1', $8-9/2: 's2', $8-9/3: 's3', $8-9/4: 's4', $8-9/5: 's5', "
        "$8-9/6: 's6',\r\n"
        "DEFINE S $S3 = $10/1: 's1', $10/2: 's2', $10/3: 's3', $10/4..5: 's4', $10/5: 's5', "
        "$10/6: 's6',\r\n"
        "DEFINE M $B1 = $S1/1: 'b1', $S1/2: 'b2', $S1/3: 'b3', $S2/1: 'b4', $S2/2: 'b5',\r\n"
        "DEFINE M $B2 = $S2/1: 'b1', $S2/2: 'b2', $S2/3..4: 'b3', $S3/1: 'b4', $S3/2: 'b5',\r\n"
        "DEFINE W $WT = $11-14 / 100,\r\nDEFINE I $CN = $15-16,\r\nDEFINE W $W2 = $WT * 10,\r\n"
        "WRITE,\r\nFINISHDATA,\r\nSTARTTABLES,\r\nFORMAT=SIG 5,\r\n";
    const char* const tables[] = {
        "@W2 * $B1", "$S1 * $B1 + 1.5", "$S1 * $S2",       "$S1 * $S2", "$S2 * $B1",
        "$B1 * $B1", "$B2 * $B1 + $CN", "$S3 * $B1 + $CN", "$S2 * $S2", "$B1 * $S1"};
    std::string print;
    int n = 0;
    for (const char* table : tables) {
        const std::string name = "#T" + std::to_string(++n);
        job.script += "TABULATE " + name +
                      (std::strchr(table, '+') == nullptr ? " (F=DBL) = " : " = ") + table +
                      ",\r\n";
        print += "PRINTTABLE " + name + ",\r\n";
    }
    job.script += "FINISHTABLES,\r\nSTARTPRINT,\r\n" + print + "FINISHPRINT,\r\n";
    ExpectJobAlike(job);
}

// A TABLES pass of more records than a chunk of the slots, in two windows:
// the first window keeps the pass's first records as it reads them, as many
// as the bytes allowed hold, and the second reads those from memory and the
// rest from the file, going on where the first found the record after the
// last one kept.  A record is kept as the words its slot takes.  In one job
// the records hold ten answers and a weight; in another whole numbers and
// a second weight, blank on some records, make them twice as long; in a
// third an IF before every table sends a record from the first window into
// the second.  The DATA stage keeps the records it writes for the TABLES
// stage after it, whose first window takes them from memory too: in a
// fourth job the DATA stage writes only some records, in a fifth the
// TABLES stage has one window, and in a sixth a second TABLES stage reads
// the file again after the first took the records kept.  A record is kept
// only from the first to the last of its words that the tables read: the
// longer records' last whole number is left out, and in a seventh job a
// whole number before the answers and the second weight and the whole
// number after the first weight are left out too.  None, one, a few, a part
// or all of the pass kept, the files are those of the ordinary ways.
// The records are kept for a stage of any number of windows here; with the
// usual least number of windows the files are the same again.  All that
// holds with each window running over the whole pass, and with the windows
// taking the pass's chunks in turn (each window over a chunk, then the next
// chunk read once, a record's jump to a later window carried there in its
// slot), which they do unless the stage has one window or a table is
// raised from two windows: in an eighth job the first table is tabulated
// again in the last window.
TEST_F(FastWaysRunTest, AStreamedPassReadsItsKeptRecordsAndTheRestAsTheFileHoldsThem) {
    enum class Form {
        Answers,
        LongerRecords,
        JumpsAcrossWindows,
        SomeWritten,
        OneWindow,
        TwoTablesStages,
        WordsUnread,
        TableInTwoWindows
    };
    for (const Form form :
         {Form::Answers, Form::LongerRecords, Form::JumpsAcrossWindows, Form::SomeWritten,
          Form::OneWindow, Form::TwoTablesStages, Form::WordsUnread, Form::TableInTwoWindows}) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
        std::mt19937 random(20261224u);
        const bool unread = form == Form::WordsUnread;
        const bool longer = form == Form::LongerRecords || unread;
        Job job;
        job.dataName = "d.asc";
        for (int r = 1; r <= 12345; ++r) {
            char line[48];
            int n = std::snprintf(line, sizeof line, "%05d", r);
            for (int v = 0; v < 10; ++v)
                line[n++] = static_cast<char>('0' + random() % 7);
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%04u",
                               static_cast<unsigned>(random() % 160));
            if (longer) {
                // A whole number, a second weight (blank on some records)
                // and another whole number.
                const unsigned second = static_cast<unsigned>(random() % 300);
                n += second < 30 ? std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                                                 "%02u    %02u", second, second % 7)
                                 : std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                                                 "%02u%04u%02u", second % 100, second, second % 13);
            }
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\r\n");
            job.data.append(line, static_cast<size_t>(n));
        }
        job.script = std::string("STARTCONTROL,\r\nC(A)=d.asc,\r\nCSV2,\r\nFINISHCONTROL,\r\n") +
                     "START DATA,\r\nRECORDLENGTH " + (longer ? "27" : "19") +
                     ",\r\nSERIALNUMBER $1-5,\r\n";
        if (unread)
            job.script += "DEFINE I $N0 = $3-5,\r\n";
        for (int v = 1; v <= 10; ++v) {
            const std::string field = "$" + std::to_string(5 + v);
            job.script += "DEFINE S $V" + std::to_string(v) + " = " + field + "/1: 'a', " + field +
                          "/2: 'b', " + field + "/3: 'c', " + field + "/4: 'd', " + field +
                          "/5: 'e',\r\n";
        }
        if (longer)
            job.script += "DEFINE I $N1 = $20-21,\r\n";
        job.script += "DEFINE W $WT = $16-19 / 100,\r\n";
        if (longer)
            job.script += "DEFINE W $W2 = $22-25 / 10,\r\nDEFINE I $N2 = $26-27,\r\n";
        job.script += form == Form::SomeWritten ? "IF $V1/1..5, THEN,\r\nWRITE,\r\nENDIF,\r\n"
                                                : "WRITE,\r\n";
        job.script += "FINISH DATA,\r\nSTART TABLES,\r\n";
        std::string print;
        for (int i = 1; i <= (form == Form::OneWindow ? 1 : 10); ++i)
            for (int j = i + 1; j <= 10; ++j) {
                const std::string name = "#T" + std::to_string(i) + "_" + std::to_string(j);
                if (form == Form::JumpsAcrossWindows)
                    job.script += "IF $V" + std::to_string(i) + "/1.." +
                                  std::to_string(1 + (i + j) % 4) + ", ";
                job.script += "TABULATE " + name + " = $V" + std::to_string(i) + " * $V" +
                              std::to_string(j) +
                              (longer && !unread && (i + j) % 3 == 0 ? " + $W2" : " + $WT") +
                              ",\r\n";
                print += "PRINTTABLE " + name + ",\r\n";
            }
        if (form == Form::TableInTwoWindows)
            job.script += "TABULATE #T1_2 = $V1 * $V2 + $WT,\r\n";
        job.script += "FINISH TABLES,\r\n";
        if (form == Form::TwoTablesStages) {
            job.script += "START TABLES,\r\n";
            for (int j = 1; j <= 10; ++j) {
                const std::string name = "#U" + std::to_string(j);
                job.script += "TABULATE " + name + " = $V" + std::to_string(j) + " * $V" +
                              std::to_string(11 - j) + " + $WT,\r\n";
                print += "PRINTTABLE " + name + ",\r\n";
            }
            job.script += "FINISH TABLES,\r\n";
        }
        job.script += "START PRINT,\r\n" + print + "FINISH PRINT,\r\n";
        SetFastWays(false);
        const std::vector<std::string> ordinary = Outcome(job);
        const std::vector<std::string> names = FileNames(ordinary);
        ASSERT_NE(std::find(names.begin(), names.end(), "s Tables.csv"), names.end());
        SetFastWays(true);
        // The bytes a kept record takes: the words of its slot from the
        // answers' to the last weight's that the tables read.
        const size_t record = unread ? 16 : longer ? 24 : 12;
        const bool inTurn = form != Form::OneWindow && form != Form::TableInTwoWindows;
        for (const bool chunksInTurn : {false, true}) {
            SCOPED_TRACE(chunksInTurn ? "chunks in turn" : "each window over the pass");
            SetChunksInTurn(chunksInTurn);
            const int64_t passesBefore = PassesTakenInTurn();
            for (const size_t bytes : {size_t{0}, size_t{2}, record, 5 * record + 1,
                                       size_t{100000}, 12344 * record, size_t{16} << 20}) {
                SCOPED_TRACE("kept bytes " + std::to_string(bytes));
                SetPassKeptBytes(bytes);
                SetKeptRecordsWindows(1);
                const std::vector<std::string> fast = Outcome(job);
                SetKeptRecordsWindows(0);
                SetPassKeptBytes(size_t{16} << 20);
                EXPECT_TRUE(fast == ordinary) << FirstDifference(fast, ordinary);
            }
            SCOPED_TRACE("the usual least number of windows");
            const std::vector<std::string> fast = Outcome(job);
            SetChunksInTurn(true);
            EXPECT_TRUE(fast == ordinary) << FirstDifference(fast, ordinary);
            EXPECT_EQ(PassesTakenInTurn() > passesBefore, chunksInTurn && inTurn);
        }
    }
}

TEST_F(FastWaysRunTest, JobsWithMentionColumnsWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261225u);
    JobMaker maker(random);
    maker.mentions = true;
    ExpectRoundsAlike(maker, 60);
}

TEST_F(FastWaysRunTest, JobsWithStatisticsTablesWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261222u);
    JobMaker maker(random);
    maker.statistics = true;
    ExpectRoundsAlike(maker, 40);
}

// Tables of values one after another run as one step, from a jump into any
// of them on.
TEST_F(FastWaysRunTest, JobsWithRunsOfTablesOfValuesWriteWhatTheOrdinaryWaysWrite) {
    std::mt19937 random(20261224u);
    JobMaker maker(random);
    maker.valueRuns = true;
    ExpectRoundsAlike(maker, 40);
    maker.significance = true;
    ExpectRoundsAlike(maker, 20);
}

} // namespace
