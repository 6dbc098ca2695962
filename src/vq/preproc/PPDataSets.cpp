// PPDataSets: *DATA, which defines a data set from items written in the
// script or from the fields of a CSV file, and the text of one item.  An
// item is a span of the text it came from, never a copy.
#include <cstdlib>

#include "vq/preproc/PPInternal.h"

namespace {
// Both separators are set by T=, while a bare character in the options sets just the one for
// written items. Zero can stand for "not given" in begin and length because ReadOptions rejects
// values below 1.
struct DataOptions {
    char separator;          // for items written in the script
    char csvSeparator;       // T= or ","
    int begin = 0;           // B=, 0 when not given
    int length = 0;          // L=, 0 when not given
    bool preprocess = false; // M=P
};

// Starts with the reader on "(" and, on success, leaves it past ")". Letters are recognised in
// either case, and an escaped letter is not an option but a separator. "(B=2,L=5,;)" sets begin 2,
// length 5 and the written separator ";".
int ReadOptions(DataOptions& options) {
    if (PPAdvance() != 0) // past "("
        return -1;
    for (;;) {
        const char c = static_cast<char>(PPFold(static_cast<unsigned char>(PPCur())));
        const bool plain = PPState()->escapeState == 0;
        if (plain && c == 'T') {
            if (PPAdvance() != 0 || PPMatchWord("=") != 0)
                return -1;
            // The separator is taken unfolded and before the comma test below, so "T=," makes the
            // comma itself the separator instead of ending the option.
            options.separator = PPCur();
            options.csvSeparator = PPCur();
            if (PPAdvance() != 0)
                return -1;
        } else if (plain && (c == 'B' || c == 'L')) {
            if (PPAdvance() != 0 || PPMatchWord("=") != 0)
                return -1;
            const int value = PPEvaluateArithmetic(-1);
            // The arithmetic hands back a plain value, so a failure inside it has to be seen
            // through the abort state before the value is tested.
            if (PPAborted())
                return -1;
            if (value < 1)
                return PPFail(VqFaultyValueSetDataSet, c == 'B' ? "(B=) parameter in data set"
                                                                : "(L=) parameter in data set");
            (c == 'B' ? options.begin : options.length) = value;
        } else if (plain && c == 'M') {
            if (PPAdvance() != 0 || PPMatchWord("=") != 0)
                return -1;
            if (PPFold(static_cast<unsigned char>(PPCur())) != 'P')
                return PPFail(VqInvalidCommandVqScriptNeeds, "(M=) parameter in data set");
            options.preprocess = true;
            if (PPAdvance() != 0)
                return -1;
        } else if (plain && c == 'S') {
            // The S option is accepted but stores nothing: its text is passed over up to the next
            // unescaped "," or ")". The end-of-input test keeps the loop from running on when
            // neither comes.
            while (!PPIsPlain(',') && !PPIsPlain(')') && !PPState()->endOfInput)
                if (PPAdvance() != 0)
                    return -1;
        } else {
            // Any other character is the separator of the written items and
            // ends the options.
            options.separator = PPCur();
            if (PPAdvance() != 0)
                return -1;
            // Leaving here skips the comma test, so just ")" may follow a bare separator.
            break;
        }
        if (PPIsPlain(',')) {
            if (PPAdvance() != 0)
                return -1;
            continue;
        }
        break;
    }
    if (!PPIsPlain(')'))
        return PPUnexpected();
    return PPAdvance();
}

// Where the next item of the set goes: appended, or replacing in place.
struct Filler {
    int dataSet;
    bool inPlace;
    int nextItem; // in place: the item number (from 1) to write next
    // Counts appended items only; PPDirectiveData makes it the set's count once reading has
    // succeeded.
    int appended = 0;

