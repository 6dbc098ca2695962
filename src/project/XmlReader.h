// A small, strict XML reader for the definitions the importers take in.  It
// reads the whole document into a tree of elements and refuses anything it
// does not understand (a broken tag, an unknown entity, a missing end tag)
// with the line where it went wrong.  Texts come out as UTF-8: a document
// in another declared encoding, or an undeclared one that is not valid
// UTF-8, is first turned into UTF-8 from that code page.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct XmlElement {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<int> Children; // element indexes, in document order
    // Character data and child elements in order: text pieces, and -1 - k
    // for the k-th child, so that a text can be put together with its
    // markup left out.
    std::vector<std::string> Texts;
    std::vector<int> Content;
    int Line = 0;
    bool Empty = false; // written as <name/>
};

struct XmlDocument {
    std::vector<XmlElement> Elements; // element 0 is the root
    std::string Error;                // empty when the document was read
    int ErrorLine = 0;
    // Attribute of an element by name (compared without case); null when
    // absent.
    const std::string* Attribute(int element, const char* name) const;
    // All character data inside the element, markup left out; <br/> gives a
    // blank.
    std::string TextOf(int element) const;
};

// Limits that keep a hostile document from taking the program with it.
constexpr int XmlDepthLimit = 200;
constexpr size_t XmlNameLimit = 1000;

// Reads the document; `Error` says why it was refused.
XmlDocument XmlRead(const char* data, size_t size);
// True when the bytes begin like an XML document (after any byte-order
// mark and white space).
bool XmlLooksLikeDocument(const char* data, size_t size);
