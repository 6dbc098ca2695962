// Telephone operations that this build does not carry yet: each answers as
// a feature that is not present (-1, or nothing done), so that data entry
// goes on without telephone work.  A real operation takes the place of its
// seam here.
#include "telephone/TelephoneOperations.h"

#include <cstring>

#include "dataentry/DataWindowRecord.h"
#include "project/InputFile.h"