    // Hands the next item to either reader, or nullptr, on which both give up with -1. An item is
    // found by adding its number to the set's first index, so appended items must stand next to
    // each other in the item area.
    PPPOSITION* Slot() {
        VQPPVARS* pp = PPState();
        if (!inPlace) {
            PPPOSITION* item = PPNewItem();
            if (item != nullptr)
                ++appended;
            return item;
        }
        const PPNAME* entry = PPNameEntry(dataSet);
        // Replacement may stop early, leaving the later items as they were, but may not pass the
        // end. With a count of 5 and B=4, two items fit and a third raises the error.
        if (nextItem > entry->count) {
            PPRaiseError(VqDataSetLengthCannotChanged, "Data set item replacement");
            return nullptr;
        }
        // Item numbers start at 1 and entry->value is the index of the first item: with value 10,
        // item 3 is at index 12.
        PPPOSITION* item = &pp->itemArea[entry->value + nextItem - 1];
        ++nextItem;
        std::memset(item, 0, sizeof *item);
        return item;
    }
};

// Items written in the script, up to the closing bracket.
int ReadWrittenItems(Filler& filler, const DataOptions& options) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    // A definition made in substituted text points into it: keep the text.
    if (pos.script < 0)
        PPKeepCurrentText();
    // Blanks inside an item belong to its text, so the reader must stop passing over them here.
    // The former setting comes back once the closing bracket is reached.
    const int keepBlanks = pos.keepBlanks;
    pos.keepBlanks = 1;
    for (;;) {
        // Unescaped blanks and tabs before an item are dropped; those before the next separator
        // stay in its span.
        while ((pos.current == ' ' || pos.current == '\t') && pp->escapeState == 0)
            if (PPAdvance() != 0)
                return -1;
        // Remembers the level the item starts on, so that characters read from text inserted above
        // it do not stretch the span.
        const int level = pp->insertLevel;
        PPPOSITION* item = filler.Slot();
        if (item == nullptr)
            return -1;
        *item = pos;
        item->keepBlanks = 1;
        item->ppOn = options.preprocess ? 1 : 0;
        // The reader's next is one past the current character, and an item's span includes both
        // ends. With the current character at index 20, next becomes 20 and last 19, an empty
        // span; taking that character in moves last to 20.
        item->next = pos.next - 1;
        item->last = item->next - 1;
        // Brackets are counted so that a separator or "]" belonging to a command inside the item
        // does not end it.
        int depth = 0;
        bool endsDirective = false;
        for (;;) {
            if (PPAborted())
                return -1;
            const char c = pos.current;
            // Escaped characters are plain content: they neither end the item nor change the
            // depth.
            if (pp->escapeState == 0) {
                if (depth == 0 && c == options.separator)
                    break;
                if (depth == 0 && c == ']') {
                    endsDirective = true;
                    break;
                }
                if (c == '[')
                    ++depth;
                else if (c == ']')
                    --depth;
            }
            // The span grows over each character read at the item's level.
            if (pp->insertLevel == level && pos.text == item->text)
                item->last = pos.next - 1;
            if (PPAdvance() != 0)
                return -1;
        }
        // The slot is taken before the end is seen, so "a;b;]" gives three items with the last
        // empty, and "=]" gives one empty item. The reader stays on the closing bracket.
        if (endsDirective)
            break;
        if (PPAdvance() != 0) // past the separator
            return -1;
    }
    pos.keepBlanks = keepBlanks;
    return 0;
}

