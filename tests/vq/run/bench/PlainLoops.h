// The plain loops the whole-run benchmark measures the run against: a
// buffered read, the same 45 weighted tables computed directly from the
// file, and the DATA stage's codes and weight written as fixed binary
// records.  Plain C++ and the C library only, so that the plain-loop program
// built from them starts as any small program does.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace plain {

constexpr int Variables = 10;
constexpr int RecordBytes = 26;

// A plain buffered read of the whole file; returns the lines.
inline long long PlainRead(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[1 << 16];
    long long lines = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        for (size_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    std::fclose(file);
    return lines;
}

// The same 45 weighted tables (with their total row and column) computed
// directly from the file, in `Planes` planes: the weighted counts, then the
// unweighted counts and the sums of squared weights, as the run keeps them
// for the significance tests.  Returns the grand total, to keep the work.
template <int Planes> double PlainTables(const std::string& path) {
    static double cells[Variables][Variables][Planes][6][6];
    std::memset(cells, 0, sizeof cells);
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[RecordBytes * 4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t at = 0; at + RecordBytes <= n; at += RecordBytes) {
            const char* r = buffer + at;
            int code[Variables];
            for (int v = 0; v < Variables; ++v)
                code[v] = r[v] >= '1' && r[v] <= '5' ? r[v] - '0' : 0;
            const double w =
                ((r[10] - '0') * 1000 + (r[11] - '0') * 100 + (r[12] - '0') * 10 + (r[13] - '0')) /
                1000.0;
            const double adds[3] = {w, 1.0, w * w};
            for (int i = 0; i < Variables; ++i)
                for (int j = i + 1; j < Variables; ++j)
                    for (int k = 0; k < Planes; ++k) {
                        double(&t)[6][6] = cells[i][j][k];
                        t[0][0] += adds[k];
                        t[code[i]][0] += adds[k];
                        t[0][code[j]] += adds[k];
                        t[code[i]][code[j]] += adds[k];
                    }
        }
    }
    std::fclose(file);
    return cells[0][1][0][0][0];
}

// The same 45 tables in their three planes over the survey jobs' records
// (SurveyJobs.h): lines of 25 columns, the ten answers in columns 8-17, the
// weight in hundredths in columns 20-23.  Each line is found by its line
// feed.  Returns the grand total.
inline double PlainSurveyTables(const std::string& path) {
    static double cells[Variables][Variables][3][6][6];
    std::memset(cells, 0, sizeof cells);
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[1 << 17];
    size_t kept = 0, n;
    auto take = [](const char* r, size_t length) {
        if (length < 23)
            return;
        int code[Variables];
        for (int v = 0; v < Variables; ++v)
            code[v] = r[7 + v] >= '1' && r[7 + v] <= '5' ? r[7 + v] - '0' : 0;
        const double w =
            ((r[19] - '0') * 1000 + (r[20] - '0') * 100 + (r[21] - '0') * 10 + (r[22] - '0')) /
            100.0;
        const double adds[3] = {w, 1.0, w * w};
        for (int i = 0; i < Variables; ++i)
            for (int j = i + 1; j < Variables; ++j)
                for (int k = 0; k < 3; ++k) {
                    double(&t)[6][6] = cells[i][j][k];
                    t[0][0] += adds[k];
                    t[code[i]][0] += adds[k];
                    t[0][code[j]] += adds[k];
                    t[code[i]][code[j]] += adds[k];
                }
    };
    while ((n = std::fread(buffer + kept, 1, sizeof buffer - kept, file)) > 0) {
        const char* at = buffer;
        const char* const end = buffer + kept + n;
        for (const char* feed; (feed = static_cast<const char*>(std::memchr(
                                    at, '\n', static_cast<size_t>(end - at)))) != nullptr;
             at = feed + 1)
            take(at, static_cast<size_t>(feed - at));
        kept = static_cast<size_t>(end - at);
        std::memmove(buffer, at, kept);
    }
    std::fclose(file);
    return cells[0][1][0][0][0];
}

// Each line of a file found by its line feed, handed to `take` with its
// length (the CR kept), read in blocks of 128 KB.
template <typename Take> void ForEachLine(const std::string& path, Take take) {
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[1 << 17];
    size_t kept = 0, n;
    while ((n = std::fread(buffer + kept, 1, sizeof buffer - kept, file)) > 0) {
        const char* at = buffer;
        const char* const end = buffer + kept + n;
        for (const char* feed; (feed = static_cast<const char*>(std::memchr(
                                    at, '\n', static_cast<size_t>(end - at)))) != nullptr;
             at = feed + 1)
            take(at, static_cast<size_t>(feed - at));
        kept = static_cast<size_t>(end - at);
        std::memmove(buffer, at, kept);
    }
    std::fclose(file);
}

