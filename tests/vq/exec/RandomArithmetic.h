// The expressions of the random arithmetic check, compiled on the
// compiler's fixture (RandomArithmeticCompile.cpp) for the interpreter's
// test to run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CompiledArithmetic {
    std::map<std::string, std::vector<int16_t>> code; // by expression
    std::map<std::string, int> faults;                // the pending error of each refused one
    int positionA = 0, positionB = 0, positionK = 0;  // record words of the variables
    int positionR = 0; // the real that the statements of a "!" case set
};

// Compiles each expression as the right side of an assignment, each
// condition (led by "?") as a branch that sets the real to 1 or 0, and each
// statement sequence (led by "!", ended by FINISH) as a stage's code closed
// by 110 with its jumps fixed, over a DATA stage with the reals A, B and R
// and the integer K.
CompiledArithmetic CompileArithmeticCases(const std::vector<std::string>& expressions);
