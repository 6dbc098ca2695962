// Expressions compiled by the compiler and run by the interpreter on inputs
// given by arithmetic-check.py, which judges the results against its own
// evaluation.  The cases file and the results file are named by the
// TAVIR_ARITH_CASES and TAVIR_ARITH_RESULTS variables; without them the
// tests have nothing to do.
//
// Cases file, one case a line, tab separated: the expression, then A, B
// (reals) and K (an integer), "U" for a missing value; an expression led by
// "?" is a condition, one led by "!" a sequence of statements that may set
// the real R (0.5 before they run).  Results file, one line a case: the
// result ("U" for missing, else the double's 17 digits; T or F for a
// condition; R after statements), or "fault" and the compile's pending
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vq/exec/ExecFixture.h"
#include "vq/exec/RandomArithmetic.h"

namespace {
struct ArithCase {
    std::string expression;
    std::string a, b, k;
};

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

void PutReal(int16_t* w, const std::string& text) {
    const double v = text == "U" ? MissingReal : std::strtod(text.c_str(), nullptr);
    std::memcpy(w, &v, 8);
}

// The interpreter's machine, set up once per case.
class Machine : public ExecTest {
  public:
    void TestBody() override {}
};

TEST(RandomArithmetic, CompiledExpressionsRunOverTheGivenInputs) {
    const std::string casesPath = Variable("TAVIR_ARITH_CASES");
    const std::string resultsPath = Variable("TAVIR_ARITH_RESULTS");
    if (casesPath.empty() || resultsPath.empty())
        GTEST_SKIP() << "no cases given";
    std::vector<ArithCase> cases;
    std::ifstream in(casesPath);
    ASSERT_TRUE(in.good()) << casesPath;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        ArithCase k;
        std::getline(fields, k.expression, '\t');
        std::getline(fields, k.a, '\t');
        std::getline(fields, k.b, '\t');
        std::getline(fields, k.k, '\t');
        cases.push_back(k);
    }
    std::vector<std::string> expressions;
    for (const ArithCase& k : cases)
        expressions.push_back(k.expression);
    CompiledArithmetic compiled = CompileArithmeticCases(expressions);

    std::ofstream out(resultsPath, std::ios::binary);
    ASSERT_TRUE(out.good()) << resultsPath;
    const std::vector<TestVariable> variables = {{"A", 3, compiled.positionA, 1, 0, 0},
                                                 {"B", 3, compiled.positionB, 1, 0, 0},
                                                 {"K", 4, compiled.positionK, 1, 0, 0},
                                                 {"R", 3, compiled.positionR, 1, 0, 0}};
    int r = 0;
    for (int p : {compiled.positionA, compiled.positionB, compiled.positionK, compiled.positionR})
        r = std::max(r, p + 3);
    for (const ArithCase& k : cases) {
        const auto fault = compiled.faults.find(k.expression);
        if (fault != compiled.faults.end()) {
            out << "fault\t" << fault->second << "\n";
            continue;
        }
        Code code;
        code.words = compiled.code[k.expression];
        code.op(110);
        Machine m;
        m.SetUp();
        m.Stage(StageManip, r, code, variables);
        PutReal(m.Word(compiled.positionA), k.a);
        PutReal(m.Word(compiled.positionB), k.b);
        Int32ToWords(k.k == "U" ? MissingInteger32 : std::atoi(k.k.c_str()),
                     m.Word(compiled.positionK));
        PutReal(m.Word(compiled.positionR), "0.5");
        const bool condition = k.expression[0] == '?';
        const bool statements = k.expression[0] == '!';
        m.x->real = condition ? 0.0 : 12345.678; // anything the code does not set shows
        m.Run();
        if (m.Faulted()) {
            out << "faulty code\n";
        } else if (statements) {
            double v;
            std::memcpy(&v, m.Word(compiled.positionR), 8);
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            out << (v == MissingReal ? std::string("U") : std::string(text)) << "\n";
        } else if (condition) {
            out << (m.x->real == 1.0 ? "T\n" : m.x->real == 0.0 ? "F\n" : "?\n");
        } else if (m.x->real == MissingReal) {
            out << "U\n";
        } else {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", m.x->real);
            out << text << "\n";
        }
        m.TearDown();
    }
}
} // namespace
