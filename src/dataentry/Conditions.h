// Conditions and formulas evaluated over the current record's values.  The
// language is parsed in project/ConditionParser.h; the parse of each text
// is kept in the record's engine cache, so a condition met again is only
// evaluated.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// 1 true, 0 false, -1 fault.  The text is normalised in place (blanks
// removed and letters made capitals outside quotes).  Quoted texts compare
// without case when ignoreCase is set.  An unknown name shows message 426.
int EvaluateCondition(HWND owner, DataWindowRecord* record, char* condition, int ignoreCase);
// The formula's value, or `fault` when it cannot be evaluated; the text is
// normalised in place.  The result may be the missing real.
double EvaluateExpression(HWND owner, DataWindowRecord* record, char* formula, double fault);
