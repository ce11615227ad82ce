// The XML tree over Expat.
#include <gtest/gtest.h>

#include <string>
#include <cstdlib>

#include "server/users/xml_tree.h"

namespace {

struct Tree {
  explicit Tree(const char *text) { root = ParseXML(text, &error); }
  ~Tree() { FreeXMLNode(root); }
  XMLNode *root = nullptr;
  int error = -1;
};

TEST(XmlTree, ValuesKeepLeadingTextAndLoseTrailingLineFeeds) {
  Tree t("<a><b>abc\n\n</b><c>\nx</c><d></d><e> lead</e></a>");
  ASSERT_EQ(t.error, 0);
  ASSERT_NE(t.root, nullptr);
  EXPECT_STREQ(t.root->name, "a");
  XMLNode *b = t.root->firstChild;
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->value, "abc");
  XMLNode *c = b->nextSibling;
  EXPECT_STREQ(c->value, "\nx");
  XMLNode *d = c->nextSibling;
  EXPECT_EQ(d->value, nullptr) << "no text at all is no value, not an empty string";
  EXPECT_STREQ(d->nextSibling->value, " lead");
  EXPECT_EQ(d->parent, t.root);
  EXPECT_EQ(d->nextSibling->nextSibling, nullptr);
}

TEST(XmlTree, ParentValueHoldsTheWhiteSpaceBetweenChildren) {
  Tree t("<USERS>\n  <USER/>\n  <USER/>\n</USERS>");
  ASSERT_NE(t.root, nullptr);
  EXPECT_STREQ(t.root->value, "\n  \n  ");
}

TEST(XmlTree, AttributesAreKept) {
  Tree t("<a x=\"1\" y='two'><b/></a>");
  ASSERT_NE(t.root, nullptr);
  ASSERT_EQ(t.root->attrCount, 2);
  EXPECT_STREQ(t.root->attrs[0].name, "x");
  EXPECT_STREQ(t.root->attrs[0].value, "1");
  EXPECT_STREQ(t.root->attrs[1].name, "y");
  EXPECT_STREQ(t.root->attrs[1].value, "two");
  EXPECT_EQ(t.root->firstChild->attrCount, 0);
  EXPECT_EQ(t.root->firstChild->attrs, nullptr);
}

TEST(XmlTree, Errors) {
  struct Case {
    const char *text;
    int error;
  } cases[] = {
      {"<a/><b/>", 20},  // two top-level elements
      {"", 20},
      {"<a><b></a>", 20},
      {nullptr, 2},
  };
  for (const Case &c : cases) {
    Tree t(c.text);
    EXPECT_EQ(t.error, c.error) << (c.text ? c.text : "(null)");
    EXPECT_EQ(t.root, nullptr);
  }
  EXPECT_EQ(ParseXML("<a/>", nullptr), nullptr) << "no error argument: nothing is parsed";
}

TEST(XmlTree, FreeingAMiddleChildRelinksItsSiblings) {
  Tree t("<r><one/><two><deep/></two><three/></r>");
  ASSERT_NE(t.root, nullptr);
  XMLNode *two = t.root->firstChild->nextSibling;
  FreeXMLNode(two);
  EXPECT_STREQ(t.root->firstChild->name, "one");
  EXPECT_STREQ(t.root->firstChild->nextSibling->name, "three");
  FreeXMLNode(t.root->firstChild);
  EXPECT_STREQ(t.root->firstChild->name, "three");
  FreeXMLNode(nullptr);
}

TEST(XmlTree, AddChildAppendsAndCharToCharTrims) {
  XMLNode *root = AddXMLChildNode(nullptr);
  ASSERT_NE(root, nullptr);
  XMLNode *a = AddXMLChildNode(root);
  XMLNode *b = AddXMLChildNode(root);
  EXPECT_EQ(root->firstChild, a);
  EXPECT_EQ(a->nextSibling, b);
  EXPECT_EQ(b->parent, root);
  FreeXMLNode(root);
  char *t = XMLCharToChar("x\n\n");
  EXPECT_STREQ(t, "x");
  free(t);
  EXPECT_EQ(XMLCharToChar(nullptr), nullptr);
}

TEST(XmlTree, ManySiblingsAndDeepNesting) {
  std::string text = "<r>";
  for (int i = 0; i < 5000; ++i) text += "<u>" + std::to_string(i) + "</u>\n";
  for (int i = 0; i < 40; ++i) text += "<d>";
  text += "deep";
  for (int i = 0; i < 40; ++i) text += "</d>";
  text += "</r>";
  Tree t(text.c_str());
  ASSERT_NE(t.root, nullptr);
  int n = 0;
  XMLNode *last = nullptr;
  for (XMLNode *c = t.root->firstChild; c; c = c->nextSibling, ++n) last = c;
  EXPECT_EQ(n, 5001);
  XMLNode *d = last;
  for (int i = 1; i < 40; ++i) d = d->firstChild;
  EXPECT_STREQ(d->value, "deep");
  EXPECT_STREQ(t.root->firstChild->nextSibling->value, "1");
}

}  // namespace
