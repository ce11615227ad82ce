#include "server/users/xml_tree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <expat.h>

#include "common/logline.h"

namespace {

constexpr int kStackGrowth = 10;
// The parse error text of a document nested deeper than kMaxXMLDepth.
const char kTooDeepText[] = "elements nested too deeply";

// The state of one parse, handed to the expat callbacks as user data.
struct ParseState {
  XML_Parser parser;
  bool tooDeep;  // the parse was stopped at kMaxXMLDepth
  XMLNode *root;
  XMLNode *current;
  XMLNode *lastChild;  // last child of current, so appending stays O(1)
  char *text;          // text gathered for the current element
  size_t textLength;
  size_t textRoom;  // grows geometrically: long runs of chunks stay linear
  char **stack;     // texts of the enclosing elements
  size_t *lengths;
  size_t *rooms;
  XMLNode **lastChildren;
  int depth;
  int room;
};

void PushText(ParseState &p) {
  if (p.depth == p.room) {
    int room = p.room + kStackGrowth;
    char **stack = static_cast<char **>(calloc(size_t(room), sizeof(char *)));
    size_t *lengths = static_cast<size_t *>(calloc(size_t(room), sizeof(size_t)));
    size_t *rooms = static_cast<size_t *>(calloc(size_t(room), sizeof(size_t)));
    XMLNode **lasts = static_cast<XMLNode **>(calloc(size_t(room), sizeof(XMLNode *)));
    if (stack == nullptr || lengths == nullptr || rooms == nullptr || lasts == nullptr) {
      free(stack);
      free(lengths);
      free(rooms);
      free(lasts);
      WriteLogMessage(1, "Unable to allocate %d bytes for XML value stack",
                      int(size_t(room) * sizeof(char *)));
      free(p.text);  // not pushed: the enclosing text is lost
      return;
    }
    if (p.depth > 0) {
      memcpy(stack, p.stack, size_t(p.depth) * sizeof(char *));
      memcpy(lengths, p.lengths, size_t(p.depth) * sizeof(size_t));
      memcpy(rooms, p.rooms, size_t(p.depth) * sizeof(size_t));
      memcpy(lasts, p.lastChildren, size_t(p.depth) * sizeof(XMLNode *));
    }
    free(p.stack);
    free(p.lengths);
    free(p.rooms);
    free(p.lastChildren);
    p.stack = stack;
    p.lengths = lengths;
    p.rooms = rooms;
    p.lastChildren = lasts;
    p.room = room;
  }
  p.stack[p.depth] = p.text;
  p.lengths[p.depth] = p.textLength;
  p.rooms[p.depth] = p.textRoom;
  p.lastChildren[p.depth] = p.lastChild;
  ++p.depth;
}

// Frees the text being gathered for the innermost element.
void DropCurrentText(ParseState &p) {
  free(p.text);
  p.text = nullptr;
  p.textLength = 0;
  p.textRoom = 0;
  p.lastChild = nullptr;
}

void PopText(ParseState &p) {
  DropCurrentText(p);
  if (p.depth == 0) return;
  --p.depth;
  p.text = p.stack[p.depth];
  p.textLength = p.lengths[p.depth];
  p.textRoom = p.rooms[p.depth];
  p.lastChild = p.lastChildren[p.depth];
  p.stack[p.depth] = nullptr;
}

// Pops every text and frees the stack itself.
void FreeTextStack(ParseState &p) {
  while (p.depth > 0) PopText(p);
  DropCurrentText(p);
  free(p.stack);
  free(p.lengths);
  free(p.rooms);
  free(p.lastChildren);
}

char *CopyText(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  ParseState &p = *static_cast<ParseState *>(data);
  if (p.depth >= kMaxXMLDepth) {
    // Deeper than any user document: refused whole, before the tree (and
    // the text stack) can grow with it.
    p.tooDeep = true;
    XML_StopParser(p.parser, XML_FALSE);
    return;
  }
  XMLNode *parent = p.current;
  XMLNode *after = p.lastChild;
  PushText(p);
  p.text = nullptr;
  p.textLength = 0;
  p.textRoom = 0;
  p.lastChild = nullptr;
  // Linked after the parent's known last child (AddXMLChildNode would walk
  // the whole sibling list, which is quadratic over a long user list).
  XMLNode *node = after ? AddXMLChildNode(nullptr) : AddXMLChildNode(parent);
  if (node == nullptr) return;
  if (after != nullptr) {
    node->parent = parent;
    after->nextSibling = node;
  }
  if (p.depth > 0) p.lastChildren[p.depth - 1] = node;
  p.current = node;
  if (p.root == nullptr) p.root = node;
  node->name = CopyText(name);
  int pairs = 0;
  while (attributes[2 * pairs] != nullptr) ++pairs;
  if (pairs == 0) return;
  node->attrs = static_cast<XMLAttribute *>(calloc(size_t(pairs), sizeof(XMLAttribute)));
  if (node->attrs == nullptr) {
    WriteLogMessage(1, "Unable to allocate space for attribute array");
    return;
  }
  node->attrCount = pairs;
  for (int i = 0; i < pairs; ++i) {
    node->attrs[i].name = CopyText(attributes[2 * i]);
    node->attrs[i].value = CopyText(attributes[2 * i + 1]);
  }
}

void XMLCALL OnText(void *data, const XML_Char *chunk, int length) {
  ParseState &p = *static_cast<ParseState *>(data);
  size_t size = p.textLength + size_t(length) + 1;
  if (size > p.textRoom) {
    size_t room = p.textRoom * 2 > size ? p.textRoom * 2 : size;
    char *grown = static_cast<char *>(realloc(p.text, room));
    if (grown == nullptr) {
      WriteLogMessage(1, "Unable to allocate %d bytes for XML value", int(size));
      return;
    }
    p.text = grown;
    p.textRoom = room;
  }
  memcpy(p.text + p.textLength, chunk, size_t(length));
  p.textLength = size - 1;
  p.text[p.textLength] = '\0';
}

void XMLCALL OnEnd(void *data, const XML_Char *) {
  ParseState &p = *static_cast<ParseState *>(data);
  if (p.current != nullptr) {
    p.current->value = XMLCharToChar(p.text);
    p.current = p.current->parent;
  }
  PopText(p);
}

// Frees a node, its children and its following siblings, without
// recursion: the children of each node are spliced in front of its
// followers, so any depth takes constant stack and linear time.
void FreeSubtree(XMLNode *node) {
  while (node != nullptr) {
    if (node->firstChild != nullptr) {
      XMLNode *last = node->firstChild;
      while (last->nextSibling != nullptr) last = last->nextSibling;
      last->nextSibling = node->nextSibling;
      node->nextSibling = node->firstChild;
      node->firstChild = nullptr;
    }
    XMLNode *next = node->nextSibling;
    for (int i = 0; i < node->attrCount; ++i) {
      free(node->attrs[i].name);
      free(node->attrs[i].value);
    }
    free(node->attrs);
    free(node->name);
    free(node->value);
    free(node);
    node = next;
  }
}

}  // namespace

