// An edition code given when the program is configured (TAVIR_EDITION);
// start-up refuses codes outside 10..32.
#include "editions/EditionEntry.h"

TAVIR_EDITION_ENTRY(TAVIR_EDITION)
