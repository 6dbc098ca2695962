// PPDatabase: the database directives (*DBOPEN, *DBCLOSE, *DBCOLUMN,
// *DBFINDROW, *DBLOOP, *DBLINES, *DBEND) over ODBC, the environment they
// share, the connection strings and the close-down of open connections.
//
// Only the wide entry points of the driver manager are called: texts are
// converted at this edge from and to the run's engine text (UTF-8 in a
// Unicode run, else the active code page).
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "core/ByteFind.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/RunMessages.h"
#include "vq/preproc/PPInternal.h"

namespace {
// Set by PPDbUseSqlite and read when a connection string is built, so a change affects later
// strings and leaves open connections as they are.
bool SqliteChoice = false;

// Characters for the completed connection string that the driver manager writes back in DbOpen,
// the terminator included.
constexpr int ConnectionOutRoom = 1025;
constexpr int FileNameRoom = 260; // 259 characters and the terminator

// The code page of the engine's texts. The active code page also serves while there is no engine,
// so the conversions below work without one.
UINT EngineCodePage() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->unicodeText != 0 ? CP_UTF8 : CP_ACP;
}

bool Ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Engine text to UTF-16. The empty text returns early because MultiByteToWideChar treats a length
// of 0 as an error, and plain ASCII is widened byte by byte without a system call.
std::wstring ToWide(const std::string& text, UINT codePage) {
    if (text.empty())
        return {};
    // ASCII is the same in every code page (the common case for names).
    if (Ascii(text))
        return std::wstring(text.begin(), text.end());
    // The first call only measures. The length is passed explicitly, so n counts no terminator and
    // the string gets exactly n units.
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// UTF-16 to engine text, the reverse of ToWide, with the same shortcuts for empty and ASCII texts
// and the same measure-then-convert pair of calls.
std::string FromWide(const std::wstring& wide) {
    if (wide.empty())
        return {};
    if (IsAsciiText(wide.data(), wide.size())) {
        std::string text(wide.size(), '\0');
        for (size_t i = 0; i < wide.size(); ++i)
            text[i] = static_cast<char>(wide[i]);
        return text;
    }
    const UINT codePage = EngineCodePage();
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

// ODBC takes modifiable text pointers, hence the non-const reference. The pointer holds only while
// the string is neither resized nor destroyed, which matters for bound columns.
SQLWCHAR* Sql(std::wstring& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// Success with information and SQL_NO_DATA do not count as failures here; a caller for whom they
// matter tests them itself.
bool Failed(SQLRETURN result) {
    return result == SQL_ERROR || result == SQL_INVALID_HANDLE;
}

// Compares the end of the path without regard to case, so "DATA.MDB" has the extension ".mdb". The
// size test comes first, since a shorter path would put the pointer before its start.
bool HasExtension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    return path.size() >= n && lstrcmpiA(path.c_str() + path.size() - n, extension) == 0;
}

// The path as the host names it, when the program runs under Wine (the
// SQLite driver is a host library); the path itself elsewhere.
std::wstring HostPath(const std::wstring& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // Looked up once and kept for the process. On Windows itself kernel32 has no such export, so
    // the pointer is null and the path is returned unchanged.
    static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return path;
    char* name = unixName(path.c_str());
    if (name == nullptr)
        return path;
    // The host name is read as UTF-8 whatever the engine's code page is. It is copied here because
    // the next line gives the buffer back to the process heap.
    std::wstring host = ToWide(name, CP_UTF8);
    HeapFree(GetProcessHeap(), 0, name);
    return host;
}

// The connection string for the file, by its extension; empty when the
// path cannot be named in it.
std::wstring ConnectionString(const std::string& path) {
    const std::wstring widePath = ToWide(path, EngineCodePage());
    // The SQLite choice comes before the extension tests, so with it on every path goes to that
    // driver, whatever its extension.
    if (SqliteChoice) {
        const std::wstring host = HostPath(widePath);
        // The driver reads no braces: a ";" in the path would end it.
        if (host.find(L';') != std::wstring::npos)
            return {};
        return L"Driver=SQLite3;Database=" + host + L";NoCreat=1";
    }
    // The path is braced, so that nothing in it is read as another attribute.
    std::wstring braced = L"{";
    // A closing brace inside the path is doubled, as ODBC asks for braced values: C:\a}b.xls
    // becomes {C:\a}}b.xls}. A single one would end the value early.
    for (wchar_t c : widePath) {
        braced += c;
        if (c == L'}')
            braced += L'}';
    }
    braced += L'}';
    // Starts with ";" because it is appended directly to the braced path. Both workbook strings
    // share it.
    static const wchar_t* const excel =
        L";DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)}";
    if (HasExtension(path, ".xlsx") || HasExtension(path, ".xlsm") || HasExtension(path, ".xlsb"))
        return L"Provider=Microsoft.ACE.OLEDB.12.0;DBQ=" + braced + excel +
               L";Extended Properties='Excel 12.0 Xml;HDR=Yes;IMEX=1;MAXSCANROWS=16'";
    if (HasExtension(path, ".mdb"))
        return L"DBQ=" + braced + L";DRIVER={Microsoft Access Driver (*.mdb)}";
    // The fallback for every other extension, ".xls" among them: anything not recognised above is
    // opened as an Excel 8.0 workbook.
    return L"DBQ=" + braced + excel +
           L";Extended Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'";
}

// A leading slash of either kind or a colon in second place makes the path full. The name[0] test
// keeps name[1] from being read past the end of an empty name.
bool IsFullPath(const char* name) {
    return name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
}

// Folder and name joined (a full path stays as it is); false when too long.
bool JoinPath(const char* folder, const char* name, std::string* out) {
    // An empty folder also leaves the name as it is, which is why back() below has a character to
    // look at.
    if (IsFullPath(name) || folder[0] == '\0') {
        *out = name;
    } else {
        *out = folder;
        if (out->back() != '\\' && out->back() != '/')
            *out += '\\';
        *out += name;
    }
    // The size must stay below the buffer size to leave room for the terminator. The joined text
    // is in `out` even when the answer is false.
    return out->size() < PathBufferSize;
}

// The path of a file named in *DBOPEN: under the script folder, else in the
// RUZARO folder when it is only there.
std::string ConnectPath(const char* name) {
    // The script folder wins when both places have the file. When neither has it, the script
    // folder's path is returned and nothing is reported here; the caller goes on with that path.
    std::string path;
    JoinPath(TheEngine()->scriptFolder, name, &path);
    if (FileExists(path.c_str()))
        return path;
    char folder[PathBufferSize];
    // The call returns 0 for an unset variable and the size needed, terminator included, when the
    // buffer is too small. Both cases fail the test below, and the variable is then ignored.
    const DWORD got = GetEnvironmentVariableA("RUZARO", folder, sizeof folder);
    std::string other;
    if (got > 0 && got < sizeof folder && JoinPath(folder, name, &other) &&
        FileExists(other.c_str()))
        return other;
    return path;
}

// The environment step: the environment exists once a directive begins
// with *DB.
int EnvironmentReady() {
    // Allocates the shared ODBC environment once; later directives return at the ready test.
    // Returns 0 or -1, and the ready mark is set last, so a failed attempt is made afresh by the
    // next directive.
    vqvars* vq = TheEngine();
    if (vq->odbcEnvironmentReady == 1)
        return 0;
    SQLHANDLE environment = SQL_NULL_HANDLE;
    const SQLRETURN got = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    // Without an environment there is no handle to read diagnostics from, so the step is reported
    // by its label instead of through PPOdbcError.
    if (got == SQL_ERROR || environment == SQL_NULL_HANDLE)
        return PPFail(VqUnableAllocateResourceCloseAll, "SQLAllocHandle(ENV)");
    vq->odbcEnvironment = environment;
    // The ODBC version must be declared before a connection can be allocated from the environment.
    // The attribute is an integer carried in the pointer argument, not the address of one.
    if (Failed(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)),
                             0))) {
        // The report comes before the free, because the diagnostics belong to the handle and go
        // with it.
        PPOdbcError(SQL_HANDLE_ENV, environment, "Setting attributes");
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        vq->odbcEnvironment = nullptr;
        return -1;
    }
    vq->odbcEnvironmentReady = 1;
    return 0;
}

