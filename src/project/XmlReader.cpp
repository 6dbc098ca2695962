/*
 * Turns the bytes of an XML document into flat arrays of elements, attributes, texts and pieces
 * that refer to each other by index. XmlRead drops a byte-order mark, settles the encoding,
 * converts to UTF-8 where needed and runs a Parser over the result. The Parser moves a single
 * position forward through the text, calling itself for nested elements, and the first fault put
 * into the document's Error makes the callers return. After a fault the arrays are emptied, so
 * Error has to be looked at before Attribute or TextOf is given an element index.
 */
#include "project/XmlReader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "core/Encodings.h"

namespace {
// The four white space characters of XML; isspace would also take form feeds and vertical tabs.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
    // Bytes from 0x80 up belong to UTF-8 sequences, so names in other scripts pass without being
    // decoded. A plain char may be negative there, hence the unsigned copy.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-' || c == '.';
}

bool SameNoCase(const std::string& a, const char* b) {
    return _stricmp(a.c_str(), b) == 0; // markup names are ASCII
}

// The code page of a declared encoding; 0 for UTF-8 and unknown names.
UINT DeclaredCodePage(const std::string& name) {
    static const struct {
        const char* Name;
        UINT CodePage;
    } known[] = {{"iso-8859-1", 28591}, {"latin1", 28591},        {"iso-8859-15", 28605},
                 {"windows-1252", 1252}, {"cp1252", 1252},        {"windows-1250", 1250},
                 {"windows-1251", 1251}, {"iso-8859-2", 28592},   {"us-ascii", 20127}};
    for (const auto& k : known)
        if (SameNoCase(name, k.Name))
            return k.CodePage;
    // Zero does not refuse the document; XmlRead then goes by whether the bytes are valid UTF-8.
    return 0;
}

// Good for one run over one text. The text and the document are held by reference and must outlive
// the parser.
class Parser {
  public:
    Parser(const std::string& text, XmlDocument& doc) : s_(text), doc_(doc) {}

    void Run() {
        Misc(true);
        if (Failed())
            return;
        if (p_ >= s_.size() || s_[p_] != '<') {
            Fail("no root element");
            return;
        }
        Element(-1, 0);
        if (Failed())
            return;
        Misc(false);
        // Misc stops at the first thing it does not take, so whatever is left here, a second root
        // element included, is refused.
        if (!Failed() && p_ < s_.size())
            Fail("text after the root element");
    }

  private:
    bool Failed() const { return !doc_.Error.empty(); }
    // Keeps the first fault and its line. It does not stop the parsing by itself: callers test
    // Failed() or a false result and leave.
    void Fail(const char* why) {
        if (Failed())
            return;
        doc_.Error = why;
        doc_.ErrorLine = LineAt(p_);
    }
    // Counting goes on from where the last call stopped, so the text is scanned for line breaks at
    // most once. This relies on p_ not moving back; an earlier position would be given the later
    // line.
    int LineAt(size_t position) {
        for (; counted_ < position && counted_ < s_.size(); ++counted_)
            if (s_[counted_] == '\n')
                ++line_;
        return line_;
    }
    // p_ may equal the size of the text, where nothing matches, but a greater p_ would make
    // compare throw.
    bool StartsWith(const char* text) const { return s_.compare(p_, std::strlen(text), text) == 0; }
    // When the end is missing, p_ stays on the opening markup, so the fault carries the line where
    // that markup starts.
    bool SkipPast(const char* end) {
        const size_t at = s_.find(end, p_);
        if (at == std::string::npos) {
            Fail("markup not closed");
            return false;
        }
        p_ = at + std::strlen(end);
        return true;
    }
    void SkipSpace() {
        while (p_ < s_.size() && IsSpace(s_[p_]))
            ++p_;
    }

    // Declarations, comments and processing instructions around the root.
    void Misc(bool prolog) {
        for (;;) {
            SkipSpace();
            if (StartsWith("<?")) {
                if (!SkipPast("?>"))
                    return;
            } else if (StartsWith("<!--")) {
                if (!SkipPast("-->"))
                    return;
            } else if (prolog && StartsWith("<!DOCTYPE")) {
                // An internal subset in brackets may hold '>' of its own.
                int depth = 0;
                // The subset is passed over, not stored, so an entity defined in it is still
                // unknown to Decode. The '>' of such a declaration is met at depth 1; the one
                // after ']' is met at depth 0 and ends the scan.
                for (; p_ < s_.size(); ++p_) {
                    if (s_[p_] == '[')
                        ++depth;
                    else if (s_[p_] == ']')
                        --depth;
                    else if (s_[p_] == '>' && depth <= 0)
                        break;
                }
                if (p_ >= s_.size()) {
                    Fail("DOCTYPE not closed");
                    return;
                }
                ++p_;
            } else {
                return;
            }
        }
    }

