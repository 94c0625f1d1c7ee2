/*
 * Tests the registry of view contexts: lookup by window or frame name, origin rules, combined
 * security level, registration order and stopping. The registry gets addresses, levels, a
 * preference and load stops through a table of services, which the fixture fills with the doubles
 * below. Those work on three globals, so a test sets up its case by editing g_docs or g_validate
 * and then calls the registry.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/xp_context.h"
#include "runtime/xp_list.h"

namespace {

// Per-context document address, security level and script-set origin,
// answered through the registry's services.
struct Doc {
  std::string address;
  int level = 0;
  std::string setOrigin;
};
// A context with no entry here has no document, which is a different case from a document at level
// 0.
std::map<ViewContext*, Doc> g_docs;
bool g_validate = true;
std::vector<std::string> g_stops;

// The address points into the map's own string, so it holds only until that entry is changed or
// erased.
bool CurrentEntry(ViewContext* c, const char** address, int* level) {
  auto it = g_docs.find(c);
  if (it == g_docs.end()) return false;
  *address = it->second.address.c_str();
  *level = it->second.level;
  return true;
}
const char* SetOrigin(ViewContext* c) {
  auto it = g_docs.find(c);
  return it == g_docs.end() || it->second.setOrigin.empty() ? nullptr : it->second.setOrigin.c_str();
}
bool BoolPref(const char*, bool) { return g_validate; }
void StopLoads(ViewContext* c) { g_stops.push_back(c->name ? c->name : "?"); }

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    XPContextServices s{};
    s.currentEntry = CurrentEntry;
    s.scriptSetOrigin = SetOrigin;
    s.boolPref = BoolPref;
    s.stopLoads = StopLoads;
    XP_SetContextServices(&s);
    g_docs.clear();
    g_stops.clear();
    g_validate = true;
  }
  // The registry outlives the fixture, so contexts must leave it before made_ destroys them. A
  // test may already have removed one, so removing twice has to work.
  void TearDown() override {
    for (auto& c : made_) XP_ContextListRemove(c.get());
    XP_SetContextServices(nullptr);
  }
  // A parent makes the context a frame cell. The parent must be set before XP_ContextListAdd,
  // which links the cell into the parent's gridChildren.
  ViewContext* Make(const char* name, ViewContext* parent = nullptr, const char* address = nullptr,
                    uint32_t type = VC_Browser) {
    made_.push_back(std::make_unique<ViewContext>());
    ViewContext* c = made_.back().get();
    // The name is held by pointer because a short string keeps its text inside the object, and
    // growth of the vector would move it and leave c->name dangling.
    names_.push_back(std::make_unique<std::string>(name));
    c->name = names_.back()->data();
    c->type = type;
    c->isGridCell = parent != nullptr;
    c->gridParent = parent;
    if (address) g_docs[c].address = address;
    XP_ContextListAdd(c);
    return c;
  }
  std::vector<std::unique_ptr<ViewContext>> made_;
  std::vector<std::unique_ptr<std::string>> names_;
};

// Reserved names match by prefix, so _selfish acts as _self. A top window is its own _parent, and
// _blank finds nothing. Without a requester, plain names still work but _parent gives null.
TEST_F(Registry, ReservedTargetNames) {
  ViewContext* top = Make("top", nullptr, "http://a.example/");
  ViewContext* cell = Make("cell", top, "http://a.example/c");
  struct Case {
    ViewContext* requester;
    const char* name;
    ViewContext* want;
  } cases[] = {
      {cell, "_self", cell}, {cell, "_selfish", cell}, {cell, "_blank", nullptr}, {top, "_blank", nullptr},
      {top, "_parent", top}, {cell, "_parent", top},   {cell, "_top", top},       {cell, nullptr, cell},
      {cell, "", cell},      {top, "cell", cell},      {nullptr, "cell", cell},   {nullptr, "_parent", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XP_LookupNamedContext(c.requester, c.name, false), c.want) << (c.name ? c.name : "(null)");
}

TEST_F(Registry, CrossOriginFrameNeedsValidateOriginOff) {
  ViewContext* other = Make("other", nullptr, "http://b.example/");
  ViewContext* content = Make("content", other, "http://b.example/frame");
  ViewContext* mine = Make("mine", nullptr, "http://a.example/");
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), nullptr);
  g_validate = false;
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), content);
  // The same origin passes with validation on; a top-level window always.
  g_validate = true;
  // Scheme and host compare without regard to case. The parent stays at b.example, so the frame's
  // own origin is what matches.
  g_docs[content].address = "HTTP://A.example/x";
  g_docs[other].address = "http://b.example/";
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), content);
  EXPECT_EQ(XP_LookupNamedContext(mine, "other", false), other);
}

TEST_F(Registry, ScriptSetDomainMustEndTheHostAtALabel) {
  ViewContext* other = Make("other", nullptr, "http://b.example/");
  ViewContext* content = Make("content", other, "http://b.example/frame");
  ViewContext* mine = Make("mine", nullptr, "http://www.example.com/");
  for (auto [set, found] : {std::pair{"http://example.com", true}, std::pair{"http://ample.com", false},
                            std::pair{"https://example.com", false}}) {
    g_docs[content].setOrigin = set;
    EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), found ? content : nullptr) << set;
  }
}

TEST_F(Registry, FileDocumentsAndDocumentsWithoutOrigin) {
  ViewContext* other = Make("other", nullptr, "file:///b/index.html");
  ViewContext* content = Make("content", other, "file:///b/frame.html");
  // Different directories still match, since the origin of a file address holds no path.
  ViewContext* mine = Make("mine", nullptr, "FILE:///a/x.html");
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), content);
  // Without an origin only a script's window.open finds, and only windows.
  g_docs.erase(mine);
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", false), nullptr);
  EXPECT_EQ(XP_LookupNamedContext(mine, "content", true), nullptr);
  EXPECT_EQ(XP_LookupNamedContext(mine, "other", true), other);
}

TEST_F(Registry, SiblingFrameFoundThroughTheParentChain) {
  ViewContext* top = Make("top", nullptr, "http://a.example/");
  ViewContext* left = Make("left", top, "http://a.example/l");
  ViewContext* right = Make("right", top, "http://c.example/r");
  // right's own origin differs, but its parent's document matches.
  EXPECT_EQ(XP_LookupNamedContext(left, "right", false), right);
}

TEST_F(Registry, SecurityCombinesFrameCells) {
  ViewContext* top = Make("top", nullptr, "https://a.example/");
  g_docs[top].level = 2;
  EXPECT_EQ(XP_ContextTreeSecurity(top), 2);
  ViewContext* a = Make("a", top, "https://a.example/1");
  ViewContext* b = Make("b", top, "http://a.example/2");
  struct {
    int la, lb, want;
  } cases[] = {{2, 0, 0}, {1, 2, 2}, {2, 1, 2}, {3, 1, 1}};
  // The result is neither minimum nor maximum. With the top at 2, cells 1 and 2 give 2, while 3
  // and 1 give 1. A cell at 0 pulls the whole tree to 0.
  for (auto c : cases) {
    g_docs[a].level = c.la;
    g_docs[b].level = c.lb;
    EXPECT_EQ(XP_ContextTreeSecurity(top), c.want) << c.la << "," << c.lb;
  }
  g_docs.erase(a);
  g_docs.erase(b);
  EXPECT_EQ(XP_ContextTreeSecurity(top), -1);  // cells without documents
  EXPECT_EQ(XP_ContextTreeSecurity(a), -1);
  g_docs.erase(top);
  // A top-level context without a document counts as 0, whereas a cell without one gives -1.
  ViewContext* lone = Make("lone");
  EXPECT_EQ(XP_ContextTreeSecurity(lone), 0);
  EXPECT_EQ(XP_ContextTreeSecurity(nullptr), -1);
}

TEST_F(Registry, RegistrationOrderRemovalAndStopping) {
  ViewContext* mail = Make("mail", nullptr, nullptr, VC_Mail);
  ViewContext* b1 = Make("b1");
  ViewContext* cell = Make("cell", b1);
  ViewContext* inner = Make("inner", cell);
  EXPECT_EQ(XP_ListFirst(XP_AllContextsList()), inner);
  EXPECT_EQ(XP_SomeMainContext(), inner);  // frame cells are kind 0 too: most recent first
  EXPECT_EQ(XP_ContextOfType(mail, VC_Mail), mail);
  // b1 is not of the wanted type, so the search falls back to the registered contexts.
  EXPECT_EQ(XP_ContextOfType(b1, VC_Mail), mail);
  EXPECT_TRUE(XP_IsContextInTree(b1, inner));
  EXPECT_FALSE(XP_IsContextInTree(cell, b1));
  EXPECT_EQ(XP_TopContext(inner), b1);

  XP_StopContextTree(b1);
  // Children stop before their parents, innermost first.
  EXPECT_EQ(g_stops, (std::vector<std::string>{"inner", "cell", "b1"}));

  // Re-registering moves to the front without a second entry.
  int before = XP_ListLength(XP_AllContextsList());
  XP_ContextListAdd(mail);
  EXPECT_EQ(XP_ListLength(XP_AllContextsList()), before);
  EXPECT_EQ(XP_ListFirst(XP_AllContextsList()), mail);
  EXPECT_EQ(XP_ListLength(b1->gridChildren), 1);

  // Removal cuts the links both ways: inner stays registered but becomes parentless, and b1 loses
  // its only direct child.
  XP_ContextListRemove(cell);
  EXPECT_FALSE(XP_IsContextRegistered(cell));
  EXPECT_TRUE(XP_IsContextRegistered(inner));
  EXPECT_EQ(inner->gridParent, nullptr);
  EXPECT_EQ(XP_ListLength(b1->gridChildren), 0);
}

TEST(Origin, OfAddresses) {
  struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"http://user:pw@Host.example:8080/path?q#f", "http://Host.example:8080"},
      {"file:///tmp/x.html", "file://"},
      {"about:blank", "about:"},
      {"wysiwyg://3/http://a.example/p", "http://a.example"},
      {"no-scheme/path", nullptr},
      {"", nullptr},
  };
  for (auto c : cases) {
    // The caller owns the returned string, and free accepts the null of an address without a
    // scheme. User name and password are dropped, while port and host case are kept; a wysiwyg
    // address yields the origin of the address inside it.
    char* o = XP_OriginOf(c.address);
    if (c.origin) EXPECT_STREQ(o, c.origin) << c.address;
    else EXPECT_EQ(o, nullptr) << c.address;
    free(o);
  }
}

}  // namespace
