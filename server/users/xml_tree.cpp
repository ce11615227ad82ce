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

// Parse state of the process, used by one parse at a time.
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
ParseState g_parse;

void PushText() {
  if (g_parse.depth == g_parse.room) {
    int room = g_parse.room + kStackGrowth;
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
      free(g_parse.text);  // not pushed: the enclosing text is lost
      return;
    }
    if (g_parse.depth > 0) {
      memcpy(stack, g_parse.stack, size_t(g_parse.depth) * sizeof(char *));
      memcpy(lengths, g_parse.lengths, size_t(g_parse.depth) * sizeof(size_t));
      memcpy(rooms, g_parse.rooms, size_t(g_parse.depth) * sizeof(size_t));
      memcpy(lasts, g_parse.lastChildren, size_t(g_parse.depth) * sizeof(XMLNode *));
    }
    free(g_parse.stack);
    free(g_parse.lengths);
    free(g_parse.rooms);
    free(g_parse.lastChildren);
    g_parse.stack = stack;
    g_parse.lengths = lengths;
    g_parse.rooms = rooms;
    g_parse.lastChildren = lasts;
    g_parse.room = room;
  }
  g_parse.stack[g_parse.depth] = g_parse.text;
  g_parse.lengths[g_parse.depth] = g_parse.textLength;
  g_parse.rooms[g_parse.depth] = g_parse.textRoom;
  g_parse.lastChildren[g_parse.depth] = g_parse.lastChild;
  ++g_parse.depth;
}

// Frees the text being gathered for the innermost element.
void DropCurrentText() {
  free(g_parse.text);
  g_parse.text = nullptr;
  g_parse.textLength = 0;
  g_parse.textRoom = 0;
  g_parse.lastChild = nullptr;
}

void PopText() {
  DropCurrentText();
  if (g_parse.depth == 0) return;
  --g_parse.depth;
  g_parse.text = g_parse.stack[g_parse.depth];
  g_parse.textLength = g_parse.lengths[g_parse.depth];
  g_parse.textRoom = g_parse.rooms[g_parse.depth];
  g_parse.lastChild = g_parse.lastChildren[g_parse.depth];
  g_parse.stack[g_parse.depth] = nullptr;
}

void EmptyTextStack() {
  while (g_parse.depth > 0) PopText();
  DropCurrentText();
}

char *CopyText(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

void XMLCALL OnStart(void *, const XML_Char *name, const XML_Char **attributes) {
  if (g_parse.depth >= kMaxXMLDepth) {
    // Deeper than any user document: refused whole, before the tree (and
    // the text stack) can grow with it.
    g_parse.tooDeep = true;
    XML_StopParser(g_parse.parser, XML_FALSE);
    return;
  }
  XMLNode *parent = g_parse.current;
  XMLNode *after = g_parse.lastChild;
  PushText();
  g_parse.text = nullptr;
  g_parse.textLength = 0;
  g_parse.textRoom = 0;
  g_parse.lastChild = nullptr;
  // Linked after the parent's known last child (AddXMLChildNode would walk
  // the whole sibling list, which is quadratic over a long user list).
  XMLNode *node = after ? AddXMLChildNode(nullptr) : AddXMLChildNode(parent);
  if (node == nullptr) return;
  if (after != nullptr) {
    node->parent = parent;
    after->nextSibling = node;
  }
  if (g_parse.depth > 0) g_parse.lastChildren[g_parse.depth - 1] = node;
  g_parse.current = node;
  if (g_parse.root == nullptr) g_parse.root = node;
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

void XMLCALL OnText(void *, const XML_Char *chunk, int length) {
  size_t size = g_parse.textLength + size_t(length) + 1;
  if (size > g_parse.textRoom) {
    size_t room = g_parse.textRoom * 2 > size ? g_parse.textRoom * 2 : size;
    char *grown = static_cast<char *>(realloc(g_parse.text, room));
    if (grown == nullptr) {
      WriteLogMessage(1, "Unable to allocate %d bytes for XML value", int(size));
      return;
    }
    g_parse.text = grown;
    g_parse.textRoom = room;
  }
  memcpy(g_parse.text + g_parse.textLength, chunk, size_t(length));
  g_parse.textLength = size - 1;
  g_parse.text[g_parse.textLength] = '\0';
}

void XMLCALL OnEnd(void *, const XML_Char *) {
  if (g_parse.current != nullptr) {
    g_parse.current->value = XMLCharToChar(g_parse.text);
    g_parse.current = g_parse.current->parent;
  }
  PopText();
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
  EmptyTextStack();
  g_parse.root = nullptr;
  g_parse.current = nullptr;
  g_parse.parser = parser;
  g_parse.tooDeep = false;
  XML_SetUserData(parser, &g_parse);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  size_t length = strlen(text);
  if (length > size_t(INT32_MAX)) length = size_t(INT32_MAX);  // XML_Parse takes an int
  if (XML_Parse(parser, text, int(length), 1) != XML_STATUS_OK) {
    WriteLogMessage(0, "XML error %s at line %d\n",
                    g_parse.tooDeep ? kTooDeepText : XML_ErrorString(XML_GetErrorCode(parser)),
                    int(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    g_parse.parser = nullptr;
    FreeXMLNode(g_parse.root);
    g_parse.root = g_parse.current = nullptr;
    EmptyTextStack();
    *error = 20;
    return nullptr;
  }
  XML_ParserFree(parser);
  g_parse.parser = nullptr;
  EmptyTextStack();
  XMLNode *root = g_parse.root;
  g_parse.root = g_parse.current = nullptr;
  *error = 0;
  return root;
}
