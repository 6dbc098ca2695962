// Table directives timed against bare ODBC in the same program, over a
// table of 100,000 rows of 10 columns (make-databases.py FOLDER --bench):
//  1. *DBLOOP writing every row once against a SQLFetch loop over the same
//     SELECT with every column bound (target: at most 2 times);
//  2. *DBLINES against a SQLFetch loop over one bound column (target: at
//     most 1.5 times).
// Usage: db_bench FOLDER (a Windows path holding Big.xls)
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/GlobalRecord.h"
#include "vq/host/EngineHost.h"
#include "vq/preproc/Preprocessor.h"
#include "support/BenchClock.h"

namespace {
using bench::Now;

std::string Folder;

// Rows fetched by a bare loop over the SELECT with `columns` bound columns.
long Bare(const char* select, int columns, double* seconds) {
    char path[MAX_PATH + 16];
    std::snprintf(path, sizeof path, "%s\\Big.xls", Folder.c_str());
    char connection[1024];
    PPDbUseSqlite(true);
    PPDbConnectionString(path, connection, sizeof connection);
    wchar_t wide[1024];
    MultiByteToWideChar(CP_ACP, 0, connection, -1, wide, 1024);
    wchar_t query[512];
    MultiByteToWideChar(CP_ACP, 0, select, -1, query, 512);
    const double start = Now();
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide), SQL_NTS, nullptr, 0,
                      nullptr, SQL_DRIVER_NOPROMPT);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(query), SQL_NTS);
    static SQLWCHAR cells[10][3001];
    SQLLEN lengths[10];
    for (int i = 0; i < columns; ++i)
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_WCHAR, cells[i], sizeof cells[i],
                   &lengths[i]);
    long rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt)))
        ++rows;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    *seconds = Now() - start;
    return rows;
}

// The best of three pre-process-only runs of the script, in seconds.
double Script(const std::string& name, const std::string& script) {
    const std::string path = Folder + "\\" + name + ".stp";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(script.data(), 1, script.size(), file);
    std::fclose(file);
    vqvars* vq = TheEngine();
    std::strcpy(vq->scriptPathAtStart, path.c_str());
    std::strcpy(vq->scriptFolder, Folder.c_str());
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        vq->abortFlag = 0;
        const double start = Now();
        if (PPRunOnly() != 0)
            std::printf("run of %s failed\n", name.c_str());
        const double took = Now() - start;
        PPOdbcEnvironmentFree();
        best = took < best ? took : best;
    }
    return best;
}

double BestBare(const char* select, int columns, long* rows) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        double took;
        *rows = Bare(select, columns, &took);
        best = took < best ? took : best;
    }
    return best;
}
} // namespace

int GetEditionCode() {
    return 10;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: db_bench FOLDER\n");
        return 1;
    }
    Folder = argv[1];
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    if (EngineInit(TheGlobal, "") != 0)
        return 1;
    TheEngine()->runMode = RunModeBatch;
    TheEngine()->textForm = TextAnsi;
    PPDbUseSqlite(true);

    long rows = 0;
    const double bareAll = BestBare("SELECT \"c1\", \"c2\", \"c3\", \"c4\", \"c5\", \"c6\", \"c7\", "
                                    "\"c8\", \"c9\", \"c10\" FROM \"Big$\"",
                                    10, &rows);
    std::string body;
    for (int i = 1; i <= 10; ++i)
        body += "[T.c" + std::to_string(i) + "] ";
    const double loop = Script("dbloop", "[*DBOPEN H=Big][*DBLOOP T=H;Big]" + body + "\n[*DBEND T]");
    std::printf("*DBLOOP over %ld rows of 10 columns: %.3f s; bare fetch loop: %.3f s; ratio %.2f "
                "(target 2)\n",
                rows, loop, bareAll, loop / bareAll);
    const double bareOne = BestBare("SELECT \"c1\" FROM \"Big$\"", 1, &rows);
    const double lines = Script("dblines", "[*DBOPEN H=Big][*DBLINES N=H;Big][N]\n");
    std::printf("*DBLINES over %ld rows: %.3f s; bare fetch loop: %.3f s; ratio %.2f (target 1.5)\n",
                rows, lines, bareOne, lines / bareOne);
    EngineExit("X");
    return 0;
}
