// DECK, SLIDE and SH statements: slide presentations made from the tables.
// The compiler checks their form and passes over them; they leave no code
// and no labels.
#include <cstring>

#include "vq/compiler/Compiler.h"

namespace {
// Walks a presentation statement as a small state machine. CompileDeck holds the current state,
// while the readers it calls consume characters through the shared reader in Comrti() and return
// the state to go on with. StateNone, a negative result or a pending error ends the walk. The
// number of list items read is carried along, because ReadSlideOption accepts some options only
// after a certain count. Whatever the outcome, the next statement keyword is read at the end.
constexpr int Faulty = 6;
constexpr int SecondName = 168;
constexpr int SecondSize = 21;
constexpr int MaxTextValue = 500;

// StateNone must stay 0 and the others positive, because CompileDeck stops at 0 and readers report
// failure with a value below it.
enum DeckState : int {
    StateNone = 0,
    StateStart,
    StateName,
    StateOption,
    StateList,
    StateText,
    StateParenthesised,
    StateToComma,
    StateLayout,
    StateEnd,
    StateDone,
};

constexpr int CodeDeck = 501, CodeSlide = 502;

void Next() {
    ReadStatementChar(ReadNonBlank);
}

// A pending error counts as the end too, so a bare SetPending is enough to leave the loops in
// SkipTo and CompileDeck.
bool Ended() {
    const COMRTI* c = Comrti();
    return c->pendingError != 0 || CompileStopped() || c->readerState == 4;
}

// Characters up to one of the stops (not taken).
void SkipTo(const char* stops) {
    COMRTI* c = Comrti();
    // strchr also finds the terminator of its string, so without the test for 0 a zero character
    // would count as a stop.
    while (!Ended() && (c->currentChar == 0 || std::strchr(stops, c->currentChar) == nullptr))
        Next();
}

bool Quote() {
    return Comrti()->currentChar == '\'' || Comrti()->currentChar == '"';
}

// Needs the "=" still current, so the states leading here must not consume it. The text is read
// only to get past it.
int ReadTextValue() {
    COMRTI* c = Comrti();
    if (c->currentChar != '=')
        return SetPending(Faulty);
    Next();
    if (!Quote())
        return SetPending(Faulty);
    char text[MaxTextValue + 1];
    if (ReadQuotedName(text, MaxTextValue) < 0) {
        c->pendingError = Faulty;
        return -1;
    }
    return StateEnd;
}

// One item of a parenthesised list.
int ReadListItem(int code, bool* named, bool* sized) {
    COMRTI* c = Comrti();
    const bool deckOrSlide = code == CodeDeck || code == CodeSlide;
    bool name = false;
    // N directly before a quote is the short form of NAME; passing the N brings the quote up for
    // the test below.
    if (deckOrSlide && c->currentLetter == 'N' && (c->nextLetter == '\'' || c->nextLetter == '"')) {
        Next();
        name = true;
    } else if (deckOrSlide) {
        name = MatchKeyword("NAME") != 0;
    }
    if (name) {
        if (*named)
            return SetPending(SecondName);
        *named = true;
        if (!Quote())
            return SetPending(Faulty);
        char name[MaxTextValue + 1];
        if (ReadQuotedName(name, MaxTextValue) < 0) {
            c->pendingError = Faulty;
            return -1;
        }
        return 0;
    }
    // SH# has to be tried before the slide items below, where its S alone would be accepted and
    // "H#" left behind.
    if (MatchKeyword("TCH#") || MatchKeyword("SH#")) {
        SkipTo(",.)");
        return 0;
    }
    if (MatchKeyword("T#")) {
        TableEntry t{};
        char name[9];
        if (ReadTableName(name) < 0)
            return SetPending(51);
        // rttabf gets the name padded with blanks to eight characters, so AB becomes AB and six
        // blanks.
        std::memset(t.name, ' ', 8);
        std::memcpy(t.name, name, std::strlen(name));
        if (rttabf(1, &t, 1) <= 0)
            return SetPending(65);
        return 0;
    }
    if (code == CodeSlide) {
        const unsigned char letter = c->currentLetter;
        if (letter == 'S') {
            if (*sized)
                return SetPending(SecondSize);
            *sized = true;
            Next();
            return 0;
        }
        // At least one digit must follow: R12 is read up to the comma or parenthesis that ReadList
        // expects, while a bare R is refused.
        if (letter != 0 && std::strchr("RCHWXY", letter) != nullptr) {
            Next();
            if (c->currentChar < '0' || c->currentChar > '9')
                return SetPending(Faulty);
            while (c->currentChar >= '0' && c->currentChar <= '9')
                Next();
            return 0;
        }
    }
    return SetPending(Faulty);
}

// The marks for a second name or S last for one list, but the counter belongs to CompileDeck and
// outlives it.
int ReadList(int code, int* counter) {
    COMRTI* c = Comrti();
    bool named = false, sized = false;
    for (;;) {
        if (Ended())
            return -1;
        ++*counter;
        if (ReadListItem(code, &named, &sized) < 0)
            return -1;
        if (c->currentChar == ',') {
            Next();
            continue;
        }
        if (c->currentChar != ')')
            return SetPending(Faulty);
        Next();
        break;
    }
    // Only the "." is consumed here: ReadTextValue tests for the "=" itself, and CompileDeck
    // passes the comma.
    switch (c->currentChar) {
    case '=':
        return StateText;
    case '.':
        Next();
        return StateOption;
    case ',':
        return StateNone;
    default:
        return SetPending(Faulty);
    }
}

int ReadLayout() {
    COMRTI* c = Comrti();
    if (c->currentChar != '=')
        return SetPending(Faulty);
    Next();
    // The longer keywords go first: taking only the T of T2C would leave "2C", which StateEnd
    // refuses for want of a comma.
    if (MatchKeyword("T2C") || MatchKeyword("TC") || MatchKeyword("CC") || MatchKeyword("PC"))
        return StateEnd;
    if (c->currentLetter == 'T') {
        Next();
        return StateEnd;
    }
    return SetPending(Faulty);
}
} // namespace

