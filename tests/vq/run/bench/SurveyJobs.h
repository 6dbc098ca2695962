// The jobs of the whole-run benchmark's survey family: the same 45 weighted
// 5x5 tables (unweighted in one job, weighted by a whole number in one, with
// significance tests in one, ten tables of values beside them in another,
// ten statistics tables beside them in another, in one with nets of the
// answers as their rows, and in one each answer by
// a banner of six columns: a total, two answers' top two boxes and three
// age groups, in one 5x9 tables by region with significance tests, in one
// 5x16 tables by sixteen age groups with significance tests, in one
// weighted by a weight that is 0 on some records, in one ten tables of
// the ages by each answer besides, printed as the base, mean and standard
// deviation of the ages, and in two, of fixed columns and of CSV data, of
// answers multi-coded from two mention columns each)
// over records as survey jobs read them, each job with one form that
// ordinary jobs use and the job it is measured against, the same job
// without that form.  The records: a serial number in columns 1-7, ten
// 5-code answers in columns 8-17, an age in columns 18-19, a weight in
// hundredths in columns 20-23, a region in column 24 and the card number 1
// in column 25.  The same respondents are written as one card a record, as
// two cards a record (the first five answers, the age, weight and region on
// card 1, the other five answers on card 2, each card with the serial and
// its card number in column 25), as CSV rows and as column-binary cards.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace survey {

constexpr int Answers = 10;
constexpr int CardColumns = 25;

// One job of the family: its name, what it is measured against (an empty
// name: the family's base) and its script.
struct Job {
    std::string name;
    std::string against;
    std::string script;
};

// The respondents' files in the folder: survey.asc, survey-cards.asc,
// survey.csv and survey.cba.
inline void WriteSurveyData(const std::string& folder, int records) {
    FILE* one = std::fopen((folder + "\\survey.asc").c_str(), "wb");
    FILE* two = std::fopen((folder + "\\survey-cards.asc").c_str(), "wb");
    FILE* csv = std::fopen((folder + "\\survey.csv").c_str(), "wb");
    FILE* binary = std::fopen((folder + "\\survey.cba").c_str(), "wb");
    std::fputs("SERIAL,I1,I2,I3,I4,I5,I6,I7,I8,I9,I10,AGE,WT,REGION\r\n", csv);
    unsigned state = 20261216u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    std::string a, b, c, d;
    for (int r = 1; r <= records; ++r) {
        char card[CardColumns + 1];
        char answers[Answers];
        for (char& answer : answers)
            answer = static_cast<char>('1' + next() % 5);
        const unsigned age = 18 + next() % 63, weight = 50 + next() % 101, region = 1 + next() % 9;
        std::snprintf(card, sizeof card, "%07d%.10s%02u%04u%u1", r, answers, age, weight, region);
        a.append(card, CardColumns).append("\r\n");
        char first[CardColumns + 1], second[CardColumns + 1];
        std::snprintf(first, sizeof first, "%07d%.5s     %02u%04u%u1", r, answers, age, weight,
                      region);
        std::snprintf(second, sizeof second, "%07d%.5s            2", r, answers + 5);
        b.append(first, CardColumns).append("\r\n").append(second, CardColumns).append("\r\n");
        char row[96];
        int n = std::snprintf(row, sizeof row, "%d", r);
        for (char answer : answers)
            n += std::snprintf(row + n, sizeof row - static_cast<size_t>(n), ",%c", answer);
        std::snprintf(row + n, sizeof row - static_cast<size_t>(n), ",%u,%u,%u\r\n", age, weight,
                      region);
        c += row;
        // A column-binary card: each column two characters, 0x20 plus its
        // upper six rows (V X 0 1 2 3) and 0x20 plus its lower six (4 to 9);
        // a digit is the single punch of its row.
        for (int k = 0; k < CardColumns; ++k) {
            const int digit = card[k] - '0';
            const unsigned code = 0x8000u >> (2 + digit);
            d += static_cast<char>(0x20 + ((code >> 10) & 0x3F));
            d += static_cast<char>(0x20 + ((code >> 4) & 0x3F));
        }
        d += "\r\n";
        if (a.size() > (1u << 20) || r == records) {
            std::fwrite(a.data(), 1, a.size(), one);
            std::fwrite(b.data(), 1, b.size(), two);
            std::fwrite(c.data(), 1, c.size(), csv);
            std::fwrite(d.data(), 1, d.size(), binary);
            a.clear();
            b.clear();
            c.clear();
            d.clear();
        }
    }
    std::fclose(one);
    std::fclose(two);
    std::fclose(csv);
    std::fclose(binary);
}