// The mention columns job of the survey family over its one-card records:
// each answer multi-coded from its own column and the next answer's (code
// k when either holds k), and the 45 tables of every two of them in their
// three planes.  A record raises the joint cell of each row code and
// column code of every table, and once each variable's total of each of
// its codes and the grand total, from which the tables' total row and
// column are filled at the end (a record lists a code once, so a table's
// total of a code is the variable's).  Returns the grand total.
inline double PlainMentionTables(const std::string& path) {
    static double cells[Variables][Variables][3][6][6];
    static double totals[Variables][3][6];
    static double grand[3];
    std::memset(cells, 0, sizeof cells);
    std::memset(totals, 0, sizeof totals);
    std::memset(grand, 0, sizeof grand);
    ForEachLine(path, [](const char* r, size_t length) {
        if (length < 23)
            return;
        int digit[Variables];
        for (int v = 0; v < Variables; ++v)
            digit[v] = r[7 + v] >= '1' && r[7 + v] <= '5' ? r[7 + v] - '0' : 0;
        // Each variable's codes, without the same code twice.
        int codes[Variables][2], count[Variables];
        for (int v = 0; v < Variables; ++v) {
            const int a = digit[v], b = digit[(v + 1) % Variables];
            int n = 0;
            if (a != 0)
                codes[v][n++] = a;
            if (b != 0 && b != a)
                codes[v][n++] = b;
            count[v] = n;
        }
        const double w =
            ((r[19] - '0') * 1000 + (r[20] - '0') * 100 + (r[21] - '0') * 10 + (r[22] - '0')) /
            100.0;
        const double adds[3] = {w, 1.0, w * w};
        for (int k = 0; k < 3; ++k) {
            grand[k] += adds[k];
            for (int v = 0; v < Variables; ++v)
                for (int c = 0; c < count[v]; ++c)
                    totals[v][k][codes[v][c]] += adds[k];
        }
        for (int i = 0; i < Variables; ++i)
            for (int j = i + 1; j < Variables; ++j)
                for (int k = 0; k < 3; ++k) {
                    double(&t)[6][6] = cells[i][j][k];
                    for (int a = 0; a < count[i]; ++a)
                        for (int c = 0; c < count[j]; ++c)
                            t[codes[i][a]][codes[j][c]] += adds[k];
                }
    });
    for (int i = 0; i < Variables; ++i)
        for (int j = i + 1; j < Variables; ++j)
            for (int k = 0; k < 3; ++k) {
                double(&t)[6][6] = cells[i][j][k];
                t[0][0] = grand[k];
                for (int c = 1; c <= 5; ++c) {
                    t[c][0] = totals[i][k][c];
                    t[0][c] = totals[j][k][c];
                }
            }
    return cells[0][1][0][0][0];
}

// One record of the DATA stage's plain loops: the ten codes (0 for a
// column that is not 1-5) and the weight.
struct DataRecord {
    double weight;
    int16_t codes[Variables];
};

// The codes and weight of a line of at least 14 columns.
inline void FormDataRecord(const char* r, DataRecord& record) {
    for (int v = 0; v < Variables; ++v)
        record.codes[v] = static_cast<int16_t>(r[v] >= '1' && r[v] <= '5' ? r[v] - '0' : 0);
    record.weight =
        ((r[10] - '0') * 1000 + (r[11] - '0') * 100 + (r[12] - '0') * 10 + (r[13] - '0')) / 1000.0;
}

// What the DATA stage does, as a plain loop: the ten codes and the weight
// of each line, written as fixed binary records.  It steps through the
// file a record length at a time, as only a file of lines of one length
// allows.  Returns the sum of the weights, to keep the work.
inline double PlainDataStage(const std::string& path, const std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    FILE* output = std::fopen(out.c_str(), "wb");
    static char buffer[RecordBytes * 4096];
    static DataRecord records[4096];
    double sum = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        size_t count = 0;
        for (size_t at = 0; at + RecordBytes <= n; at += RecordBytes) {
            DataRecord& record = records[count++];
            FormDataRecord(buffer + at, record);
            sum += record.weight;
        }
        std::fwrite(records, sizeof(DataRecord), count, output);
    }
    std::fclose(output);
    std::fclose(file);
    return sum;
}

