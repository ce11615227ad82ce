// The XML tree over Expat.
#include "server/users/xml_tree.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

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

std::string Nested(int depth, const std::string &inner) {
  std::string text;
  text.reserve(size_t(depth) * 7 + inner.size());
  for (int i = 0; i < depth; ++i) text += "<d>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</d>";
  return text;
}

TEST(XmlTree, NestingUpToTheLimitParses) {
  Tree t(Nested(kMaxXMLDepth, "bottom").c_str());
  ASSERT_EQ(t.error, 0);
  ASSERT_NE(t.root, nullptr);
  XMLNode *d = t.root;
  for (int i = 1; i < kMaxXMLDepth; ++i) {
    ASSERT_NE(d->firstChild, nullptr) << i;
    d = d->firstChild;
  }
  EXPECT_EQ(d->firstChild, nullptr);
  EXPECT_STREQ(d->value, "bottom");
}

TEST(XmlTree, DeeperNestingIsTheParseError) {
  // One level beyond the limit, and a login server's 200,000: refused with
  // the parse error and its line, nothing kept, without a long wait.
  for (int depth : {kMaxXMLDepth + 1, 200000}) {
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    Tree t(Nested(depth, "x").c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(t.error, 20) << depth;
    EXPECT_EQ(t.root, nullptr) << depth;
    EXPECT_LT(seconds, 5.0) << depth;
    EXPECT_NE(log.Text().find("XML error elements nested too deeply at line 1\n"),
              std::string::npos)
        << log.Text();
  }
  // The parser is whole afterwards.
  Tree after("<a><b>1</b></a>");
  ASSERT_EQ(after.error, 0);
  EXPECT_STREQ(after.root->firstChild->value, "1");
}

TEST(XmlTree, AnyDepthIsFreedWithoutRecursion) {
  // A chain far deeper than a thread's stack allows one frame per level,
  // with siblings and attributes along the way.
  XMLNode *root = AddXMLChildNode(nullptr);
  ASSERT_NE(root, nullptr);
  XMLNode *node = root;
  for (int i = 0; i < 1000000; ++i) {
    XMLNode *child = AddXMLChildNode(node);
    ASSERT_NE(child, nullptr);
    if (i % 1000 == 0) {
      XMLNode *sibling = AddXMLChildNode(node);
      ASSERT_NE(sibling, nullptr);
      sibling->attrs = static_cast<XMLAttribute *>(calloc(1, sizeof(XMLAttribute)));
      ASSERT_NE(sibling->attrs, nullptr);
      sibling->attrCount = 1;
      sibling->attrs[0].name = strdup("n");
      sibling->attrs[0].value = strdup("v");
    }
    node = child;
  }
  FreeXMLNode(root);  // a crash (stack overflow) fails the test
}

}  // namespace