// The forms a job can have.
struct Form {
    bool serial = true;
    bool cardNumber = false; // a card-number column on one-card records
    bool twoCards = false;   // records of two cards
    bool dataIf = false;     // an IF block and a FILTER in the DATA stage
    bool tablesIf = false;   // an IF and a FILTER in the TABLES stage
    bool multi = false;      // multi-coded answers
    bool csv = false;
    bool binary = false;
    bool noWeight = false;     // tables with no weight (the weight is still defined)
    bool significance = false; // significance tests on the tables (pair columns)
    bool values = false;       // ten tables of values (the mean age by each answer) besides
    bool wholeWeight = false;  // the tables weighted by a whole-number variable (the weight field)
    bool nets = false;         // each answer's net of agree, neither and disagree as the rows
    bool banner = false;       // the tables' columns a banner of conditions on answers and the age
    bool regionBanner = false; // the region's 9 codes as every table's columns
    bool bases = false;        // eight unweighted tables (counts) after the weighted ones
    bool statistics = false;   // ten statistics tables (the ages by each answer) besides
    bool elseIf = false;       // every table in an IF/ELSEIF/ELSE group on the next answer
    bool ageBanner = false;    // sixteen age groups as every table's columns
    bool zeroWeights = false;  // the weight half a point lower, so that one record in 101 weighs 0
    bool mentions = false;     // multi-coded answers of two mention columns (MentionDefine)
    // Ten tables of the ages by each answer printed as their statistics (the
    // base, the mean and the standard deviation) besides.
    bool valueStatistics = false;
};

// With the mention columns form each answer is multi-coded from two
// columns, the answer's own as the first mention and the next answer's as
// the second: code k when either column holds k, as a questionnaire's
// mentions are joined into one variable.
inline std::string MentionDefine(int v, const std::string& first, const std::string& second,
                                 const char* const (&labels)[5]) {
    std::string s = "DEFINE M $V" + std::to_string(v) + " = ";
    for (int code = 1; code <= 5; ++code)
        s += first + "/" + std::to_string(code) + "+" + second + "/" + std::to_string(code) +
             ": '" + labels[code - 1] + "'" + (code < 5 ? ", " : ",\r\n");
    return s;
}

// The ten tables of the ages by each answer with their statistics rows,
// their titles and their PRINTTABLEs, after the job's other tables.
inline void AddValueStatistics(std::string& s, std::string& print) {
    for (int v = 1; v <= Answers; ++v) {
        char line[96];
        std::snprintf(line, sizeof line, "TABULATE #B%d (F=BST/AVG/SDV) = @AGE * $V%d + $WT,\r\n",
                      v, v);
        s += line;
        std::snprintf(line, sizeof line, "VT #B%d='Age statistics by V%d',\r\n", v, v);
        s += line;
        std::snprintf(line, sizeof line, "PRINTTABLE #B%d,\r\n", v);
        print += line;
    }
}