// The handle field of a file name holds its connection; for a table name the same field holds a
// statement (see StatementOf). The entry's kind decides which reading is right, and 0 means none.
SQLHDBC Connection(const PPNAME* entry) {
    return reinterpret_cast<SQLHDBC>(static_cast<uintptr_t>(entry->handle));
}

// A file handle's link is 1 while its connection is made.
constexpr int Connected = 1;

// *DBOPEN name=file: takes the name, completes the file name, registers it through PPAddScript,
// then allocates and opens a read-only connection. A step that fails late leaves the name in use
// with its connection handle stored, where PPDbCloseAll finds it.
int DbOpen() {
    vqvars* vq = TheEngine();
    const int handle = PPFindOrAddName(PPKindDbFile);
    if (handle < 0)
        return -1;
    // A state other than 0 means the name is already in use; opening over it would lose the
    // connection it holds.
    if (PPNameEntry(handle)->state != 0)
        return PPFail(VqPpIndexCannotUsedIf, "The table file");
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    // Eight spare bytes for the default extension: 259 characters, the 4 of ".xls" and the
    // terminator make 264 of the 268 bytes.
    char name[FileNameRoom + 8];
    if (PPReadText(name, FileNameRoom, nullptr) != 0)
        return -1;
    // A dot before the last backslash belongs to a folder, not to the file: "a.b\data" becomes
    // "a.b\data.xls", while "a.b\data.mdb" is left alone.
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '\\');
    if (dot == nullptr || (slash != nullptr && dot < slash))
        lstrcatA(name, ".xls");
    const int number = PPAddScript(0, name);
    if (number < 0)
        return -1;
    const std::string path = ConnectPath(name);
    PPSetNameValue(handle, 1, number);
    // For a file name the count field tells the kind of file: 2 for an Access database, 1 for
    // everything else. FindTable reads it to decide whether a table name gets a trailing "$".
    PPNameEntry(handle)->count = HasExtension(path, ".mdb") ? 2 : 1;

    SQLHDBC connection = SQL_NULL_HDBC;
    const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_DBC, vq->odbcEnvironment, &connection);
    // The connection does not exist yet, so the diagnostics of this failure are on the
    // environment.
    if (allocated == SQL_ERROR || connection == SQL_NULL_HDBC) {
        PPOdbcError(SQL_HANDLE_ENV, vq->odbcEnvironment, "DBOPEN allocate");
        return -1;
    }
    // Stored before the steps that can fail, so that the close-down can free the handle even if no
    // connection is ever made with it.
    PPNameEntry(handle)->handle = reinterpret_cast<uintptr_t>(connection);
    // Set before connecting, so the driver knows from the start that the file is only to be read.
    if (Failed(SQLSetConnectAttrW(connection, SQL_ATTR_ACCESS_MODE,
                                  reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0))) {
        PPOdbcError(SQL_HANDLE_DBC, connection, "DBOPEN set connection attributes");
        return -1;
    }
    std::wstring text = ConnectionString(path);
    // Empty when the path cannot be written into the string, as with a ";" in a SQLite path. The
    // path itself is shown, since there is no string to show.
    if (text.empty()) {
        PPRaiseError(VqPpErrorUsingOdbc, path.c_str());
        return -1;
    }
    std::wstring out(ConnectionOutRoom, L'\0');
    SQLSMALLINT outLength = 0;
    // With SQL_DRIVER_NOPROMPT the driver may not ask for anything missing: the string is
    // sufficient or the call fails. Lengths are in characters here, unlike the byte lengths of
    // SQLBindCol.
    const SQLRETURN connected = SQLDriverConnectW(
        connection, vq->ownerWindow, Sql(text), static_cast<SQLSMALLINT>(text.size()), Sql(out),
        ConnectionOutRoom, &outLength, SQL_DRIVER_NOPROMPT);
    // SQL_NO_DATA is not covered by Failed but leaves no connection either, so it is tested as
    // well and gets a message of its own.
    if (Failed(connected) || connected == SQL_NO_DATA) {
        // The string first, then the driver's own message and the report.
        const std::string shown = FromWide(text);
        EngineErrorBox(vq, connected == SQL_NO_DATA ? VqNotEnoughRowsOdbcFile : VqPpErrorUsingOdbc,
                       shown.c_str());
        PPOdbcError(SQL_HANDLE_DBC, connection, "DBOPEN driver connect");
        // An abort code that is already set is kept; this only makes sure that the run stops after
        // a failed connect.
        if (vq->abortFlag == 0)
            vq->abortFlag = AbortByError;
        return -1;
    }
    // Set only after success: Disconnect calls SQLDisconnect for a linked entry and goes straight
    // to freeing for one that was merely allocated.
    PPNameEntry(handle)->link = Connected;
    return 0;
}

// Disconnects and frees a file handle's connection; false after an error
// (reported with the labels given).
bool Disconnect(PPNAME* entry, const char* invalid1, const char* failed1, const char* invalid2,
                const char* failed2) {
    // Two steps in the order ODBC demands: a connection must be disconnected before its handle can
    // be freed. The entry is updated after each step, so after an error it still shows how far the
    // close-down came.
    SQLHDBC connection = Connection(entry);
    if (connection == SQL_NULL_HDBC)
        return true;
    if (entry->link == Connected) {
        const SQLRETURN result = SQLDisconnect(connection);
        // An invalid handle carries no diagnostics, so this case is reported by its label, while
        // SQL_ERROR below goes through PPOdbcError. The free step makes the same distinction.
        if (result == SQL_INVALID_HANDLE) {
            PPRaiseError(VqUnableFreeResourceCloseAll, invalid1);
            return false;
        }
        if (result == SQL_ERROR) {
            PPOdbcError(SQL_HANDLE_DBC, connection, failed1);
            return false;
        }
        // Cleared at once, so that if the free below fails, a second attempt does not try to
        // disconnect again.
        entry->link = 0;
    }
    const SQLRETURN result = SQLFreeHandle(SQL_HANDLE_DBC, connection);
    if (result == SQL_INVALID_HANDLE) {
        PPRaiseError(VqUnableFreeResourceCloseAll, invalid2);
        return false;
    }
    if (result == SQL_ERROR) {
        PPOdbcError(SQL_HANDLE_DBC, connection, failed2);
        return false;
    }
    entry->handle = 0;
    return true;
}

