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

// The tree is kept in a few flat arrays (elements, attributes, text pieces),
// so that a document of many thousand elements costs few allocations.
struct XmlElement {
    std::string Name;
    int FirstAttribute = 0, Attributes = 0; // a run of the document's attributes
    int FirstChild = -1, LastChild = -1, NextSibling = -1;
    // Character data and child elements in order: a chain of pieces.
    int FirstPiece = -1, LastPiece = -1;
    int Line = 0;
};

struct XmlPiece {
    int Text = -1;    // index of the text, or -1 for a child element
    int Element = -1; // the child element
    int Next = -1;
};

struct XmlDocument {
    std::vector<XmlElement> Elements; // element 0 is the root
    std::vector<std::pair<std::string, std::string>> AttributeList;
    std::vector<std::string> TextList;
    std::vector<XmlPiece> Pieces;
    std::string Error; // empty when the document was read
    int ErrorLine = 0;
    // Attribute of an element by name (compared without case); null when
    // absent.
    const std::string* Attribute(int element, const char* name) const;
    // All character data inside the element, markup left out; <br/> gives a
    // blank.
    std::string TextOf(int element) const;
    // The element's children: for (int c = doc.FirstChild(e); c >= 0; c = doc.Next(c)).
    int FirstChild(int element) const { return Elements[static_cast<size_t>(element)].FirstChild; }
    int Next(int element) const { return Elements[static_cast<size_t>(element)].NextSibling; }
};

// Limits that keep a hostile document from taking the program with it.
constexpr int XmlDepthLimit = 200;
constexpr size_t XmlNameLimit = 1000;

// Reads the document; `Error` says why it was refused.
XmlDocument XmlRead(const char* data, size_t size);
// True when the bytes begin like an XML document (after any byte-order
// mark and white space).
bool XmlLooksLikeDocument(const char* data, size_t size);