inline std::string Script(const Form& form, bool tableFiles = false) {
    static const char* const labels[5] = {"Strongly agree", "Agree", "Neither", "Disagree",
                                          "Strongly disagree"};
    const bool cards = form.cardNumber || form.twoCards;
    std::string s = "STARTCONTROL,\r\n";
    s += form.csv        ? "CSVDATA,\r\nC(A)=survey.csv,\r\n"
         : form.binary   ? "BINARYDATA,\r\nC(A)=survey.cba,\r\n"
         : form.twoCards ? "C(A)=survey-cards.asc,\r\n"
                         : "C(A)=survey.asc,\r\n";
    if (tableFiles)
        s += "CSV2,\r\nXTABML,\r\n";
    s += "FINISHCONTROL,\r\nSTART DATA,\r\n";
    if (!cards && !form.csv)
        s += "RECORDLENGTH 25,\r\n";
    if (form.serial)
        s += form.csv ? "SERIALNUMBER,\r\n" : "SERIALNUMBER $1-7,\r\n";
    if (form.twoCards)
        s += "CARDNUMBERS 1,2 INCOLUMN 25,\r\n";
    else if (form.cardNumber)
        s += "CARDNUMBER 1 INCOLUMN 25,\r\n";
    // The place of answer v (from 0), of the age and the weight.
    auto column = [&](int v) {
        if (form.twoCards)
            return (v < 5 ? 100 : 200) + 8 + v % 5;
        return (cards ? 100 : 0) + 8 + v;
    };
    const int base = cards ? 100 : 0;
    for (int v = 1; form.csv && v <= Answers; ++v)
        s += "DEFINE I $I" + std::to_string(v) + " = $*,\r\n";
    if (form.dataIf)
        s += "IF $" + std::to_string(base + 24) + "/1..9, THEN,\r\n";
    for (int v = 1; v <= Answers; ++v) {
        const std::string from = form.csv ? std::string("$I") + std::to_string(v)
                                          : std::string("$") + std::to_string(column(v - 1));
        if (form.mentions) {
            s += MentionDefine(v, from,
                               form.csv ? std::string("$I") + std::to_string(v % Answers + 1)
                                        : std::string("$") + std::to_string(column(v % Answers)),
                               labels);
            continue;
        }
        if (form.multi) {
            // Each answer's codes 1-3 and the next answer's codes 4-5: none,
            // one or two codes a record.
            const std::string second = form.csv
                                           ? std::string("$I") + std::to_string(v % Answers + 1)
                                           : std::string("$") + std::to_string(column(v % Answers));
            s += "DEFINE M $V" + std::to_string(v) + " = ";
            for (int code = 1; code <= 5; ++code)
                s += (code <= 3 ? from : second) + "/" + std::to_string(code) + ": '" +
                     labels[code - 1] + "'" + (code < 5 ? ", " : ",\r\n");
            continue;
        }
        s += "DEFINE S $V" + std::to_string(v) + " = ";
        for (int code = 1; code <= 5; ++code)
            s += from + "/" + std::to_string(code) + ": '" + labels[code - 1] + "'" +
                 (code < 5 ? ", " : ",\r\n");
        if (form.nets)
            s += "DEFINE S $N" + std::to_string(v) + " = " + from + "/1..2: 'Agree', " + from +
                 "/3: 'Neither', " + from + "/4..5: 'Disagree',\r\n";
    }
    if (form.dataIf)
        s += "ENDIF,\r\n";
    if (form.csv)
        s += "DEFINE I $AGE = $*,\r\nDEFINE W $WT = $* / 100,\r\nDEFINE I $REGION = $*,\r\n";
    else
        s += "DEFINE I $AGE = $" + std::to_string(base + 18) + "-" + std::to_string(base + 19) +
             ",\r\nDEFINE W $WT = $" + std::to_string(base + 20) + "-" + std::to_string(base + 23) +
             (form.zeroWeights ? " / 100 - 0.5,\r\n" : " / 100,\r\n");
    if (form.wholeWeight)
        s += "DEFINE I $WI = $" + std::to_string(base + 20) + "-" + std::to_string(base + 23) +
             ",\r\n";
    if (form.banner)
        s += "DEFINE M $BAN = T: 'Total', $V1/1..2: 'V1 agree', $V2/1..2: 'V2 agree', "
             "$AGE/18..34: 'Young', $AGE/35..54: 'Middle', $AGE/55..99: 'Older',\r\n";
    if (form.dataIf)
        s += "FILTER $V1/1,\r\nDEFINE S $TOP = T: 'Top box',\r\nFILTER OFF,\r\n";
    if (form.regionBanner) {
        const std::string region = "$" + std::to_string(base + 24);
        s += "DEFINE S $REG =";
        for (int code = 1; code <= 9; ++code)
            s += " " + region + "/" + std::to_string(code) + ": 'Region " + std::to_string(code) +
                 "'" + (code < 9 ? "," : ",\r\n");
    }
    if (form.ageBanner) {
        // Ages 18 to 81 in groups of four years.
        const std::string age =
            "$" + std::to_string(base + 18) + "-" + std::to_string(base + 19) + "/";
        s += "DEFINE S $AGB =";
        for (int code = 1; code <= 16; ++code) {
            const int from = 14 + 4 * code;
            s += " " + age + std::to_string(from) + ".." + std::to_string(from + 3) + ": 'Ages " +
                 std::to_string(from) + "-" + std::to_string(from + 3) + "'" +
                 (code < 16 ? "," : ",\r\n");
        }
    }
    s += "WRITE,\r\nFINISH DATA,\r\nSTART TABLES,\r\n";
    if (form.significance)
        s += "FORMAT=SIG 5,\r\n";
    std::string print = "START PRINT,\r\n";
    // With elseIf the tables of each answer and those after it go in three
    // branches on the next answer: agree, neither, disagree; a branch that
    // would have none takes the group's first table.
    auto branch = [&](int i, int b) {
        std::string t;
        for (int j = i + 1; j <= Answers; ++j)
            if ((j - i - 1) % 3 == b || (i + b >= Answers && j == i + 1)) {
                char line[96];
                std::snprintf(line, sizeof line, "TABULATE #T%d_%d = $V%d * $V%d%s,\r\n", i, j, i,
                              j, form.noWeight ? "" : " + $WT");
                t += line;
            }
        return t;
    };
    for (int i = 1; form.elseIf && i < Answers; ++i) {
        const std::string next = "$V" + std::to_string(i + 1);
        s += "IF " + next + "/1..2, THEN,\r\n" + branch(i, 0) + "ELSEIF " + next + "/3, THEN,\r\n" +
             branch(i, 1) + "ELSE,\r\n" + branch(i, 2) + "ENDIF,\r\n";
    }
    for (int i = 1; i <= Answers; ++i)
        for (int j = i + 1; j <= Answers; ++j) {
            // With tablesIf: the first table under a FILTER, and the table
            // of each answer and the next under an IF.
            const bool filtered = form.tablesIf && i == 1 && j == 2;
            const bool conditional = form.tablesIf && !filtered && j == i + 1;
            char line[160];
            if (filtered)
                s += "FILTER $V10/1,\r\n";
            if (conditional)
                std::snprintf(line, sizeof line, "IF $V%d/1..4, ", i);
            s += conditional ? line : "";
            // With the region banner the table of each answer and another
            // is the answer by region; likewise by age group.
            const std::string column = form.banner         ? std::string("$BAN")
                                       : form.regionBanner ? std::string("$REG")
                                       : form.ageBanner    ? std::string("$AGB")
                                                           : std::string("$V") + std::to_string(j);
            std::snprintf(line, sizeof line, "TABULATE #T%d_%d = $%c%d * %s%s,\r\n", i, j,
                          form.nets ? 'N' : 'V', i, column.c_str(),
                          form.noWeight      ? ""
                          : form.wholeWeight ? " + $WI"
                                             : " + $WT");
            // With elseIf the tables were tabulated in their groups above.
            if (!form.elseIf)
                s += line;
            if (filtered)
                s += "FILTER OFF,\r\n";
            std::snprintf(line, sizeof line, "VT #T%d_%d='V%d by V%d',\r\n", i, j, i, j);
            s += line;
            std::snprintf(line, sizeof line, "PRINTTABLE #T%d_%d,\r\n", i, j);
            print += line;
        }
    // Ten tables beside the 45: tables of values (the mean age by each
    // answer), or statistics tables (the ages by each answer, with room for
    // every age the records hold, 18 to 80).
    const struct {
        bool on;
        char name;
        const char *rows, *title;
    } besides[] = {{form.values, 'A', "@AGE", "Age"}, {form.statistics, 'S', "$AGE(70)", "Ages"}};
    for (const auto& b : besides)
        for (int v = 1; b.on && v <= Answers; ++v) {
            char line[96];
            std::snprintf(line, sizeof line, "TABULATE #%c%d = %s * $V%d + $WT,\r\n", b.name, v,
                          b.rows, v);
            s += line;
            std::snprintf(line, sizeof line, "VT #%c%d='%s by V%d',\r\n", b.name, v, b.title, v);
            s += line;
            std::snprintf(line, sizeof line, "PRINTTABLE #%c%d,\r\n", b.name, v);
            print += line;
        }
    for (int v = 2; form.bases && v <= 9; ++v) {
        char line[96];
        std::snprintf(line, sizeof line, "TABULATE #U%d = $V1 * $V%d,\r\n", v, v);
        s += line;
        std::snprintf(line, sizeof line, "VT #U%d='V1 by V%d, unweighted',\r\n", v, v);
        s += line;
        std::snprintf(line, sizeof line, "PRINTTABLE #U%d,\r\n", v);
        print += line;
    }
    if (form.valueStatistics)
        AddValueStatistics(s, print);
    return s + "FINISH TABLES,\r\n" + print + "FINISH PRINT,\r\n";
}

