// A data-window service the call boxes use: a fresh layout of the data
// window.  The answers so far, response lists and response texts come from
// the data window's own listings (dataentry/RecordListings.h).
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// Lays the data window out again (its panes follow the dialler's state).
void DataWindowRelayout(DataWindowRecord* record);