    // Returns what it read even after a fault, so callers test Failed() before they use the name.
    std::string Name() {
        const size_t start = p_;
        while (p_ < s_.size() && IsNameChar(s_[p_]))
            ++p_;
        if (p_ == start)
            Fail("name expected");
        else if (p_ - start > XmlNameLimit)
            Fail("name too long");
        return s_.substr(start, p_ - start);
    }

    // Character data up to the next '<' (or the attribute's quote), with
    // entities and character references decoded.
    bool Decode(size_t end, std::string& out) {
        // `end` is a position in the text, not a length, and must not lie before p_. On success p_
        // has arrived at `end`, with the delimiter still unread.
        while (p_ < end) {
            const char c = s_[p_];
            if (c != '&') {
                // Only the text up to `end` is searched, so that a document
                // without entities is read in one sweep.
                const void* amp = std::memchr(s_.data() + p_, '&', end - p_);
                const size_t stop = amp == nullptr ? end : static_cast<size_t>(static_cast<const char*>(amp) - s_.data());
                out.append(s_, p_, stop - p_);
                p_ = stop;
                continue;
            }
            // The 13 bytes hold '&', up to 11 characters and ';', which is enough for #x10FFFF or
            // #1114111. A lone '&' is thus not paired with a far-off ';'.
            const void* found = std::memchr(s_.data() + p_, ';', std::min<size_t>(end - p_, 13));
            const size_t semi = found == nullptr ? std::string::npos
                                                 : static_cast<size_t>(static_cast<const char*>(found) - s_.data());
            if (semi == std::string::npos) {
                Fail("entity not closed");
                return false;
            }
            const std::string entity = s_.substr(p_ + 1, semi - p_ - 1);
            static const struct {
                const char* Name;
                char Character;
            } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& n : named)
                if (entity == n.Name) {
                    out += n.Character;
                    done = true;
                }
            if (!done && entity.size() >= 2 && entity[0] == '#') {
                // For #x41 the digits are 41, read in base 16 as 65, the letter A; #65 gives the
                // same.
                const bool hex = entity[1] == 'x';
                const char* digits = entity.c_str() + (hex ? 2 : 1);
                char* stop = nullptr;
                const unsigned long code = std::strtoul(digits, &stop, hex ? 16 : 10);
                // The number must fill the whole entity, so #12a is refused. Zero, surrogates and
                // values above 0x10FFFF are refused too; a number too large for strtoul comes back
                // as its maximum and fails the upper limit.
                if (*digits != '\0' && *stop == '\0' && code > 0 && code <= 0x10FFFF &&
                    !(code >= 0xD800 && code <= 0xDFFF)) {
                    AppendUtf8(out, static_cast<unsigned>(code));
                    done = true;
                }
            }
            if (!done) {
                Fail("unknown entity");
                return false;
            }
            p_ = semi + 1;
        }
        return true;
    }

    void Element(int parent, int depth) {
        // The root has depth 0, so a limit of 200 admits depths 0 to 199. This bounds the
        // recursion here and in TextOf, and with it the use of the stack.
        if (depth >= XmlDepthLimit) {
            Fail("elements nested too deep");
            return;
        }
        // The element is addressed by index throughout, because reading its children grows
        // Elements and may move it; a reference kept across that would dangle.
        const int index = static_cast<int>(doc_.Elements.size());
        doc_.Elements.emplace_back();
        doc_.Elements[static_cast<size_t>(index)].Line = LineAt(p_);
        // The attributes are appended before a child is read, so they form one unbroken run from
        // here.
        doc_.Elements[static_cast<size_t>(index)].FirstAttribute = static_cast<int>(doc_.AttributeList.size());
        if (parent >= 0) {
            XmlElement& up = doc_.Elements[static_cast<size_t>(parent)];
            // LastChild lets a child be appended without walking the siblings. The piece added
            // below also records its place among the parent's texts.
            if (up.LastChild >= 0)
                doc_.Elements[static_cast<size_t>(up.LastChild)].NextSibling = index;
            else
                up.FirstChild = index;
            doc_.Elements[static_cast<size_t>(parent)].LastChild = index;
            AddPiece(parent, -1, index);
        }
        ++p_; // '<'
        std::string name = Name();
        if (Failed())
            return;
        doc_.Elements[static_cast<size_t>(index)].Name = name;
        for (;;) {
            // Shows whether a blank was skipped: an attribute straight after the previous closing
            // quote is refused, while '>' and '/>' need no blank.
            const size_t before = p_;
            SkipSpace();
            if (p_ >= s_.size()) {
                Fail("tag not closed");
                return;
            }
            if (StartsWith("/>")) {
                p_ += 2;
                return;
            }
            if (s_[p_] == '>') {
                ++p_;
                break;
            }
            if (p_ == before) {
                Fail("blank expected before an attribute");
                return;
            }
            std::string attribute = Name();
            if (Failed())
                return;
            SkipSpace();
            if (p_ >= s_.size() || s_[p_] != '=') {
                Fail("'=' expected after an attribute name");
                return;
            }
            ++p_;
            SkipSpace();
            if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) {
                Fail("quoted attribute value expected");
                return;
            }
            const char quote = s_[p_++];
            // The value ends at the kind of quote that opened it, so the other kind may stand
            // inside. '<' is looked for in the raw text, before decoding, so the lt entity remains
            // usable.
            const size_t close = s_.find(quote, p_);
            if (close == std::string::npos || std::memchr(s_.data() + p_, '<', close - p_) != nullptr) {
                Fail("attribute value not closed");
                return;
            }
            std::string value;
            if (!Decode(close, value))
                return;
            p_ = close + 1;
            doc_.AttributeList.emplace_back(std::move(attribute), std::move(value));
            ++doc_.Elements[static_cast<size_t>(index)].Attributes;
        }
        // Content up to the matching end tag.
        for (;;) {
            const size_t open = s_.find('<', p_);
            if (open == std::string::npos) {
                Fail("end tag missing");
                return;
            }
            if (open > p_) {
                std::string text;
                if (!Decode(open, text))
                    return;
                if (text.find("]]>") != std::string::npos) {
                    Fail("']]>' in text");
                    return;
                }
                AddText(index, std::move(text));
            }
            p_ = open;
            if (StartsWith("</")) {
                p_ += 2;
                const std::string end = Name();
                if (Failed())
                    return;
                SkipSpace();
                // Element names are compared with case here, unlike the attribute names in
                // Attribute. Blanks may stand before the '>'.
                if (end != name || p_ >= s_.size() || s_[p_] != '>') {
                    Fail("end tag does not match");
                    return;
                }
                ++p_;
                return;
            }
            if (StartsWith("<!--")) {
                if (!SkipPast("-->"))
                    return;
            } else if (StartsWith("<![CDATA[")) {
                // CDATA is stored without decoding, so '&' and '<' are plain characters in it. 9
                // is the length of the opening mark.
                p_ += 9;
                const size_t close = s_.find("]]>", p_);
                if (close == std::string::npos) {
                    Fail("CDATA not closed");
                    return;
                }
                AddText(index, s_.substr(p_, close - p_));
                p_ = close + 3;
            } else if (StartsWith("<?")) {
                if (!SkipPast("?>"))
                    return;
            } else if (StartsWith("<!")) {
                // Comments and CDATA begin with the same two characters, so their tests have to
                // come first.
                Fail("declaration inside an element");
                return;
            } else {
                Element(index, depth + 1);
                if (Failed())
                    return;
            }
        }
    }

    // Blank runs between elements carry no text of their own and are not
    // kept; they still separate words inside mixed content.
    void AddText(int element, std::string text) {
        // A blank run with a line break, such as indentation, is dropped; one without is kept. A
        // single space between two inline elements therefore survives, and TextOf does not join
        // their words.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
            if (text.find_first_of("\r\n") != std::string::npos)
                return;
        }
        doc_.TextList.push_back(std::move(text));
        AddPiece(element, static_cast<int>(doc_.TextList.size()) - 1, -1);
    }
    // One of text and child is an index and the other is -1, which is how TextOf tells them apart.
    // The chain through Next is needed because the pieces of nested elements lie between those of
    // their parent in the array.
    void AddPiece(int element, int text, int child) {
        const int piece = static_cast<int>(doc_.Pieces.size());
        doc_.Pieces.push_back(XmlPiece{text, child, -1});
        XmlElement& e = doc_.Elements[static_cast<size_t>(element)];
        if (e.LastPiece >= 0)
            doc_.Pieces[static_cast<size_t>(e.LastPiece)].Next = piece;
        else
            e.FirstPiece = piece;
        e.LastPiece = piece;
    }

    const std::string& s_;
    XmlDocument& doc_;
    size_t p_ = 0;
    // Line breaks before this position are already in line_.
    size_t counted_ = 0;
    int line_ = 1;
};