// The same loop reading the file as lines of any length, each found by its
// line feed; a line shorter than the fields has blanks for the missing
// columns and no weight.  Returns the same sum.
inline double PlainDataStageLines(const std::string& path, const std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    FILE* output = std::fopen(out.c_str(), "wb");
    static char buffer[1 << 17];
    static DataRecord records[4096];
    double sum = 0;
    size_t kept = 0, count = 0, n;
    auto take = [&](const char* line, size_t length) {
        if (length > 0 && line[length - 1] == '\r')
            --length;
        DataRecord& record = records[count++];
        if (length >= 14) {
            FormDataRecord(line, record);
        } else {
            char padded[14];
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, line, length);
            FormDataRecord(padded, record);
            record.weight = 0;
        }
        sum += record.weight;
        if (count == 4096) {
            std::fwrite(records, sizeof(DataRecord), count, output);
            count = 0;
        }
    };
    while ((n = std::fread(buffer + kept, 1, sizeof buffer - kept, file)) > 0) {
        const char* at = buffer;
        const char* const end = buffer + kept + n;
        for (const char* feed; (feed = static_cast<const char*>(std::memchr(
                                    at, '\n', static_cast<size_t>(end - at)))) != nullptr;
             at = feed + 1)
            take(at, static_cast<size_t>(feed - at));
        kept = static_cast<size_t>(end - at);
        std::memmove(buffer, at, kept);
    }
    if (kept > 0)
        take(buffer, kept);
    std::fwrite(records, sizeof(DataRecord), count, output);
    std::fclose(output);
    std::fclose(file);
    return sum;
}

// The survey job with ten tables of the ages by each answer besides its 45
// tables, printed as each column's base, mean age and standard deviation:
// the file read in 1 MB blocks, each line found by its line feed; for each
// record one joint cell per table raised in its planes (the 45 tables'
// weighted counts, counts and squared weights, the ten tables' weighted
// counts, weighted ages and weighted squared ages), the totals summed and
// the statistics worked out at the end.  Returns the sum of the statistics
// and the grand totals, to keep the work.
inline double PlainSurveyStatistics(const std::string& path) {
    static double cells[Variables][Variables][6][6][3];
    static double ages[Variables][6][3];
    std::memset(cells, 0, sizeof cells);
    std::memset(ages, 0, sizeof ages);
    FILE* file = std::fopen(path.c_str(), "rb");
    static char buffer[1 << 20];
    size_t kept = 0, n;
    auto take = [](const char* r, size_t length) {
        if (length < 23)
            return;
        int code[Variables];
        for (int v = 0; v < Variables; ++v)
            code[v] = r[7 + v] >= '1' && r[7 + v] <= '5' ? r[7 + v] - '0' : 0;
        const double age = (r[17] - '0') * 10 + (r[18] - '0');
        const double w =
            ((r[19] - '0') * 1000 + (r[20] - '0') * 100 + (r[21] - '0') * 10 + (r[22] - '0')) /
            100.0;
        const double ww = w * w, wa = w * age, waa = wa * age;
        for (int i = 0; i < Variables; ++i) {
            for (int j = i + 1; j < Variables; ++j) {
                double* cell = cells[i][j][code[i]][code[j]];
                cell[0] += w;
                cell[1] += 1.0;
                cell[2] += ww;
            }
            double* cell = ages[i][code[i]];
            cell[0] += w;
            cell[1] += wa;
            cell[2] += waa;
        }
    };
    while ((n = std::fread(buffer + kept, 1, sizeof buffer - kept, file)) > 0) {
        const char* at = buffer;
        const char* const end = buffer + kept + n;
        for (const char* feed; (feed = static_cast<const char*>(std::memchr(
                                    at, '\n', static_cast<size_t>(end - at)))) != nullptr;
             at = feed + 1)
            take(at, static_cast<size_t>(feed - at));
        kept = static_cast<size_t>(end - at);
        std::memmove(buffer, at, kept);
    }
    std::fclose(file);
    // The totals: row 0 and column 0 of each table.
    double result = 0;
    for (int i = 0; i < Variables; ++i)
        for (int j = i + 1; j < Variables; ++j)
            for (int a = 1; a < 6; ++a)
                for (int b = 1; b < 6; ++b)
                    for (int k = 0; k < 3; ++k) {
                        const double c = cells[i][j][a][b][k];
                        cells[i][j][a][0][k] += c;
                        cells[i][j][0][b][k] += c;
                        cells[i][j][0][0][k] += c;
                    }
    for (int v = 0; v < Variables; ++v) {
        for (int c = 1; c < 6; ++c)
            for (int k = 0; k < 3; ++k)
                ages[v][0][k] += ages[v][c][k];
        for (int c = 0; c < 6; ++c) {
            const double base = ages[v][c][0];
            const double mean = base > 0 ? ages[v][c][1] / base : 0;
            const double variance = base > 1 ? (ages[v][c][2] - mean * ages[v][c][1]) / (base - 1) : 0;
            result += base + mean + (variance > 0 ? std::sqrt(variance) : 0);
        }
    }
    return result + cells[0][1][0][0][0];
}

} // namespace plain
