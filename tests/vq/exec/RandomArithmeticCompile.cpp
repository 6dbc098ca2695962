#include "vq/exec/RandomArithmetic.h"


#include "vq/compiler/OperandFixture.h"

namespace {
class ArithmeticCompiler : public ExpressionTest {
  public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }

    void CompileAll(const std::vector<std::string>& expressions, CompiledArithmetic* out) {
        out->positionA = Var("A").wordPosition;
        out->positionB = Var("B").wordPosition;
        out->positionK = Var("K").wordPosition;
        for (const std::string& e : expressions) {
            if (out->code.count(e) != 0 || out->faults.count(e) != 0)
                continue;
            c->pendingError = 0;
            Start(e + ",");
            CompileArithmetic(0);
            if (c->pendingError != 0 || c->currentChar != ',')
                out->faults[e] = c->pendingError;
            else
                out->code[e] = Emitted();
        }
    }
};
} // namespace

CompiledArithmetic CompileArithmeticCases(const std::vector<std::string>& expressions) {
    CompiledArithmetic out;
    ArithmeticCompiler compiler;
    compiler.Begin();
    compiler.CompileAll(expressions, &out);
    compiler.End();
    return out;
}