std::string DeclaredEncoding(const char* data, size_t size) {
    if (size < 5 || std::strncmp(data, "<?xml", 5) != 0)
        return "";
    // Cutting at the first '>' keeps the word "encoding" further down the document from being
    // taken for the declaration's.
    const char* end = static_cast<const char*>(std::memchr(data, '>', size));
    const std::string declaration(data, end != nullptr ? static_cast<size_t>(end - data) : size);
    const size_t at = declaration.find("encoding");
    if (at == std::string::npos)
        return "";
    const size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos)
        return "";
    const size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string::npos)
        return "";
    return declaration.substr(quote + 1, close - quote - 1);
}
} // namespace

// With a repeated name the first attribute wins. The pointer leads into AttributeList and holds
// while that list is unchanged; the element index is not checked.
const std::string* XmlDocument::Attribute(int element, const char* name) const {
    const XmlElement& e = Elements[static_cast<size_t>(element)];
    for (int a = e.FirstAttribute; a < e.FirstAttribute + e.Attributes; ++a)
        if (SameNoCase(AttributeList[static_cast<size_t>(a)].first, name))
            return &AttributeList[static_cast<size_t>(a)].second;
    return nullptr;
}

std::string XmlDocument::TextOf(int element) const {
    const XmlElement& e = Elements[static_cast<size_t>(element)];
    if (SameNoCase(e.Name, "br"))
        return " ";
    std::string text;
    // A child's text goes in where the child stood: the text a, a br, the text b and an element
    // holding c give "a bc".
    for (int p = e.FirstPiece; p >= 0; p = Pieces[static_cast<size_t>(p)].Next) {
        const XmlPiece& piece = Pieces[static_cast<size_t>(p)];
        if (piece.Text >= 0)
            text += TextList[static_cast<size_t>(piece.Text)];
        else
            text += TextOf(piece.Element);
    }
    return text;
}

