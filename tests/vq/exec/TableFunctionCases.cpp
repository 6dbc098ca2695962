// %RIM and the two-proportion tests on cases given by
// table-functions-check.py, which judges the answers against its own numpy
// run of the weighting rule and scipy's normal distribution.  The cases file
// and the results file are named by TAVIR_TABLE_FUNCTION_CASES and
// TAVIR_TABLE_FUNCTION_RESULTS; without them the test has nothing to do.
//
// Cases, one a line, tab separated:
//   RIM  total  rims ("T:t1,t2,...;T:...")  counts ("n1,n2,...")
//   SIG  mode  four values ("U" for missing)
// Results, one line a case:
//   RIM  errors  iterations  messages ("471 %RIM TAR|...")  log lines ("|")
//        weights (17 digits, ",")
//   SIG  the result (17 digits, "U" for missing)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vq/exec/ExecRecord.h"
#include "vq/exec/TableFunctions.h"

namespace {
std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string Digits(double v) {
    if (v == MissingReal)
        return "U";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct CollectingLog : RimLog {
    std::string lines, messages;
    void Line(const std::string& text) override { lines += text + "|"; }
    void Count(const char* text, long number) override {
        lines += std::string(text) + " " + std::to_string(number) + "|";
    }
    void EngineMessage(unsigned message, const char* inserted) override {
        messages += std::to_string(message) + " " + inserted + "|";
    }
    void Status(const char*) override {}
};

std::string RimCase(const std::vector<std::string>& f) {
    const double total = std::strtod(f[1].c_str(), nullptr);
    std::vector<RimTarget> rims;
    for (const std::string& rim : Split(f[2], ';')) {
        const size_t colon = rim.find(':');
        RimTarget r;
        r.total = std::strtod(rim.substr(0, colon).c_str(), nullptr);
        for (const std::string& t : Split(rim.substr(colon + 1), ','))
            r.targets.push_back(std::strtod(t.c_str(), nullptr));
        r.categories = static_cast<int>(r.targets.size());
        rims.push_back(r);
    }
    std::vector<double> work;
    for (const std::string& n : Split(f[3], ','))
        work.push_back(std::strtod(n.c_str(), nullptr));
    const size_t cells = work.size();
    const int64_t size = RimWorkSize(rims, int64_t{1} << 24);
    work.resize(size > 0 ? static_cast<size_t>(size) : cells + 16, 0.0);
    CollectingLog log;
    const RimResult r =
        RimWeightCells(total, rims, work.data(), static_cast<int64_t>(work.size()), false, log);
    std::string out = "RIM\t" + std::to_string(r.errors) + "\t" + std::to_string(r.iterations) +
                      "\t" + log.messages + "\t" + log.lines + "\t";
    for (size_t c = 0; c < cells; ++c) {
        if (c > 0)
            out += ',';
        out += Digits(work[c]);
    }
    return out;
}

std::string SigCase(const std::vector<std::string>& f) {
    const int mode = std::atoi(f[1].c_str());
    double values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = f[2 + i] == "U" ? MissingReal : std::strtod(f[2 + i].c_str(), nullptr);
    return "SIG\t" + Digits(ProportionSignificanceValue(mode, values));
}

TEST(TableFunctionCases, RimAndProportionTestsOverTheGivenCases) {
    const std::string casesPath = Variable("TAVIR_TABLE_FUNCTION_CASES");
    const std::string resultsPath = Variable("TAVIR_TABLE_FUNCTION_RESULTS");
    if (casesPath.empty() || resultsPath.empty())
        GTEST_SKIP() << "no cases given";
    std::ifstream in(casesPath);
    ASSERT_TRUE(in.good()) << casesPath;
    std::ofstream out(resultsPath, std::ios::binary);
    ASSERT_TRUE(out.good()) << resultsPath;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() >= 4 && f[0] == "RIM")
            out << RimCase(f) << "\n";
        else if (f.size() >= 6 && f[0] == "SIG")
            out << SigCase(f) << "\n";
        else
            out << "?\n";
    }
}
} // namespace