XMLNode *AddXMLChildNode(XMLNode *parent) {
  XMLNode *node = static_cast<XMLNode *>(calloc(1, sizeof(XMLNode)));
  if (node == nullptr) {
    WriteLogMessage(1, "AddXMLChildNode:Unable to create new node");
    return nullptr;
  }
  if (parent == nullptr) return node;
  node->parent = parent;
  XMLNode **link = &parent->firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = node;
  return node;
}

char *XMLCharToChar(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '\n') --n;
  char *copy = static_cast<char *>(malloc(n + 1));
  if (copy == nullptr) {
    WriteLogMessage(1, "XMLCharToChar:Unable to allocate space for string");
    return nullptr;
  }
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

void FreeXMLNode(XMLNode *node) {
  if (node == nullptr) return;
  if (node->parent != nullptr) {
    XMLNode **link = &node->parent->firstChild;
    while (*link != nullptr && *link != node) link = &(*link)->nextSibling;
    if (*link == node) *link = node->nextSibling;
  }
  node->nextSibling = nullptr;
  FreeSubtree(node);
}

XMLNode *ParseXML(const char *text, int *error) {
  if (error == nullptr) return nullptr;
  if (text == nullptr) {
    *error = 2;
    return nullptr;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    *error = 20;
    return nullptr;
  }
  ParseState p = {};
  p.parser = parser;
  XML_SetUserData(parser, &p);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  size_t length = strlen(text);
  if (length > size_t(INT32_MAX)) length = size_t(INT32_MAX);  // XML_Parse takes an int
  if (XML_Parse(parser, text, int(length), 1) != XML_STATUS_OK) {
    WriteLogMessage(0, "XML error %s at line %d\n",
                    p.tooDeep ? kTooDeepText : XML_ErrorString(XML_GetErrorCode(parser)),
                    int(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    FreeXMLNode(p.root);
    FreeTextStack(p);
    *error = 20;
    return nullptr;
  }
  XML_ParserFree(parser);
  FreeTextStack(p);
  XMLNode *root = p.root;
  *error = 0;
  return root;
}