bool XmlLooksLikeDocument(const char* data, size_t size) {
    size_t p = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (p < size && IsSpace(data[p]))
        ++p;
    // A leading "<?" is required, so a text that starts straight with its root element gives
    // false.
    return p + 1 < size && data[p] == '<' && data[p + 1] == '?';
}

XmlDocument XmlRead(const char* data, size_t size) {
    XmlDocument doc;
    bool marked = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
    if (marked) {
        data += 3;
        size -= 3;
    }
    // This also turns away UTF-16 text with ASCII characters in it, as half of their bytes are
    // zero. ErrorLine stays 0 for this fault.
    if (std::memchr(data, '\0', size) != nullptr) {
        doc.Error = "zero byte in the document";
        return doc;
    }
    // Everything is read as UTF-8; other encodings are converted first.
    std::string text;
    const std::string declared = DeclaredEncoding(data, size);
    // A byte-order mark outranks the declaration: marked text is taken as UTF-8 and not converted.
    const UINT codePage = marked ? 0 : DeclaredCodePage(declared);
    // A known declared code page is applied even if the bytes would pass as UTF-8. Without one,
    // invalid UTF-8 is read in the system's ANSI code page, so the result then depends on the
    // machine.
    if (codePage != 0 || (!marked && !IsValidUTF8(data, size))) {
        const std::wstring wide = AnsiToWide(data, size, codePage != 0 ? codePage : CP_ACP);
        text = WideToUtf8(wide.data(), wide.size());
    } else {
        text.assign(data, size);
    }
    Parser(text, doc).Run();
    if (!doc.Error.empty()) {
        doc.Elements.clear();
        doc.AttributeList.clear();
        doc.TextList.clear();
        doc.Pieces.clear();
    }
    return doc;
}