// The family: each job with a form, after the job it is measured against.
inline std::vector<Job> Jobs() {
    Form plain;
    plain.serial = false;
    Form serial;
    std::vector<Job> jobs = {{"no serial", "", Script(plain)},
                             {"serial", "no serial", Script(serial)}};
    auto add = [&](const char* name, void (*set)(Form&)) {
        Form f;
        set(f);
        jobs.push_back({name, "serial", Script(f)});
    };
    add("card number", [](Form& f) { f.cardNumber = true; });
    add("two cards", [](Form& f) { f.twoCards = true; });
    add("IF/FILTER in DATA", [](Form& f) { f.dataIf = true; });
    add("IF/FILTER in TABLES", [](Form& f) { f.tablesIf = true; });
    add("multi-coded", [](Form& f) { f.multi = true; });
    add("CSV", [](Form& f) { f.csv = true; });
    add("column-binary", [](Form& f) { f.binary = true; });
    add("no weight", [](Form& f) { f.noWeight = true; });
    add("significance tests", [](Form& f) { f.significance = true; });
    add("tables of values", [](Form& f) { f.values = true; });
    add("whole-number weight", [](Form& f) { f.wholeWeight = true; });
    add("nets in DATA", [](Form& f) { f.nets = true; });
    add("banner", [](Form& f) { f.banner = true; });
    add("sig. tests, 9-code banner", [](Form& f) {
        f.significance = true;
        f.regionBanner = true;
    });
    add("unweighted tables besides", [](Form& f) { f.bases = true; });
    add("statistics tables", [](Form& f) { f.statistics = true; });
    add("IF/ELSEIF/ELSE in TABLES", [](Form& f) { f.elseIf = true; });
    add("sig. tests, 16-code banner", [](Form& f) {
        f.significance = true;
        f.ageBanner = true;
    });
    add("weights of 0", [](Form& f) { f.zeroWeights = true; });
    add("mention columns", [](Form& f) { f.mentions = true; });
    add("mention columns, CSV", [](Form& f) {
        f.mentions = true;
        f.csv = true;
    });
    add("statistics of values", [](Form& f) { f.valueStatistics = true; });
    return jobs;
}

// The jobs that a plain program does as well, each with the arguments of
// that program (PlainTablesProgram.cpp) before the data file: the same
// tables over the same respondents, whatever form their records take.
struct PlainJob {
    std::string name;
    std::string arguments;
    std::string file; // in the folder
};
inline std::vector<PlainJob> PlainJobs() {
    return {
        {"no serial", "--survey", "survey.asc"},
        {"serial", "--survey", "survey.asc"},
        {"card number", "--survey", "survey.asc"},
        {"two cards", "--survey", "survey.asc"},
        {"CSV", "--survey", "survey.asc"},
        {"column-binary", "--survey", "survey.asc"},
        {"mention columns", "--mentions", "survey.asc"},
        {"mention columns, CSV", "--mentions", "survey.asc"},
        {"statistics of values", "--survey-statistics", "survey.asc"},
    };
}

} // namespace survey