// *DBCLOSE name: refuses while a table loop still reads the file, then frees the name and closes
// its connection.
int DbClose() {
    VQPPVARS* pp = PPState();
    const int handle = PPFindOrAddName(PPKindDbFile);
    if (handle < 0)
        return -1;
    if (PPNameEntry(handle)->state == 0)
        return PPFail(VqFaultyUsePpLoopCommand, "*DBCLOSE");
    // No table loop may be left reading the file.
    for (int i = 0; i < pp->nameCount; ++i) {
        // A table name's value is the index of the file name it reads, put there by DbLoop; that
        // is what ties the two together here.
        const PPNAME& table = pp->names[i];
        if (table.kind != PPKindDbTable || table.state == 0)
            continue;
        // For any state other than 1 the value is not taken as a file index, and the directive
        // stops with an error.
        if (table.state != 1)
            return PPFail(VqPpIndexCannotUsedIf, table.name);
        if (table.value == handle)
            return PPFail(VqFaultyUsePpLoopCommand, "*DBCLOSE");
    }
    PPNAME* entry = PPNameEntry(handle);
    // The name is given up before the connection is closed, so it is free even if Disconnect
    // fails. The handle then stays in the entry, and PPDbCloseAll, which looks at the handle and
    // not at the state, still finds it.
    entry->state = 0;
    entry->textLength = 0;
    entry->value = 0;
    return Disconnect(entry, "DBCLOSE 1", "DBCLOSE disconnect", "DBCLOSE 2", "DBCLOSE free") ? 0
                                                                                             : -1;
}
constexpr int TableRoom = 260;     // 259 characters and the terminator
constexpr int ColumnRoom = 1025;   // column names read from the command
constexpr int CatalogueRoom = 1025; // names read from the driver's catalogue

// The labels of one directive's ODBC steps.
struct StepLabels {
    const char* allocate;
    const char* tables;
    const char* tableFetch;
    const char* columns;
    const char* columnFetch;
    const char* execute;
    // Two labels for one step: this one for an invalid handle, raised as a plain message, and the
    // next for a failure that the driver can explain.
    const char* freeInvalid;
    const char* freeFailed;
};
constexpr StepLabels LinesLabels = {"DBLINES allocate", "DBLINES tables", "DBLINES fetch",
                                    "DBLINES columns",  "DBLINES fetch(2)", "DBLINES execute",
                                    "DBLINES free",     "DBLINES free"};
// The execute label is empty because *DBCOLUMN works from the catalogue alone and runs no SELECT.
constexpr StepLabels ColumnLabels = {"DBCOLUMN allocate",   "DBCOLUMN tables",
                                     "DBCOLUMN fetch",      "DBCOLUMN columns",
                                     "DBCOLUMN fetch (2)",  "",
                                     "DBCOLUMN",            "DBCOLUMN free"};
constexpr StepLabels FindRowLabels = {"DBFINDROW allocate", "DBFINDROW tables",
                                      "DBFINDROW fetch",    "DBFINDROW columns",
                                      "DBFINDROW fetch(2)", "DBFINDROW execute",
                                      "DBFINDROW free",     "DBFINDROW free"};

bool AsciiWide(const std::wstring& text) {
    for (wchar_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

wchar_t UpperAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

// Compares names without regard to case. Two ASCII names are decided by the loop alone, so the
// user's locale cannot change the result for them. If either has other characters the system
// compares them by locale, and a failure of that call counts as different.
bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a == b)
        return true;
    // ASCII names differ only in the case of their letters.
    if (AsciiWide(a) && AsciiWide(b)) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (UpperAscii(a[i]) != UpperAscii(b[i]))
                return false;
        return true;
    }
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

// A bound text column of a result: its characters, empty for NULL.
struct BoundText {
    // The driver keeps the addresses of this buffer and of the length from Bind until the column
    // is unbound or the statement freed. The object must stay in place for as long as rows are
    // fetched.
    std::wstring room;
    // Written by each fetch: the length in bytes, or SQL_NULL_DATA.
    SQLLEN length = 0;
    explicit BoundText(int characters) : room(static_cast<size_t>(characters) + 1, L'\0') {}
    // The room is given in bytes, terminator included: BoundText(1) has 2 characters and passes 4
    // bytes. A longer value is cut to fit, and the fetch answers SQL_SUCCESS_WITH_INFO.
    SQLRETURN Bind(SQLHSTMT statement, int column) {
        return SQLBindCol(statement, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, Sql(room),
                          static_cast<SQLLEN>(room.size() * sizeof(SQLWCHAR)), &length);
    }
    std::wstring Text() const {
        // A NULL value need not touch the buffer, which may still hold the previous row's text;
        // only the length tells.
        if (length == SQL_NULL_DATA)
            return {};
        return std::wstring(room.c_str());
    }
};

