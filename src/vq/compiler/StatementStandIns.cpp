// Statement compilers that this build does not have yet.  Each one refuses
// its statement with a compile message, so that a script using it fails
// its compile instead of losing the statement; the keyword reader then
// skips the statement up to its comma.
#include "vq/compiler/Compiler.h"

namespace {
constexpr int StatementNotAvailable = 47; // "Statement type not allowed in this stage"

void Refuse() {
    COMRTI* c = Comrti();
    if (c->pendingError == 0)
        c->pendingError = StatementNotAvailable;
    ReadStatementKeyword();
}
} // namespace

// WSHEET and TCH compile into nothing; they are refused so that the stage
// moves on to the next statement.
void CompileUnsupportedStatement() {
    Refuse();
}
