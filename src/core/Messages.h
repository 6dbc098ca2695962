// Named constants of the message catalogues.  The numbers and texts live in
// the lists under src/resources; the resource script expands the same lists
// into its string tables.
#pragma once

enum UserMessage : unsigned {
#define MESSAGE(name, number, text) name = number,
#include "resources/UserMessages.def"
#undef MESSAGE
};

enum ListingText : unsigned {
#define LISTING(name, number, text) name = number,
#include "resources/ListingTexts.def"
#undef LISTING
};

// Bases of the string resource blocks.
constexpr unsigned UserMessageBase = 30000;
constexpr unsigned ListingTextBase = 32000;
constexpr unsigned EngineMessageBase = 34000;
constexpr unsigned VqErrorBase = 50000;
constexpr unsigned RunTextBase = 53000;
constexpr unsigned SetfmtTextBase = 54000;
