#include "server/users/xml_tree.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

#include "common/logline.h"

namespace {

constexpr int kStackGrowth = 10;

// Parse state of the process, used by one parse at a time.
struct ParseState {
  XMLNode *root;
  XMLNode *current;
  char *text;         // text gathered for the current element
  size_t textLength;
  char **stack;       // texts of the enclosing elements
  size_t *lengths;
  int depth;
  int room;
};
ParseState g_parse;

void PushText() {
  if (g_parse.depth == g_parse.room) {
    int room = g_parse.room + kStackGrowth;
    char **stack = static_cast<char **>(calloc(size_t(room), sizeof(char *)));
    size_t *lengths = static_cast<size_t *>(calloc(size_t(room), sizeof(size_t)));
    if (stack == nullptr || lengths == nullptr) {
      free(stack);
      free(lengths);
      WriteLogMessage(1, "Unable to allocate %d bytes for XML value stack",
                      int(size_t(room) * sizeof(char *)));
      free(g_parse.text);  // not pushed: the enclosing text is lost
      return;
    }
    if (g_parse.depth > 0) {
      memcpy(stack, g_parse.stack, size_t(g_parse.depth) * sizeof(char *));
      memcpy(lengths, g_parse.lengths, size_t(g_parse.depth) * sizeof(size_t));
    }
    free(g_parse.stack);
    free(g_parse.lengths);
    g_parse.stack = stack;
    g_parse.lengths = lengths;
    g_parse.room = room;
  }
  g_parse.stack[g_parse.depth] = g_parse.text;
  g_parse.lengths[g_parse.depth] = g_parse.textLength;
  ++g_parse.depth;
}

void PopText() {
  free(g_parse.text);
  g_parse.text = nullptr;
  g_parse.textLength = 0;
  if (g_parse.depth == 0) return;
  --g_parse.depth;
  g_parse.text = g_parse.stack[g_parse.depth];
  g_parse.textLength = g_parse.lengths[g_parse.depth];
  g_parse.stack[g_parse.depth] = nullptr;
}

void EmptyTextStack() {
  while (g_parse.depth > 0) PopText();
  free(g_parse.text);
  g_parse.text = nullptr;
  g_parse.textLength = 0;
}

char *CopyText(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

void XMLCALL OnStart(void *, const XML_Char *name, const XML_Char **attributes) {
  PushText();
  g_parse.text = nullptr;
  g_parse.textLength = 0;
  XMLNode *node = AddXMLChildNode(g_parse.current);
  if (node == nullptr) return;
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
  char *joined = static_cast<char *>(malloc(size));
  if (joined == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for XML value", int(size));
    return;
  }
  if (g_parse.textLength > 0) memcpy(joined, g_parse.text, g_parse.textLength);
  memcpy(joined + g_parse.textLength, chunk, size_t(length));
  joined[size - 1] = '\0';
  free(g_parse.text);
  g_parse.text = joined;
  g_parse.textLength = size - 1;
}

void XMLCALL OnEnd(void *, const XML_Char *) {
  if (g_parse.current != nullptr) {
    g_parse.current->value = XMLCharToChar(g_parse.text);
    g_parse.current = g_parse.current->parent;
  }
  PopText();
}

// Frees a node, its children and its following siblings.
void FreeSubtree(XMLNode *node) {
  while (node != nullptr) {
    XMLNode *next = node->nextSibling;
    FreeSubtree(node->firstChild);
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
  XML_SetUserData(parser, &g_parse);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  size_t length = strlen(text);
  if (length > size_t(INT32_MAX)) length = size_t(INT32_MAX);  // XML_Parse takes an int
  if (XML_Parse(parser, text, int(length), 1) != XML_STATUS_OK) {
    WriteLogMessage(0, "XML error %s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser)),
                    int(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    FreeXMLNode(g_parse.root);
    g_parse.root = g_parse.current = nullptr;
    EmptyTextStack();
    *error = 20;
    return nullptr;
  }
  XML_ParserFree(parser);
  EmptyTextStack();
  XMLNode *root = g_parse.root;
  g_parse.root = g_parse.current = nullptr;
  *error = 0;
  return root;
}