// One directive's statement on a file handle's table.
struct TableQuery {
    // A reference, so the labels must outlive the query; the sets passed in are namespace
    // constants.
    const StepLabels& labels;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Filled by FindTable and needed in exactly this spelling later: CatalogueColumns compares it
    // without folding case, and RunSelect quotes it.
    std::wstring table; // as the catalogue spells it
    bool owned = true;  // false once a table loop keeps the statement
    explicit TableQuery(const StepLabels& stepLabels) : labels(stepLabels) {}
    // A directive that stopped on an error gives its statement back here:
    // an open statement would make the connection's close-down fail.
    ~TableQuery() {
        if (owned && statement != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    // Two copies would both free the same statement.
    TableQuery(const TableQuery&) = delete;
    TableQuery& operator=(const TableQuery&) = delete;
};

// Reads "name=handle;" of a row directive; the result name, or -1.
int ReadHead(bool checkIndex, int* handle) {
    // Leaves the reading position after the ";", ready for the table name. With checkIndex the
    // result name must also pass PPCheckLoopIndex; *DBLINES does without that test.
    const int name = PPFindOrAddName(PPKindPlain);
    if (name < 0 || (checkIndex && PPCheckLoopIndex(name, 0) != 0))
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    *handle = PPFindOrAddName(PPKindDbFile);
    if (*handle < 0)
        return -1;
    if (PPNameEntry(*handle)->state == 0)
        return PPFail(VqPpIndexCannotUsedIf, "The table file");
    if (!PPIsPlain(';'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    return name;
}

// The table step: 1 found, 0 not in the catalogue, -1 after an error.
// The name asked for is left in `asked` (with its "$" for a workbook).
int FindTable(TableQuery& query, int handle, std::string* asked) {
    // Room for the added "$": 259 characters, the "$" and the terminator make 261 of the 262
    // bytes.
    char name[TableRoom + 2];
    if (PPReadText(name, TableRoom, ";") != 0)
        return -1;
    const PPNAME* file = PPNameEntry(handle);
    // Worksheets are named with a trailing "$" in a workbook's catalogue.
    if (file->count != 2)
        lstrcatA(name, "$");
    *asked = name;
    // The statement is allocated here and left in the query for the steps that follow; on any
    // error return the query's destructor frees it.
    query.connection = Connection(file);
    const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_STMT, query.connection, &query.statement);
    if (Failed(allocated) || query.statement == SQL_NULL_HSTMT) {
        PPOdbcError(SQL_HANDLE_DBC, query.connection, query.labels.allocate);
        return -1;
    }
    // Asks for every table and compares the names here. This way the case is ignored, and a "_" or
    // "%" in the wanted name is not taken as a wildcard.
    std::wstring all = L"%";
    const SQLRETURN listed =
        SQLTablesW(query.statement, nullptr, 0, nullptr, 0, Sql(all), SQL_NTS, nullptr, 0);
    if (!(listed == SQL_SUCCESS || listed == SQL_SUCCESS_WITH_INFO)) {
        PPOdbcError(SQL_HANDLE_STMT, query.statement, query.labels.tables);
        return -1;
    }
    BoundText found(CatalogueRoom);
    // Column 3 of the SQLTables result is the table name.
    found.Bind(query.statement, 3);
    const std::wstring wanted = ToWide(name, EngineCodePage());
    int outcome = 0;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(query.statement);
        // Only a clean success is compared. A row that comes with information, such as a name cut
        // short, is treated as an error below; SQL_NO_DATA ends the search with outcome 0.
        if (fetched == SQL_SUCCESS) {
            if (SameName(found.Text(), wanted)) {
                query.table = found.Text();
                outcome = 1;
                break;
            }
            continue;
        }
        if (fetched == SQL_ERROR || fetched == SQL_SUCCESS_WITH_INFO) {
            PPOdbcError(SQL_HANDLE_STMT, query.statement, query.labels.tableFetch);
            return -1;
        }
        break;
    }
    // The cursor is closed and the column unbound so that the same statement can serve the next
    // catalogue call or SELECT. Without the unbinding, a later fetch would write into `found`,
    // which is gone after the return.
    SQLCloseCursor(query.statement);
    SQLFreeStmt(query.statement, SQL_UNBIND);
    return outcome;
}

// The table name as a catalogue search pattern: "_" and "%" stand for
// themselves.
std::wstring TablePattern(SQLHDBC connection, const std::wstring& table) {
    // Example: with the escape character "\" the table my_data$ becomes my\_data$. Unescaped, the
    // "_" would match any character, so my1data$ would be listed too.
    SQLWCHAR escape[8] = {};
    SQLSMALLINT length = 0;
    // The size is in bytes, as SQLGetInfoW expects. If the driver names no escape character the
    // table goes out unescaped, and the exact comparison in CatalogueColumns still drops the rows
    // of other tables.
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape,
                                   &length)) ||
        escape[0] == 0)
        return table;
    std::wstring pattern;
    for (wchar_t c : table) {
        // The escape character itself is escaped as well, since a single one would apply to the
        // character after it.
        if (c == L'_' || c == L'%' || c == static_cast<wchar_t>(escape[0]))
            pattern += static_cast<wchar_t>(escape[0]);
        pattern += c;
    }
    return pattern;
}

// Every column of the query's table in catalogue order; 0 or -1.
// A row that comes with information is taken only when `infoIsRow`.
int CatalogueColumns(TableQuery& query, const char* listLabel, const char* fetchLabel,
                     std::vector<std::wstring>* names, bool infoIsRow = false) {
    std::wstring pattern = TablePattern(query.connection, query.table);
    const SQLRETURN listed =
        SQLColumnsW(query.statement, nullptr, 0, nullptr, 0, Sql(pattern), SQL_NTS, nullptr, 0);
    if (!(listed == SQL_SUCCESS || listed == SQL_SUCCESS_WITH_INFO)) {
        PPOdbcError(SQL_HANDLE_STMT, query.statement, listLabel);
        return -1;
    }
    BoundText table(CatalogueRoom);
    BoundText name(CatalogueRoom);
    // Columns 3 and 4 of the SQLColumns result are the table name and the column name.
    table.Bind(query.statement, 3);
    name.Bind(query.statement, 4);
    for (;;) {
        const SQLRETURN fetched = SQLFetch(query.statement);
        if (fetched == SQL_ERROR || (fetched == SQL_SUCCESS_WITH_INFO && !infoIsRow)) {
            PPOdbcError(SQL_HANDLE_STMT, query.statement, fetchLabel);
            return -1;
        }
        if (!SQL_SUCCEEDED(fetched))
            break;
        // An exact comparison is enough, because query.table was copied from the catalogue by
        // FindTable.
        if (table.Text() == query.table)
            names->push_back(name.Text());
    }
    // As in FindTable, the statement is made ready for its next use, and the two local buffers are
    // detached before they go out of scope.
    SQLCloseCursor(query.statement);
    SQLFreeStmt(query.statement, SQL_UNBIND);
    return 0;
}

// The column step (first = true: the table's first column, whatever its
// name): 1 found with the catalogue's spelling in `column`, 0 not there,
// -1 after an error.
int FindColumn(TableQuery& query, std::wstring* column, bool first) {
    // The list is read to its end before a name is compared, so the cursor is closed on a match as
    // well and RunSelect can use the statement at once.
    std::vector<std::wstring> names;
    if (CatalogueColumns(query, query.labels.columns, query.labels.columnFetch, &names, first) != 0)
        return -1;
    if (first) {
        // A table without columns gives nothing to count rows with, so for the first-column
        // request this is an error and not a 0.
        if (names.empty()) {
            PPOdbcError(SQL_HANDLE_STMT, query.statement, query.labels.columnFetch);
            return -1;
        }
        *column = names.front();
        return 1;
    }
    for (const std::wstring& name : names) {
        // The first match in catalogue order wins, and its spelling replaces the one in the
        // script, so the SELECT names the column as the driver knows it.
        if (SameName(name, *column)) {
            *column = name;
            return 1;
        }
    }
    return 0;
}

// A name between double quotes, every double quote inside doubled.
std::wstring Quoted(const std::wstring& name) {
    // Example: the name a"b becomes "a""b". Quoting also lets names with blanks or a "$" through.
    std::wstring quoted = L"\"";
    for (wchar_t c : name) {
        quoted += c;
        if (c == L'"')
            quoted += L'"';
    }
    return quoted + L"\"";
}

