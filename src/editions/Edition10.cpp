/*
 * Builds the program with its edition code fixed at 10.
 */
#include "editions/EditionEntry.h"

TAVIR_EDITION_ENTRY(10)
