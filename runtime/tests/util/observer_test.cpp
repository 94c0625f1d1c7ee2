/*
 * Checks the exception chain and the observer list of xp_observer.h through their observable
 * results. The Observers fixture registers one callback, Record, four times with different
 * closures, so the closure's letter tells the entries apart. Each Notify call turns a walk over
 * the list into a string of letters, which the tests compare with the expected order before and
 * after removals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/xp_observer.h"

namespace {

TEST(IfcException, ChainsAndSentinel) {
  IfcException e = IfcException_New(5, nullptr);
  e = IfcException_New(7, e);
  EXPECT_EQ(IfcException_Code(e), 7);
  EXPECT_EQ(IfcException_Code(e->next), 5);
  IfcException_Free(e);
  IfcException_Free(nullptr);
  IfcException_Free(IFC_OUT_OF_MEMORY);
  EXPECT_EQ(IfcException_Code(nullptr), 0);
  EXPECT_EQ(IfcException_Code(IFC_OUT_OF_MEMORY), 0);
}

struct Log {
  std::string order;
  XPObserverList* list = nullptr;
  void* subject = nullptr;
  std::vector<int32_t> messages;
};

void Record(void* subject, int32_t message, void*, void* closure) {
  auto* c = static_cast<std::pair<Log*, char>*>(closure);
  c->first->order += c->second;
  c->first->subject = subject;
  c->first->messages.push_back(message);
}

class Observers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(XP_ObserverListNew(&subject_, &log_.list), 0);
    // closures_ is filled completely before any address is taken: growing the vector moves its
    // elements and would leave the list with dangling closure pointers.
    for (char n : std::string("ABCD")) closures_.push_back({&log_, n});
    for (auto& c : closures_) ASSERT_EQ(XP_ObserverListAdd(log_.list, Record, &c), 0);
  }
  void TearDown() override { XP_ObserverListFree(log_.list); }
  std::string Notify() {
    log_.order.clear();
    XP_ObserverListNotify(log_.list, 3, nullptr);
    return log_.order;
  }
  int Remove(char n) { return XP_ObserverListRemove(log_.list, Record, &closures_[static_cast<size_t>(n - 'A')]); }

  int subject_ = 0;
  Log log_;
  std::vector<std::pair<Log*, char>> closures_;
};

TEST_F(Observers, WalkOrderAndRemovals) {
  // The first entry added stays in front and later ones go in right behind it, so adding A, B, C,
  // D is walked as A, D, C, B.
  EXPECT_EQ(Notify(), "ADCB");
  EXPECT_EQ(log_.subject, &subject_);
  EXPECT_EQ(log_.messages.back(), 3);
  EXPECT_EQ(Remove('A'), 1);
  EXPECT_EQ(Notify(), "DCB");
  EXPECT_EQ(Remove('A'), 0);
  EXPECT_EQ(XP_ObserverListRemove(log_.list, Record, nullptr), 0);
}

TEST_F(Observers, EachCanBeRemovedInAnyOrder) {
  const char* orders[] = {"ABCD", "DCBA", "BDAC", "CADB"};
  for (const char* order : orders) {
    // SetUp appends to closures_ and makes a new list, so the old list is freed and the vector
    // emptied first. The framework's own TearDown then frees the last round's list.
    TearDown();
    closures_.clear();
    SetUp();
    std::string left = "ADCB";
    for (const char* p = order; *p; ++p) {
      EXPECT_EQ(Remove(*p), 1) << order;
      left.erase(left.find(*p), 1);
      EXPECT_EQ(Notify(), left) << order;
    }
    EXPECT_EQ(log_.list->first, nullptr);
  }
}

TEST_F(Observers, FirstEntryMayRemoveItselfWhileNotified) {
  XPObserverList* list = nullptr;
  ASSERT_EQ(XP_ObserverListNew(nullptr, &list), 0);
  // Static because a lambda that captures nothing is needed to convert to the plain callback
  // pointer.
  static std::string seen;
  seen.clear();
  struct Self {
    XPObserverList* list;
    char name;
  };
  auto cb = [](void*, int32_t, void*, void* closure) {
    auto* s = static_cast<Self*>(closure);
    seen += s->name;
    // The lambda cannot name itself, so it reads its own pointer from the head entry, which is A's
    // during the first walk.
    if (s->name == 'A') XP_ObserverListRemove(s->list, s->list->first->callback, closure);
  };
  Self a{list, 'A'}, b{list, 'B'}, c{list, 'C'};
  XP_ObserverListAdd(list, cb, &a);
  XP_ObserverListAdd(list, cb, &b);
  XP_ObserverListAdd(list, cb, &c);
  XP_ObserverListNotify(list, 1, nullptr);
  EXPECT_EQ(seen, "ACB");
  seen.clear();
  XP_ObserverListNotify(list, 1, nullptr);
  EXPECT_EQ(seen, "CB");
  XP_ObserverListFree(list);
}

TEST(ObserverList, EmptyAndNullLists) {
  XPObserverList* list = nullptr;
  ASSERT_EQ(XP_ObserverListNew(nullptr, &list), 0);
  XP_ObserverListNotify(list, 1, nullptr);  // nothing to call
  EXPECT_EQ(XP_ObserverListAdd(
                nullptr, [](void*, int32_t, void*, void*) {}, nullptr),
            -1);
  int subject = 1;
  XP_ObserverListSetSubject(list, &subject);
  EXPECT_EQ(list->subject, &subject);
  XP_ObserverListFree(list);
}

}  // namespace