// The statement step: SELECT the columns FROM the table; 0 or -1.
int RunSelect(TableQuery& query, const std::wstring* columns, int count) {
    // Two columns of a sheet give SELECT "ID", "Age" FROM "Sheet1$". The order of `columns` is the
    // result's order, so element i is bound as column i + 1. There is no ORDER BY: row numbers in
    // *DBFINDROW and *DBLOOP follow the order in which the driver delivers rows.
    std::wstring select = L"SELECT ";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            select += L", ";
        select += Quoted(columns[i]);
    }
    select += L" FROM " + Quoted(query.table);
    const SQLRETURN ran = SQLExecDirectW(query.statement, Sql(select), SQL_NTS);
    if (!(ran == SQL_SUCCESS || ran == SQL_SUCCESS_WITH_INFO)) {
        PPOdbcError(SQL_HANDLE_STMT, query.statement, query.labels.execute);
        return -1;
    }
    return 0;
}

// The free step; 0 or -1.
int FreeStatement(TableQuery& query) {
    // Freeing a statement also closes a cursor still open on it, so callers may stop in the middle
    // of a result.
    const SQLRETURN result = SQLFreeHandle(SQL_HANDLE_STMT, query.statement);
    if (result == SQL_INVALID_HANDLE)
        return PPFail(VqUnableFreeResourceCloseAll, query.labels.freeInvalid);
    if (result == SQL_ERROR) {
        PPOdbcError(SQL_HANDLE_STMT, query.statement, query.labels.freeFailed);
        return -1;
    }
    // Cleared so that the query's destructor does not free it a second time.
    query.statement = SQL_NULL_HSTMT;
    return 0;
}

// *DBLINES name=handle;table: counts the rows by fetching them all and puts the count in the name.
int DbLines() {
    int handle = 0;
    const int result = ReadHead(false, &handle);
    if (result < 0)
        return -1;
    TableQuery query(LinesLabels);
    std::string asked;
    const int table = FindTable(query, handle, &asked);
    if (table < 0)
        return -1;
    if (table == 0) {
        // A missing table is no error here: the name is left with state 0 and value 0. *DBCOLUMN
        // and *DBFINDROW stop with an error in the same case.
        PPNAME* entry = PPNameEntry(result);
        entry->state = 0;
        entry->textLength = 0;
        entry->value = 0;
        return FreeStatement(query);
    }
    std::wstring column;
    // One column is enough to count rows, so the first is taken whatever it is called.
    if (FindColumn(query, &column, true) != 1 || RunSelect(query, &column, 1) != 0)
        return -1;
    // The content does not matter, so the buffer holds a single character. Longer cells come back
    // cut, with SQL_SUCCESS_WITH_INFO, and the loop must count those as rows; for that reason it
    // tests for the end and for errors only.
    BoundText cell(1);
    cell.Bind(query.statement, 1);
    int rows = 0;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(query.statement);
        if (fetched == SQL_NO_DATA)
            break;
        if (fetched == SQL_ERROR || fetched == SQL_INVALID_HANDLE) {
            PPOdbcError(SQL_HANDLE_STMT, query.statement, "DBLINES fetch(2)");
            return -1;
        }
        ++rows;
    }
    PPSetNameValue(result, 1, rows);
    return FreeStatement(query);
}