// The fields of a CSV text as items.
int ReadCsvItems(Filler& filler, int script, char separator, int ppOn) {
    VQPPVARS* pp = PPState();
    const PPSCRIPT& file = pp->scripts[script];
    // The items point into this text, so it must stay in place as long as the set is used.
    char* text = file.text;
    const int length = file.length;
    int i = 0;
    int line = 1;
    int lineStart = 0;
    // Blanks, CR and LF before the first field are passed over.
    auto skipGap = [&]() {
        // Also keeps the line number and line start that items record. Empty lines are swallowed
        // here and give no item.
        while (i < length && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
            ++i;
        }
    };
    skipGap();
    while (i < length) {
        while (i < length && text[i] == ' ')
            ++i;
        if (i >= length)
            break;
        const int fieldLine = line;
        const int fieldLineStart = lineStart;
        int first;
        int last;
        // A quoted field keeps its blanks and separators, but a line end closes it even without a
        // second quote. With a comma as separator, "a,b" in quotes followed by x and a comma gives
        // the item a,b and drops the x.
        if (text[i] == '"') {
            first = ++i;
            while (i < length && text[i] != '"' && text[i] != '\r' && text[i] != '\n')
                ++i;
            last = i - 1;
            if (i < length && text[i] == '"')
                ++i;
            // Anything after the closing quote, up to the next separator or
            // line end, is passed over.
            while (i < length && text[i] != separator && text[i] != '\r' && text[i] != '\n')
                ++i;
        } else {
            first = i;
            while (i < length && text[i] != separator && text[i] != '\r' && text[i] != '\n')
                ++i;
            last = i - 1;
            // Trailing blanks are trimmed from unquoted fields. An empty field already has last
            // one below first, which stops the loop at once.
            while (last >= first && text[last] == ' ')
                --last;
        }
        PPPOSITION* item = filler.Slot();
        if (item == nullptr)
            return -1;
        item->text = text;
        item->next = first;
        item->last = last;
        item->line = fieldLine;
        item->lineStart = fieldLineStart;
        item->script = script;
        item->ppOn = ppOn;
        // A lone quote at the very end of the text puts first at length, where there is no
        // character to read.
        item->current = first < length ? text[first] : '\0';
        if (i < length && text[i] == separator) {
            ++i;
            // A separator followed by a line end leaves an empty last item.
            if (i < length && (text[i] == '\r' || text[i] == '\n')) {
                // With a comma as separator, "a,", a line end and "b" give a, an empty item and b.
                // A separator that is the last character of the file adds no item.
                PPPOSITION* empty = filler.Slot();
                if (empty == nullptr)
                    return -1;
                empty->text = text;
                empty->next = i;
                empty->last = i - 1;
                empty->line = line;
                empty->lineStart = lineStart;
                empty->script = script;
                empty->ppOn = ppOn;
                skipGap();
            }
        } else {
            // Line ends separate fields just as separators do, so the rows run together into one
            // flat list.
            skipGap();
        }
    }
    return 0;
}

int ReadCsv(Filler& filler, const DataOptions& options) {
    vqvars* vq = TheEngine();
    char name[261];
    if (PPReadText(name, 260, nullptr) != 0)
        return -1;
    char path[PathBufferSize + 8];
    const bool full = name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
    // Counts the folder and a backslash that may have to be added; the test below also counts four
    // characters for ".csv", so the whole path is checked before it is built.
    int room = full ? 0 : lstrlenA(vq->scriptFolder) + 1;
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '\\');
    // A dot counts as an extension only after the last backslash: "a.b\items" still gets ".csv".
    const bool extension = dot != nullptr && (slash == nullptr || dot > slash);
    if (room + lstrlenA(name) + (extension ? 0 : 4) > 260)
        return PPFail(VqRunHasExceededFollowingLimit, "nLenText");
    path[0] = '\0';
    if (!full) {
        lstrcpyA(path, vq->scriptFolder);
        const int n = lstrlenA(path);
        if (n > 0 && path[n - 1] != '\\')
            lstrcatA(path, "\\");
    }
    lstrcatA(path, name);
    if (!extension)
        lstrcatA(path, ".csv");
    const int script = PPAddScript(1, path);
    // Ends without error and without items: an appended set then gets count 0, and one filled in
    // place keeps the items it has.
    if (script == -2)
        return 0;
    if (script < 0)
        return -1;
    // Commands in CSV items are carried out unless noPpCsv is set, and M=P turns them on even
    // then.
    const int ppOn = options.preprocess || vq->noPpCsv == 0 ? 1 : 0;
    return ReadCsvItems(filler, script, options.csvSeparator, ppOn);
}
} // namespace