// The state that follows the option keyword at the current letter.
int ReadSlideOption(int counter) {
    COMRTI* c = Comrti();
    const int code = c->statementCode;
    struct Option {
        const char* keyword;
        int state;
        int only; // 0 every statement, else its code
        int item; // 0 any, else the list item count the option needs
    };
    // After a list of two items the counter is 2, so INSERT passes and ARRANGE, which needs 1, is
    // refused. Without a list it is 0 and both are refused. OPT leads back to StateStart and so
    // needs a "#" after it.
    static const Option options[] = {
        {"ARRANGE", StateParenthesised, CodeDeck, 1},
        {"BKGND", StateText, 0, 0},
        {"CONTENT", StateText, CodeSlide, 0},
        {"FIND", StateText, 0, 0},
        {"FREPLACE", StateText, 0, 0},
        {"FOOTER", StateText, 0, 0},
        {"FILENAME", StateText, CodeDeck, 0},
        {"HIDE", StateText, CodeSlide, 0},
        {"HEADER", StateText, 0, 0},
        {"INSERT", StateText, CodeDeck, 2},
        {"LAYOUT", StateLayout, 0, 0},
        {"OPT", StateStart, CodeDeck, 0},
        {"POSITION", StateText, CodeSlide, 0},
        {"REMOVE", StateEnd, 0, 0},
        {"SRC", StateText, CodeDeck, 0},
        {"TITLE", StateText, 0, 0},
        {"TFONT", StateToComma, 0, 0},
        {"TRANSITION", StateToComma, 0, 0},
        {"TEMPLATE", StateText, CodeDeck, 0},
    };
    const unsigned char letter = c->currentLetter;
    if (c->currentChar == '=') {
        if (c->nextLetter == '\'' || c->nextLetter == '"')
            return StateText;
        if (c->nextLetter == '(')
            return StateParenthesised;
        return StateDone;
    }
    // No option begins with these letters, so without this test they would reach StateDone and be
    // skipped up to the comma like other unknown letters.
    if (letter == 'W' || letter == 'X' || letter == 'Y') {
        SetPending(Faulty);
        return 0;
    }
    bool known = false;
    for (const Option& o : options) {
        if (static_cast<unsigned char>(o.keyword[0]) != letter)
            continue;
        known = true;
        if (!MatchKeyword(o.keyword))
            continue;
        if ((o.only != 0 && o.only != code) || (o.item != 0 && o.item != counter)) {
            SetPending(Faulty);
            return 0;
        }
        return o.state;
    }
    if (known) {
        SetPending(Faulty);
        return 0;
    }
    return StateDone;
}

void CompileDeck() {
    COMRTI* c = Comrti();
    int state = StateStart;
    int counter = 0;
    while (state != StateNone && !Ended()) {
        switch (state) {
        case StateStart:
            if (c->currentChar != '#') {
                SetPending(Faulty);
                break;
            }
            Next();
            state = StateName;
            break;
        case StateName:
            // The stop found picks the next state; "=" and "," are left in place for the steps
            // that test for them.
            SkipTo(".(,=");
            if (Ended())
                break;
            if (c->currentChar == ',') {
                state = StateNone;
            } else if (c->currentChar == '=') {
                state = StateText;
            } else if (c->currentChar == '(') {
                Next();
                state = StateList;
            } else {
                Next();
                state = StateOption;
            }
            break;
        case StateOption:
            state = ReadSlideOption(counter);
            break;
        case StateList:
            state = ReadList(c->statementCode, &counter);
            break;
        case StateText:
            state = ReadTextValue();
            break;
        case StateParenthesised:
            if (c->currentChar != '=' || c->nextLetter != '(') {
                SetPending(Faulty);
                break;
            }
            Next();
            Next();
            SkipTo(")");
            if (!Ended())
                Next();
            state = StateEnd;
            break;
        case StateToComma:
        case StateDone:
            SkipTo(",");
            state = StateNone;
            break;
        case StateLayout:
            state = ReadLayout();
            break;
        case StateEnd:
            // A statement that ends after its option does not get this far, as the loop condition
            // sees Ended() first; anything else but a comma is an error.
            if (c->currentChar != ',')
                SetPending(Faulty);
            state = StateNone;
            break;
        default:
            SetPending(Faulty);
            break;
        }
        if (state < 0)
            break;
    }
    if (c->pendingError == 0 && !CompileStopped() && c->currentChar == ',')
        Next();
    ReadStatementKeyword();
}
