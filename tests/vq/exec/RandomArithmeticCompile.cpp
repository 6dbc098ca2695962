/*
 * Turns expression text into interpreter code words outside a running test, using the compiler's
 * own fixture. One fixture object serves the whole batch, so the variable positions taken at the
 * start hold for every entry. Each distinct text ends up in either the code map or the fault map,
 * and the caller must look in the faults first.
 */
#include "vq/exec/RandomArithmetic.h"


#include "vq/compiler/OperandFixture.h"

namespace {
class ArithmeticCompiler : public ExpressionTest {
  public:
    // The test base class leaves this pure virtual; the empty body lets a plain function create
    // the fixture, which must then call SetUp and TearDown itself through Begin and End.
    void TestBody() override {}
    void Begin() {
        SetUp();
        Define("R", VarReal, 1);
    }
    void End() { TearDown(); }

    void CompileAll(const std::vector<std::string>& expressions, CompiledArithmetic* out) {
        out->positionA = Var("A").wordPosition;
        out->positionB = Var("B").wordPosition;
        out->positionK = Var("K").wordPosition;
        out->positionR = Var("R").wordPosition;
        for (const std::string& e : expressions) {
            if (out->code.count(e) != 0 || out->faults.count(e) != 0)
                continue;
            // An error left by the previous expression would otherwise refuse this one too.
            c->pendingError = 0;
            if (!e.empty() && e[0] == '!') {
                CompileStatements(e.substr(1), out);
                continue;
            }
            // "?" leads a condition: its branch sets the real to 1 when it
            // holds, else to 0 (the tests themselves load the real).
            // Anything else is an expression that ends in the real.
            const bool condition = !e.empty() && e[0] == '?';
            Start((condition ? e.substr(1) : e) + ",");
            if (condition) {
                c->conditionState = 0;
                c->resultKind = 0;
                CompileCondition();
            } else {
                CompileArithmetic(0);
            }
            // Stopping short of the added comma means trailing text was not compiled. The fault
            // stored may then be 0, so presence in the map marks a refusal, not the value.
            if (c->pendingError != 0 || c->currentChar != ',') {
                out->faults[e] = c->pendingError;
                continue;
            }
            // For a condition, the 4 counted from its own word reaches the second constant, which
            // loads 0.
            Words words = Emitted();
            if (condition)
                words.insert(words.end(), {OpBranchCondition, 4, OpRealSmallConstant, 1, OpEndStage,
                                           OpRealSmallConstant, 0});
            else
                words.push_back(OpEndArithmetic);
            out->code[e] = words;
        }
    }

    // Statements as the stage loop compiles them, closed by the stage end.
    void CompileStatements(const std::string& script, CompiledArithmetic* out) {
        // The "!" goes back on so that the key matches the caller's text.
        const std::string e = "!" + script;
        ResetJumpLabels();
        c->codeStart = c->icfPosition;
        c->codeWords = 1;
        c->stage.countWords = 0;
        c->blockLevel = 0;
        Start(script);
        ReadStatementKeyword();
        while (c->statementCode != 401 && !CompileStopped() && c->pendingError == 0) {
            if (c->statementCode >= 1 && c->statementCode <= 99)
                CompileExecutable();
            else if (c->statementCode >= 101 && c->statementCode <= 199)
                CompileLogic();
            else
                break;
        }
        // Leaving the loop on an unhandled code or with a block open gives -1 when no error is
        // pending.
        if (c->pendingError != 0 || c->statementCode != 401 || c->blockLevel != 0) {
            out->faults[e] = c->pendingError != 0 ? c->pendingError : -1;
            return;
        }
        EmitOp(OpEndStage);
        // Jumps are fixed before the words are copied out.
        FixUserLabelJumps();
        FixBlockLabelJumps();
        out->code[e] = Emitted();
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