// The start shared by *DBCOLUMN and *DBFINDROW: the head, the table step
// (a missing table is error 119) and the column name up to the terminator;
// the result name, or -1.
int TableAndColumnName(TableQuery& query, const char* terminator, char* name) {
    // On success the statement is allocated, query.table is set, and the reading position is at
    // the terminator or the end of the column name.
    int handle = 0;
    const int result = ReadHead(true, &handle);
    if (result < 0)
        return -1;
    std::string asked;
    const int table = FindTable(query, handle, &asked);
    if (table < 0)
        return -1;
    if (table == 0)
        return PPFail(VqUnableOpenFollowingTableWorksheet, asked.c_str());
    // FindTable stops reading at this ";" and leaves it in place.
    if (!PPIsPlain(';'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    if (PPReadText(name, ColumnRoom, terminator) != 0)
        return -1;
    return result;
}

// *DBCOLUMN name=handle;table;column: puts 1 in the name when the table has the column and 0 when
// it does not.
int DbColumn() {
    TableQuery query(ColumnLabels);
    char name[ColumnRoom];
    const int result = TableAndColumnName(query, nullptr, name);
    if (result < 0)
        return -1;
    std::wstring column = ToWide(name, EngineCodePage());
    const int found = FindColumn(query, &column, false);
    if (found < 0)
        return -1;
    PPSetNameValue(result, 1, found);
    return FreeStatement(query);
}

// *DBFINDROW name=handle;table;column=value: puts the number of the first matching row in the
// name, or 0. The whole directive is read before the column is looked up and the SELECT is run.
int DbFindRow() {
    TableQuery query(FindRowLabels);
    char name[ColumnRoom];
    const int result = TableAndColumnName(query, "=", name);
    if (result < 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    // The value: a quoted text, a number, or the text of a name.
    bool number = false;
    int wantedNumber = 0;
    std::wstring wantedText;
    if (PPIsPlain('\'')) {
        char text[PPTextRoom];
        if (PPReadText(text, PPTextRoom, nullptr) != 0)
            return -1;
        wantedText = ToWide(text, EngineCodePage());
    } else if (PPIsDigit(PPCur()) || PPIsPlain('[')) {
        number = true;
        // Any integer can be a valid result, so failure is seen from the abort state and not from
        // the return value.
        wantedNumber = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
    } else {
        const int value = PPFindOrAddName(PPKindPlain);
        if (value < 0)
            return -1;
        const PPNAME* entry = PPNameEntry(value);
        // The name must hold a text; one without is refused, so a name can supply a text to look
        // for but not a number.
        if (entry->textLength == 0)
            return PPFail(VqPpIndexCannotUsedIf, entry->name);
        wantedText = ToWide(entry->text, EngineCodePage());
    }
    std::wstring column = ToWide(name, EngineCodePage());
    const int found = FindColumn(query, &column, false);
    if (found < 0)
        return -1;
    if (found == 0)
        return PPFail(VqUnableLocateFollowingColumn, name);
    if (RunSelect(query, &column, 1) != 0)
        return -1;
    // One less than PPTextRoom, because BoundText adds the terminator itself.
    BoundText cell(PPTextRoom - 1);
    cell.Bind(query.statement, 1);
    int row = 0;
    // Rows count from 1: a match on the third fetch gives 3. When SQL_NO_DATA comes first, row
    // keeps its 0.
    for (int at = 1;; ++at) {
        const SQLRETURN fetched = SQLFetch(query.statement);
        if (fetched == SQL_NO_DATA)
            break;
        if (fetched == SQL_ERROR || fetched == SQL_INVALID_HANDLE) {
            PPOdbcError(SQL_HANDLE_STMT, query.statement, "DBFINDROW fetch(4)");
            return -1;
        }
        // A cell cut to the buffer's size arrives this way. The information is reported, and
        // unless that aborts the run the row is compared like any other.
        if (fetched == SQL_SUCCESS_WITH_INFO) {
            PPOdbcInfo(SQL_HANDLE_STMT, query.statement, "DBFINDROW fetch(3)");
            if (PPAborted())
                return -1;
        }
        bool match;
        if (number) {
            int value = 0;
            // Cells are fetched as text even in a number search. One that PPParseInteger does not
            // accept simply fails to match and is no error.
            match = PPParseInteger(FromWide(cell.Text()).c_str(), &value) == 0 &&
                    value == wantedNumber;
        } else {
            // Texts are compared like names, so the case of letters is ignored here too.
            match = SameName(cell.Text(), wantedText);
        }
        if (match) {
            row = at;
            break;
        }
    }
    PPSetNameValue(result, 1, row);
    return FreeStatement(query);
}
constexpr StepLabels LoopLabels = {"DBLOOP allocate", "DBLOOP tables",   "DBLOOP fetch",
                                   "DBLOOP columns",  "DBLOOP bind",     "DBLOOP execute",
                                   "DBLOOP close",    "Closing tables"};
constexpr int CellRoom = 3001; // 3,000 characters and the terminator

// One column of a table loop: its name (the catalogue's spelling) and the
// cell of the current row, bound as UTF-16.
struct LoopColumn {
    // The addresses of indicator and cell are given to the driver by DbLoop. After that the vector
    // must not grow and the cell must not be resized, or fetches would write to freed memory.
    SQLLEN indicator = 0;
    // Set once the name has been matched with a catalogue entry; a listed column that stays false
    // is reported as missing.
    bool found = false;
    std::wstring name;
    std::wstring cell = std::wstring(CellRoom, L'\0');
};
// Allocated by DbLoop, owned by the loop name's entry through its columns pointer and deleted by
// LoopRelease.
struct LoopColumns {
    std::vector<LoopColumn> columns;
};

LoopColumns* ColumnsOf(const PPNAME* entry) {
    return static_cast<LoopColumns*>(entry->columns);
}

// For a table name the handle field holds the statement whose cursor the loop reads; 0 means none.
SQLHSTMT StatementOf(const PPNAME* entry) {
    return reinterpret_cast<SQLHSTMT>(static_cast<uintptr_t>(entry->handle));
}

// The columns of *DBLOOP: the listed ones (any case, any order) or all.
int LoopColumnsRead(TableQuery& query, LoopColumns* storage) {
    // Fills the storage in the order in which the columns will be selected: as listed after a ";",
    // or else in catalogue order. Returns 0 or -1.
    std::vector<LoopColumn>& columns = storage->columns;
    if (PPIsPlain(';')) {
        if (PPAdvance() != 0)
            return -1;
        for (;;) {
            char name[ColumnRoom];
            if (PPReadText(name, ColumnRoom, ",") != 0)
                return -1;
            // Tested before the name is added, so exactly VQPPMAXDBCOLS names pass and the next
            // one is refused.
            if (static_cast<int>(columns.size()) == VQPPMAXDBCOLS)
                return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXDBCOLS");
            columns.emplace_back();
            columns.back().name = ToWide(name, EngineCodePage());
            if (!PPIsPlain(','))
                break;
            if (PPAdvance() != 0)
                return -1;
        }
        std::vector<std::wstring> catalogue;
        if (CatalogueColumns(query, "DBLOOP columns", "DBLOOP bind", &catalogue) != 0)
            return -1;
        // Each catalogue name is given to one listed column, then the inner loop stops. With the
        // list "Age,age" and one catalogue column Age, the first entry takes it, the second stays
        // unfound and the directive fails. The listed order is kept; only the spelling changes.
        for (const std::wstring& known : catalogue) {
            for (LoopColumn& column : columns) {
                if (!column.found && SameName(column.name, known)) {
                    column.name = known;
                    column.found = true;
                    break;
                }
            }
        }
        for (const LoopColumn& column : columns)
            if (!column.found)
                return PPFail(VqUnableLocateFollowingColumn, FromWide(column.name).c_str());
        return 0;
    }
    std::vector<std::wstring> catalogue;
    if (CatalogueColumns(query, "DBLOOP columns(2)", "DBLOOP fetch(2)", &catalogue) != 0)
        return -1;
    if (static_cast<int>(catalogue.size()) > VQPPMAXDBCOLS)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXDBCOLS");
    for (const std::wstring& known : catalogue) {
        columns.emplace_back();
        columns.back().name = known;
        columns.back().found = true;
    }
    return 0;
}

// Releases a table loop's columns and statement; false after an error
// (reported with the labels given).
bool LoopRelease(PPNAME* entry, const char* invalid, const char* failed) {
    // The cells go while they are still bound, which holds because nothing fetches between here
    // and the free of the statement. An entry with no columns and no statement passes through
    // without an error.
    delete ColumnsOf(entry);
    entry->columns = nullptr;
    entry->count = 0;
    SQLHSTMT statement = StatementOf(entry);
    if (statement == SQL_NULL_HSTMT)
        return true;
    // Cleared before the free, so a failed free is reported once and not tried again by
    // PPDbCloseAll.
    entry->handle = 0;
    const SQLRETURN result = SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (result == SQL_INVALID_HANDLE) {
        PPRaiseError(VqUnableFreeResourceCloseAll, invalid);
        return false;
    }
    if (result == SQL_ERROR) {
        PPOdbcError(SQL_HANDLE_STMT, statement, failed);
        return false;
    }
    return true;
}

// *DBLOOP name=(start)handle;table;columns, with the start row and the column list optional. Opens
// the table, binds one cell per column, pushes a loop and fetches up to the start row. The body
// then reads the cells through PPDbColumnValue, and DbEndNamed fetches the next row.
int DbLoop() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    const int loopName = PPFindOrAddName(PPKindDbTable);
    if (loopName < 0 || PPCheckLoopIndex(loopName, 0) != 0)
        return -1;
    if (!PPIsPlain('='))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    // Without a parenthesis the loop starts at the first row; the number counts from 1.
    int startRow = 1;
    if (PPIsPlain('(')) {
        startRow = PPEvaluateArithmetic(-1);
        if (PPAborted())
            return -1;
        if (startRow < 1)
            return PPFail(VqFaultyUsePpLoopCommand, "DBLOOP start row");
    }
    const int handle = PPFindOrAddName(PPKindDbFile);
    if (handle < 0)
        return -1;
    if (PPNameEntry(handle)->state == 0)
        return PPFail(VqPpIndexCannotUsedIf, "The table file");
    if (!PPIsPlain(';'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    TableQuery query(LoopLabels);
    std::string asked;
    const int table = FindTable(query, handle, &asked);
    if (table < 0)
        return -1;
    if (table == 0)
        return PPFail(VqUnableOpenFollowingTableWorksheet, asked.c_str());
    // From here the statement and the columns belong to the loop name.
    PPSetNameValue(loopName, 1, handle);
    PPNAME* entry = PPNameEntry(loopName);
    // The handle is stored first and the query's ownership ended next, so the statement has one
    // owner at a time. An error after this point leaves it in the entry, where PPDbCloseAll frees
    // it.
    entry->handle = reinterpret_cast<uintptr_t>(query.statement);
    query.owned = false;
    auto* storage = new (std::nothrow) LoopColumns;
    if (storage == nullptr)
        return PPFail(VqUnableAllocateResourceCloseAll, "ODBC columns");
    entry->columns = storage;
    entry->count = 0;
    if (LoopColumnsRead(query, storage) != 0)
        return -1;
    const int count = static_cast<int>(storage->columns.size());
    entry->count = count;
    std::vector<std::wstring> names;
    // Same order as the storage, so result column i + 1 belongs to element i in the binding below.
    for (const LoopColumn& column : storage->columns)
        names.push_back(column.name);
    if (RunSelect(query, names.data(), count) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        LoopColumn& column = storage->columns[static_cast<size_t>(i)];
        // Binding waits until the storage has its final size, because the driver keeps these
        // addresses. Each cell offers 3001 * 2 = 6002 bytes, so a longer value is cut to 3,000
        // characters and the fetch says so.
        SQLBindCol(query.statement, static_cast<SQLUSMALLINT>(i + 1), SQL_C_WCHAR,
                   Sql(column.cell), static_cast<SQLLEN>(CellRoom * sizeof(SQLWCHAR)),
                   &column.indicator);
    }
    if (PPCheckLoopIndex(loopName, 0) != 0)
        return -1;
    // loopLevel is the index of the innermost loop and below 0 when there is none, so the next
    // index must stay under the limit.
    if (pp->loopLevel + 1 >= VQPPMAXLOOPLEVEL)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXLOOPLEVEL");
    PPLOOP& loop = pp->loopStack[++pp->loopLevel];
    std::memset(&loop, 0, sizeof loop);
    loop.name = loopName;
    loop.kind = PPLoopDb;
    // Remembered so that DbEndNamed can tell whether pushes and pops inside the loop were
    // balanced.
    loop.pushLevel = pp->pushLevel;
    loop.round = 1;
    // The place just after the directive, to which DbEndNamed goes back for each further round.
    loop.start = vq->ppReadPosition;
    loop.start.current = '\0';
    // The cells keep the last row fetched: with startRow 3 there are three fetches, rows 1 and 2
    // are overwritten, and the body starts with row 3.
    for (int row = 1; row <= startRow; ++row) {
        const SQLRETURN fetched = SQLFetch(query.statement);
        if (fetched == SQL_SUCCESS)
            continue;
        if (fetched == SQL_SUCCESS_WITH_INFO) {
            PPOdbcInfo(SQL_HANDLE_STMT, query.statement, "DBLOOP fetch(3)");
            if (PPAborted())
                return -1;
            continue;
        }
        // Too few rows is an error and not an empty loop; a table without rows fails here even
        // with the default start row.
        if (fetched == SQL_NO_DATA)
            return PPFail(VqNotEnoughRowsOdbcFile, "DBLOOP start");
        PPOdbcError(SQL_HANDLE_STMT, query.statement, "DBLOOP fetch(4)");
        return -1;
    }
    return 0;
}

// The end of the innermost loop, the *DBLOOP of the name: 1 when it goes
// round again, 0 when it has ended (the cursor closed, the statement and
// its columns freed, the name free again).
int DbEndNamed(int loopName) {
    VQPPVARS* pp = PPState();
    PPNAME* entry = PPNameEntry(loopName);
    // The name must be in use and its loop the innermost one. The level is tested before it is
    // used as an index.
    if (entry->state == 0 || pp->loopLevel < 0 || pp->loopStack[pp->loopLevel].name != loopName)
        return PPFail(VqFaultyUsePpLoopCommand, "*DBEND");
    PPLOOP& loop = pp->loopStack[pp->loopLevel];
    SQLHSTMT statement = StatementOf(entry);
    // A loop marked by PPDbEndLoop skips the fetch and ends as if the rows had run out.
    if (loop.last == 0) {
        // The fetch puts the next row into the bound cells, so the next round sees new values
        // without further work.
        const SQLRETURN fetched = SQLFetch(statement);
        if (fetched == SQL_SUCCESS_WITH_INFO) {
            PPOdbcInfo(SQL_HANDLE_STMT, statement, "DBEND fetch (1)");
            if (PPAborted())
                return -1;
        } else if (fetched == SQL_ERROR) {
            PPOdbcError(SQL_HANDLE_STMT, statement, "DBEND fetch (2)");
            return -1;
        }
        if (SQL_SUCCEEDED(fetched)) {
            // Moves the reading position back to the start of the body.
            PPPos() = loop.start;
            ++loop.round;
            return 1;
        }
    }
    SQLCloseCursor(statement);
    // Checked only when the loop ends, not on each round.
    if (pp->pushLevel != loop.pushLevel)
        return PPFail(VqPpStackLevelPushPop);
    // The loop leaves the stack and the name is freed before the release, so both are in order
    // even if freeing the statement fails.
    --pp->loopLevel;
    entry->state = 0;
    entry->textLength = 0;
    entry->value = 0;
    return LoopRelease(entry, "DBEND end", "DBEND free") ? 0 : -1;
}

int DbEnd() {
    const int loopName = PPFindOrAddName(PPKindDbTable);
    if (loopName < 0)
        return -1;
    return DbEndNamed(loopName);
}
} // namespace

// Ends a round from outside a *DBEND. With `last` the innermost loop is marked so that it does not
// go round again; DbEndNamed then checks that this loop is the one named.
int PPDbEndLoop(int loopName, bool last) {
    VQPPVARS* pp = PPState();
    if (last && pp->loopLevel >= 0)
        pp->loopStack[pp->loopLevel].last = 1;
    return DbEndNamed(loopName);
}

void PPDbUseSqlite(bool on) {
    SqliteChoice = on;
}

// Gives the connection string in engine text. Returns its length without the terminator, or -1
// when there is none or it does not fit; `out` is then left untouched. `room` includes the
// terminator, so 99 bytes of text need a room of 100.
int PPDbConnectionString(const char* path, char* out, int room) {
    const std::string text = FromWide(ConnectionString(path));
    if (text.empty() || static_cast<int>(text.size()) >= room)
        return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

// To be called after PPDbCloseAll, because ODBC refuses to free an environment that still has
// connections. Does nothing without an engine or a ready environment, and the reset lets
// EnvironmentReady allocate a new one.
void PPOdbcEnvironmentFree() {
    vqvars* vq = TheEngine();
    if (vq == nullptr || vq->odbcEnvironmentReady != 1)
        return;
    SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHANDLE>(vq->odbcEnvironment));
    vq->odbcEnvironment = nullptr;
    vq->odbcEnvironmentReady = 0;
}

// Closes whatever the names still hold, after a normal run or a failed directive. Errors are
// reported, but the loops go on to the remaining entries.
void PPDbCloseAll() {
    VQPPVARS* pp = PPState();
    if (pp == nullptr || pp->names == nullptr)
        return;
    // The table loops first, then the files they read.
    for (int i = 0; i < pp->nameCount; ++i) {
        PPNAME& entry = pp->names[i];
        // Looks at the handle and the columns rather than the state, since a *DBLOOP that failed
        // half-way can leave either one behind.
        if (entry.kind != PPKindDbTable || (entry.handle == 0 && entry.columns == nullptr))
            continue;
        LoopRelease(&entry, "DBLOOP close", "Closing tables");
        entry.state = 0;
    }
    for (int i = 0; i < pp->nameCount; ++i) {
        PPNAME& entry = pp->names[i];
        if (entry.kind != PPKindDbFile || entry.handle == 0)
            continue;
        Disconnect(&entry, "DBOPEN close 1", "Disconnecting files", "DBOPEN close 2",
                   "Closing files");
        // Cleared even if Disconnect failed, so the entry is not closed again by a later call.
        entry.handle = 0;
        entry.link = 0;
        entry.state = 0;
    }
}

// Entered after "*DB": the environment first, then the rest of the keyword.
int PPDatabaseDirective() {
    // The keyword is told apart letter by letter: after "C" an "L" means CLOSE and anything else
    // must be COLUMN; after "L" an "I" means LINES and anything else must be LOOP. PPMatchWord
    // then checks the remaining letters.
    if (EnvironmentReady() != 0)
        return -1;
    if (PPTake('O'))
        return PPMatchWord("PEN") != 0 ? -1 : DbOpen();
    if (PPTake('C')) {
        if (PPTake('L'))
            return PPMatchWord("OSE") != 0 ? -1 : DbClose();
        return PPMatchWord("OLUMN") != 0 ? -1 : DbColumn();
    }
    if (PPTake('F'))
        return PPMatchWord("INDROW") != 0 ? -1 : DbFindRow();
    if (PPTake('L')) {
        if (PPTake('I'))
            return PPMatchWord("NES") != 0 ? -1 : DbLines();
        return PPMatchWord("OOP") != 0 ? -1 : DbLoop();
    }
    if (PPTake('E'))
        return PPMatchWord("ND") != 0 ? -1 : DbEnd();
    // If the run has already been aborted, no second error is raised for the unknown keyword.
    return PPAborted() ? -1 : PPUnexpected();
}

// Reads ".column" after a table name and puts the current row's cell into the buffer as engine
// text, trimmed of blanks and with any commands in it carried out. Returns 0, or -1 after an
// error.
int PPDbColumnValue(int table, const char* terminator, char* buffer, int room) {
    vqvars* vq = TheEngine();
    // Emptied first, so the caller has a valid text after an early error too.
    if (room > 0)
        buffer[0] = '\0';
    const PPNAME* entry = PPNameEntry(table);
    if (entry == nullptr || entry->state != 1)
        return PPFail(VqPpIndexCannotUsedIf, "The table name");
    if (!PPIsPlain('.'))
        return PPUnexpected();
    if (PPAdvance() != 0)
        return -1;
    char name[ColumnRoom];
    if (PPReadText(name, ColumnRoom - 1, terminator) != 0)
        return -1;
    const LoopColumns* storage = ColumnsOf(entry);
    const std::wstring wanted = ToWide(name, EngineCodePage());
    const LoopColumn* found = nullptr;
    if (storage != nullptr)
        for (const LoopColumn& column : storage->columns)
            if (SameName(column.name, wanted)) {
                found = &column;
                break;
            }
    if (found == nullptr)
        return PPFail(VqTableColumnCouldNotFound, name);
    // The closing character is the terminator's first one, or "]" without a terminator, and "]" is
    // accepted in both cases. It is only tested here and stays unread.
    const char end = terminator != nullptr && terminator[0] != '\0' ? terminator[0] : ']';
    if (!PPIsPlain(end) && !PPIsPlain(']'))
        return PPFail(VqExpectedPpEndCommandNot);
    // A NULL cell is empty; blanks around the value go.
    const wchar_t* first = found->cell.c_str();
    // With last equal to first the value is empty. For NULL it stays so, because the cell may
    // still hold the text of an earlier row.
    const wchar_t* last = first;
    if (found->indicator != SQL_NULL_DATA)
        last += std::wcslen(first);
    // Only the pointers move; the bound cell is unchanged and can be read again in the same round.
    // Blanks inside the value stay.
    while (first < last && *first == L' ')
        ++first;
    while (last > first && last[-1] == L' ')
        --last;
    // The cell in engine text, straight into the buffer (ASCII, the common
    // case, byte for byte). A cell of 3,000 characters fits the room in the
    // active code page; in UTF-8 a long non-ASCII cell can need more bytes
    // than the preprocessor's texts hold, and is refused rather than cut.
    const int units = static_cast<int>(last - first);
    int bytes = 0;
    bool command = false;
    // Fewer units than room, so the terminator fits as well and the loop below cannot write past
    // the buffer.
    bool ascii = units < room;
    // Copies while it checks. At the first non-ASCII character it stops, and the conversion below
    // writes the buffer again from its start.
    for (int i = 0; ascii && i < units; ++i) {
        ascii = first[i] < 0x80;
        buffer[i] = static_cast<char>(first[i]);
        command = command || first[i] == L'[';
    }
    if (ascii) {
        bytes = units;
    } else {
        // One byte is held back for the terminator. In UTF-8 a unit can need 3 bytes, so 3,000
        // units can take up to 9,000; a result that does not fit makes the call return 0.
        bytes = units == 0 ? 0
                            : WideCharToMultiByte(EngineCodePage(), 0, first, units, buffer,
                                                  room - 1, nullptr, nullptr);
        if (units > 0 && bytes == 0)
            return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
        // Searched anew in the converted bytes, since the loop above may have stopped before it
        // reached a "[".
        command = std::memchr(buffer, '[', static_cast<size_t>(bytes)) != nullptr;
    }
    buffer[bytes] = '\0';
    if (vq->noPpDatabase == 1 || !command)
        return 0;
    // Commands in a cell are run, unless *NOPPINDB is on.
    std::string value(buffer, static_cast<size_t>(bytes));
    // The value is a separate copy because the read below overwrites the buffer. It is pushed as
    // input with a blank at its end and read back by PPReadText, which carries out the commands in
    // it.
    value += ' ';
    if (PPPushInsert(value.c_str(), 1, 1) != 0)
        return -1;
    if (PPReadText(buffer, room, nullptr) != 0)
        return -1;
    const size_t length = std::strlen(buffer);
    // Removes one blank at most, the counterpart of the one added above.
    if (length > 0 && buffer[length - 1] == ' ')
        buffer[length - 1] = '\0';
    return 0;
}
