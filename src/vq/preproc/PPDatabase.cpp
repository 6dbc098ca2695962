// PPDatabase: the entry of the database directives (*DBOPEN, *DBCLOSE,
// *DBCOLUMN, *DBFINDROW, *DBLOOP, *DBLINES, *DBEND) and the column values
// of a table loop.  Workbook and database files are not read in this
// version: a database directive stops the run at its first letter after
// "*DB", and no table loop is ever in progress.
#include "vq/preproc/PPInternal.h"

int PPDatabaseDirective() {
    return PPFailChar(VqUnexpectedCharacterEncounteredPpWhich);
}

int PPDbColumnValue(int table, const char* terminator, char* buffer, int room) {
    (void)terminator;
    if (room > 0)
        buffer[0] = '\0';
    const PPNAME* entry = PPNameEntry(table);
    if (entry == nullptr || entry->state != 1)
        return PPFail(VqPpIndexCannotUsedIf, "The table name");
    return PPFail(VqTableColumnCouldNotFound);
}
