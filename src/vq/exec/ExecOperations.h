// The operations the interpreter and the stage driver call in the page
// store, the data readers and writers, the intermediate data file, the
// report, listings, prompts and table manipulation.  Each is reached through
// this table so that the services can be installed where they are built and
// replaced in tests.  An operation that is not installed ends the stage with
// engine message 433 naming it: compiled code never runs on without it.
#pragma once

#include <cstdint>

struct COMTXI;

// The list of operations: X(name, result, parameters).
#define TAVIR_EXEC_OPERATIONS(X)                                                                   \
    /* intermediate data file */                                                                   \
    X(ReadIdfRecord, int, (COMTXI*))                                                               \
    X(ReadPassChunk, int, (COMTXI*, int rewind))                                                   \
    X(WriteIdfRecord, int, (COMTXI*))                                                              \
    X(CopyWritebackToIdf, int, (COMTXI*, int k))                                                   \
    X(RewriteWriteback, int, (COMTXI*, const int16_t* instruction))                                \
    X(OpenIdfForStage, int, (COMTXI*))                                                             \
    /* tables page store: TXDIS(op, word index) with the operand fields */                         \
    X(TXDIS, int, (COMTXI*, int operation, int argument))                                          \
    X(PrepareItfForStage, int, (COMTXI*))                                                          \
    /* raw data and output units */                                                                \
    X(ReadCardDataRecord, int, (COMTXI*, const int16_t* instruction))                              \
    X(ReadCsvDataRecord, int, (COMTXI*, const int16_t* instruction))                               \
    X(RewindDataFile, int, (COMTXI*, int file))                                                    \
    X(TX_RawData, int, (COMTXI*, int unit, int action))                                            \
    X(WriteOutputUnit, int, (COMTXI*, const int16_t* instruction))                                 \
    /* summaries and the report */                                                                 \
    X(ListSummary, int, (COMTXI*))                                                                 \
    X(ListLineCounter, int, (COMTXI*, int mode, int32_t value))                                     \
    X(ListPageBreak, int, (COMTXI*, int mode))                                                     \
    X(CloseStage, int, (COMTXI*))                                                                  \
    X(CreateReportFile, int, (COMTXI*))                                                            \
    X(CloseReportFile, int, (COMTXI*))                                                             \
    /* table manipulation operands (opcodes 117-128 and 180) */                                    \
    X(TableOperand, int, (COMTXI*, const int16_t* instruction))                                    \
    /* array functions, table search, CSV fields */                                                \
    X(ArrayFunction, int, (COMTXI*, const int16_t* instruction))                                   \
    X(SearchTable, int, (COMTXI*, const int16_t* instruction))                                     \
    X(AssignCsvField, int, (COMTXI*, const int16_t* instruction))                                  \
    /* record listing */                                                                           \
    X(EmitOutputRecord, int, (COMTXI*))                                                            \
    X(ListRecordVariables, int, (COMTXI*, int p, int q))                                           \
    X(ListSeveralCodes, int, (COMTXI*, int variable, const int16_t* codes, int n))                 \
    X(ListTableCells, int, (COMTXI*, const int16_t* instruction))                                  \
    X(BuildDelimitedLabelLine, int, (COMTXI*, const int16_t* instruction))                         \
    X(ListDataColumns, int, (COMTXI*, int32_t column, int32_t n, int picture))                     \
    X(ListStatementEnd, int, (COMTXI*, int kind))                                                  \
    /* prompts and the display window */                                                           \
    X(HoldAcceptPrompt, int, (COMTXI*, int* reply))                                                \
    X(DestroyDisplayWindow, int, (COMTXI*))                                                        \
    /* rim weighting, proportion tests and dates */                                                \
    X(RimWeight, int, (COMTXI*, const int16_t* instruction, double value))                         \
    X(ProportionSignificance, int, (COMTXI*, int mode, const double* values, double* result))      \
    X(JulianCalendarDate, int, (COMTXI*, int mode, double* value))

struct ExecOperations {
#define TAVIR_EXEC_OPERATION_FIELD(name, result, parameters) result(*name) parameters;
    TAVIR_EXEC_OPERATIONS(TAVIR_EXEC_OPERATION_FIELD)
#undef TAVIR_EXEC_OPERATION_FIELD
    // The page store's direct view of a run of words of the tables area, all
    // in one resident page and marked changed, or null when it cannot give
    // one (the cell increments then go through TXDIS cell by cell).
    int16_t* (*TablesSpan)(COMTXI*, int32_t firstWord, int32_t words);
};

// The operations built into the execution phase (the table the run starts
// with).
ExecOperations BuiltInExecOperations();
// Frees what those operations keep in the execution record.
void FreeExecDataState(COMTXI* x);

// The installed operations (the built-in ones until replaced).
ExecOperations& TheExecOperations();
// Installs a whole table; returns the one it replaced.
ExecOperations SetExecOperations(const ExecOperations& operations);

// An operation that is missing: engine message 433 after its name, the
// stage's severity raised to 2; returns the state that ends the stage.
int MissingOperation(COMTXI* x, const char* name);

// Calls an operation by name, or ends the stage when it is missing.
#define EXEC_CALL(x, name, ...)                                                                    \
    (TheExecOperations().name != nullptr ? TheExecOperations().name(x, ##__VA_ARGS__)              \
                                         : MissingOperation(x, #name))
