// A tree of XML elements built over Expat in one call: element names, their
// text and their attributes (no comments, processing instructions or
// namespaces). The caller that receives the root owns the whole tree and
// frees it with FreeXMLNode(root). Each parse keeps its own state.
#pragma once

struct XMLAttribute {
  char *name;
  char *value;
};

struct XMLNode {
  char *name;
  // All character data directly inside the element, less trailing line
  // feeds; nullptr when the element held no character data.
  char *value;
  XMLNode *parent;
  XMLNode *firstChild;
  XMLNode *nextSibling;
  int attrCount;
  XMLAttribute *attrs;  // nullptr when attrCount is 0
};

// The deepest nesting of elements a document may have; a deeper one is a
// parse error. User documents are a few levels deep.
constexpr int kMaxXMLDepth = 256;

// The root, or nullptr: *error 0 on success (root nullptr when the text held
// no element), 2 when text is missing, 20 on a parse error (including
// elements nested deeper than kMaxXMLDepth). Without an error argument
// nothing is parsed. Time and memory grow linearly with the text.
XMLNode *ParseXML(const char *text, int *error);
// A new zero-filled node appended as the last child of parent (a lone node
// when parent is nullptr); nullptr when memory cannot be had.
XMLNode *AddXMLChildNode(XMLNode *parent);
// A new copy of text without its trailing line feeds; nullptr for nullptr.
char *XMLCharToChar(const char *text);
// Unlinks node from its parent and frees it with all its children; its
// siblings stay. Any depth is freed without recursion.
void FreeXMLNode(XMLNode *node);