int PPDirectiveData() {
    VQPPVARS* pp = PPState();
    // Blanks in a command are skipped, so "name CSV=" reads as "nameCSV=":
    // a name ending in CSV right before "=" names a CSV file.
    char name[40];
    if (PPReadNameText(PPKindDataSet, name) != 0)
        return -1;
    const int nameLength = lstrlenA(name);
    bool csv = false;
    // The length test leaves at least one character of name: "ABCCSV=" defines ABC, while a set
    // called just CSV keeps its name.
    if (nameLength > 3 && PPIsPlain('=') && lstrcmpiA(name + nameLength - 3, "CSV") == 0) {
        name[nameLength - 3] = '\0';
        csv = true;
    }
    const int dataSet = PPLookUpName(name, PPKindDataSet);
    if (dataSet < 0 || PPCheckLoopIndex(dataSet, 0) != 0)
        return -1;
    if (PPReserveItems() != 0)
        return -1;
    // Must be read before state is set to 1 further down, since it decides between replacing and
    // defining.
    const bool redefined = PPNameEntry(dataSet)->state == 1;
    DataOptions options;
    options.separator = pp->dataSetSeparator;
    options.csvSeparator = ',';
    if (PPIsPlain('(') && ReadOptions(options) != 0)
        return -1;
    Filler filler{dataSet, false, 1};
    PPNAME* entry = PPNameEntry(dataSet);
    if (redefined && options.length > 0 && options.length != entry->count)
        return PPFail(VqDataSetLengthCannotChanged, "(L=) parameter in data set");
    if (redefined) {
        // With B= or L= an existing set is overwritten where it stands, from item B or from 1.
        // Otherwise it is pointed at the end of the item area and filled anew there.
        if (options.begin > 0 || options.length > 0) {
            filler.inPlace = true;
            filler.nextItem = options.begin > 0 ? options.begin : 1;
        } else {
            entry->value = pp->itemCount;
        }
    } else {
        // Starting a new set at item 2 or later needs L=, or the items before it would not exist.
        // B=1 passes and simply appends.
        if (options.begin >= 2 && options.length == 0)
            return PPFail(VqFaultyValueSetDataSet, "(B=) parameter without (L=) in data set");
        entry->state = 1;
        entry->value = pp->itemCount;
        entry->textLength = 0;
        entry->count = 0;
        if (options.length > 0) {
            for (int i = 0; i < options.length; ++i) {
                PPPOSITION* item = PPNewItem();
                if (item == nullptr)
                    return -1;
                // A last of -1 makes an empty span, so items that are not filled read as empty
                // text. With L=5 and B=3, items 1 and 2 stay so.
                item->last = -1;
            }
            // Slot checks against this count, so it must be set before the first item is written.
            PPNameEntry(dataSet)->count = options.length;
            filler.inPlace = true;
            filler.nextItem = options.begin > 0 ? options.begin : 1;
        }
    }
    int outcome;
    if (csv) {
        outcome = PPAdvance() != 0 ? -1 : ReadCsv(filler, options);
    } else if ((PPCur() == 'C' || PPCur() == 'c') && pp->escapeState == 0) {
        outcome = PPMatchWord("CSV=") != 0 ? -1 : ReadCsv(filler, options);
    } else if (PPIsPlain('=')) {
        outcome = PPAdvance() != 0 ? -1 : ReadWrittenItems(filler, options);
    } else {
        outcome = PPUnexpected();
    }
    if (outcome != 0)
        return -1;
    // A set filled in place keeps its count, which was fixed before reading.
    if (!filler.inPlace)
        PPNameEntry(dataSet)->count = filler.appended;
    // Line ends inside the directive do not break the output line.
    pp->lineBreaks = 0;
    return 0;
}

// The number must lie between 1 and the set's count; ReplayItem checks this before calling, and
// passes only items whose ppOn is not 1, which take the plain copy at the end.
int PPDataSetItem(int dataSet, int number, char* buffer, int room) {
    VQPPVARS* pp = PPState();
    const PPNAME* entry = PPNameEntry(dataSet);
    const PPPOSITION& item = pp->itemArea[entry->value + number - 1];
    char text[PPTextRoom + 1];
    int n = 0;
    bool bracket = false;
    // Stops at PPTextRoom - 1 characters, cutting longer items. That leaves room for the blank
    // added below and its closing zero, as the buffer has one byte more than PPTextRoom.
    for (int i = item.next; i <= item.last && n < PPTextRoom - 1; ++i) {
        const char c = item.text[i];
        if (c == '\r' || c == '\0')
            continue;
        text[n++] = c == '\n' ? ' ' : c;
        bracket = bracket || c == '[';
    }
    text[n] = '\0';
    if (item.ppOn == 1 && bracket) {
        text[n++] = ' ';
        text[n] = '\0';
        // The item's text is put in as inserted text and read back through the reader, so its
        // commands are carried out each time the item is fetched. One trailing blank is then taken
        // off, to match the one added.
        if (PPPushInsert(text, 1, 1) != 0)
            return -1;
        if (PPReadText(buffer, room, nullptr) != 0)
            return -1;
        const int length = static_cast<int>(std::strlen(buffer));
        if (length > 0 && buffer[length - 1] == ' ')
            buffer[length - 1] = '\0';
        return 0;
    }
    PPCopyText(buffer, text, room);
    return 0;
}
