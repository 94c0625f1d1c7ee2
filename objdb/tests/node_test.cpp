// Index tree nodes against std::map: insertion with splits, removal with
// merges and collapses, per-child fruit counts, ordinals, lazy loading of
// children after a reopen.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "objdb/neocoerce.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// Serves three roles here: the registered class of the leaves, the value put in
// NeoCurrentIndexClass before the tree is used, and the ID given to the root node.
constexpr int32_t kKeyLeafClass = 50;
constexpr NeoTag kKeyTag = NeoTag4("ukey");

struct KeyEntry {
  uint32_t key;
  uint32_t id;
};

// A leaf keyed on an unsigned word, like the unsigned-long indexes.
class KeyLeaf : public CNeoNode {
 public:
  KeyLeaf() : CNeoNode(0, true, nullptr) {}
  int32_t classNumber() const override { return kKeyLeafClass; }
  // Room for 32 entries of 8 bytes is counted whatever fCount is, 256 bytes over the base, so a
  // leaf's stored size stays the same as entries come and go.
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoNode::storedSize(format) + 32 * 8; }
  // The base part has to be read first: the loop runs to fCount, which belongs to the node base.
  // Key and id must be read in the order writeFields puts them out.
  void readFields(CNeoStream* stream, NeoTag tag) override {
    readNodeBase(stream, tag);
    for (int16_t i = 0; i < fCount; ++i) {
      entries[i].key = stream->readULong(kKeyTag);
      entries[i].id = stream->readULong(kNeoIDTag);
    }
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoNode::writeFields(stream, tag);
    for (int16_t i = 0; i < fCount; ++i) {
      stream->writeULong(entries[i].key, kKeyTag);
      stream->writeULong(entries[i].id, kNeoIDTag);
    }
  }
  // The base class sees the entries as raw bytes, entrySize() apart, and insertEntry takes a plain
  // pointer to one. KeyEntry therefore has to stay plain data with no constructors or pointers of
  // its own.
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(entries); }
  int32_t entrySize() const override { return sizeof(KeyEntry); }
  // This is how a select on kKeyTag gets at the keys. Another tag, or an index outside 0 to fCount
  // - 1, answers false and leaves out untouched.
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override {
    if (tag != kKeyTag || index < 0 || index >= fCount) return false;
    NeoCoerceValue(&entries[index].key, kNeoTypeULong, out, type);
    return true;
  }
  KeyEntry entries[kNeoNodeCapacity] = {};
};

CNeoPersist* MakeKeyLeaf() { return new KeyLeaf; }

// Owns one tree, as a stored object owns its index.
class TreeOwner : public CNeoPersist {
 public:
  // Swaps the pointer only: the old root is not released here, nor is a reference taken on the new
  // one. A null replacement leaves the owner without a tree, and an old node that is not the
  // present root is refused.
  bool replaceChild(CNeoPersist* old, CNeoPersist* replacement) override {
    if (old != root) return false;
    root = static_cast<CNeoNode*>(replacement);
    return true;
  }
  // Takes what insertEntry and removeEntry answer. Null means the root stays as it is, so this
  // method can't empty the tree; a root becomes null through replaceChild. The former root is not
  // released here.
  void install(CNeoNode* r) {
    if (!r) return;
    root = r;
    r->setParent(this);
    r->setRoot(true);
  }
  // The parent link is cut before the release, so that the root does not point back at an owner
  // that is already being destroyed.
  ~TreeOwner() override {
    if (root) {
      root->setParent(nullptr);
      root->release();
    }
  }
  CNeoNode* root = nullptr;
};

class Tree {
 public:
  explicit Tree(CNeoDatabase* db) : db_(db) {
    // The class registry is shared by the whole process and several tests build a Tree, so only
    // the first one registers the class.
    if (!CNeoMetaClass::isRegistered(kKeyLeafClass)) new CNeoMetaClass(kKeyLeafClass, 0, "KeyLeaf", MakeKeyLeaf);
    owner_ = new TreeOwner;
  }
  // Releasing the nodes still uses the database, so a Tree must be gone before CloseDatabase
  // deletes it. That is why the tests keep their Tree in an inner block.
  ~Tree() {
    NeoProtected(db_, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      owner_->release();
    });
  }
  CNeoNode* root() const { return owner_->root; }

  // Finds the leaf and slot for the key, then lets the leaf insert and split as needed. A
  // duplicate key is not looked for, so callers pass keys that are new to the tree.
  void insert(uint32_t key) {
    NeoProtected(db_, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      // The first key makes the tree: a single leaf that is also the root, with its ID set and its
      // space reserved before it is installed.
      if (!owner_->root) {
        auto* leaf = new KeyLeaf;
        leaf->setID(kKeyLeafClass);
        leaf->reserveSpace();
        owner_->install(leaf);
      }
      CNeoUnsignedLongSelect select(kKeyTag, key);
      int16_t index = 0, order = 0, match = 0;
      CNeoNode* leaf = owner_->root->searchKey(&select, &index, &order, &match);
      // A failed ASSERT leaves just this lambda, not the calling test, which carries on with the
      // key missing from the tree.
      ASSERT_NE(leaf, nullptr);
      ASSERT_TRUE(leaf->isLeaf());
      KeyEntry e{key, key ^ 0x5555};
      owner_->install(leaf->insertEntry(index, &e));
    });
  }

  // Answers false for an empty tree or an absent key; the early returns leave the lambda with
  // found still false.
  bool remove(uint32_t key) {
    bool found = false;
    NeoProtected(db_, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      if (!owner_->root) return;
      CNeoUnsignedLongSelect select(kKeyTag, key);
      int16_t index = 0;
      CNeoNode* leaf = owner_->root->findExact(&select, &index);
      if (!leaf) return;
      found = true;
      owner_->install(leaf->removeEntry(index));
    });
    return found;
  }

  // Follows the leaves from first to last and does not sort, so comparing the result with a sorted
  // list checks the order of the tree too.
  std::vector<uint32_t> keys() {
    std::vector<uint32_t> out;
    NeoProtected(db_, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      for (CNeoNode* leaf = root() ? root()->firstLeaf() : nullptr; leaf; leaf = leaf->nextLeaf()) {
        auto* k = static_cast<KeyLeaf*>(leaf);
        for (int i = 0; i < k->count(); ++i) out.push_back(k->entries[i].key);
      }
    });
    return out;
  }

  // Checks fruit counts, parent links, indexes and fill of every node;
  // answers the number of fruits below node.
  uint32_t check(CNeoNode* node, bool keepsFruit, int depth = 0) {
    EXPECT_LE(depth, 8);
    if (node->isLeaf()) {
      // An empty leaf is tolerated only as the root.
      if (!node->isRoot()) {
        EXPECT_GE(node->count(), 1);
      }
      return node->count();
    }
    auto* inode = static_cast<CNeoInode*>(node);
    // An inner root with a single child should already have handed over to that child, hence at
    // least two; deeper inner nodes may have one.
    EXPECT_GE(inode->count(), node->isRoot() ? 2 : 1);
    uint32_t sum = 0;
    for (int16_t i = 0; i < inode->count(); ++i) {
      auto* child = static_cast<CNeoNode*>(inode->objectAt(i));
      EXPECT_NE(child, nullptr);
      if (!child) continue;
      EXPECT_EQ(child->getParent(), inode);
      // A child's ID is its slot in the parent, so splits and merges have to renumber the siblings
      // that move. The root is the exception and carries the class number.
      EXPECT_EQ(child->getID(), static_cast<NeoID>(i));
      uint32_t below = check(child, keepsFruit, depth + 1);
      if (keepsFruit) {
        EXPECT_EQ(inode->entry(i).childFruit, below);
      }
      sum += below;
    }
    if (keepsFruit) {
      EXPECT_EQ(inode->fruitCount(), sum);
    }
    return sum;
  }

  void checkAll(bool keepsFruit, size_t expected) {
    NeoProtected(db_, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      if (!root()) {
        EXPECT_EQ(expected, 0u);
        return;
      }
      EXPECT_EQ(check(root(), keepsFruit), expected);
    });
  }

  TreeOwner* owner() const { return owner_; }

 private:
  CNeoDatabase* db_;
  TreeOwner* owner_;
};

// A set is sorted and free of duplicates, which is just what Tree::keys() has to deliver.
std::vector<uint32_t> MapKeys(const std::set<uint32_t>& m) { return std::vector<uint32_t>(m.begin(), m.end()); }

// Where two key lists first differ, for a readable failure.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  // The index stops at the first mismatch or at the end of the shorter list. For {1, 2} against
  // {1, 3} the answer is "sizes 2/2, first difference at 1: 2 vs 3"; a list that has run out shows
  // as "-".
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "same";
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i) + ": " + (i < got.size() ? std::to_string(got[i]) : "-") + " vs " +
         (i < want.size() ? std::to_string(want[i]) : "-");
}
#define EXPECT_KEYS(tree, model) EXPECT_EQ(FirstDifference((tree).keys(), MapKeys(model)), "same")

TEST(Nodes, SplitsAtThe33rdEntryAndAtHalf) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "split", 1175, 1000009);
  {
    Tree tree(db);
    // The even keys 0 to 62 fill one leaf exactly and leave gaps, so that key 1 can go between the
    // first two entries.
    for (uint32_t k = 0; k < 32; ++k) tree.insert(k * 2);
    EXPECT_TRUE(tree.root()->isLeaf());
    CNeoIterator cursor;
    cursor.placeCursor(tree.root(), 20);  // key 40
    tree.insert(1);                       // in the middle of a full root
    CNeoNode* root = tree.root();
    ASSERT_FALSE(root->isLeaf());
    ASSERT_EQ(root->count(), 2);
    EXPECT_EQ(root->fruitCount(), 33u);
    auto* inode = static_cast<CNeoInode*>(root);
    // The old leaf keeps 0 to 30 and gains 1; the sibling gets 32 to 62.
    EXPECT_EQ(inode->loadedChild(0)->count(), 17);  // 16 kept plus the new one
    EXPECT_EQ(inode->loadedChild(1)->count(), 16);
    EXPECT_EQ(root->getID(), static_cast<NeoID>(kKeyLeafClass));
    // The iterator followed its entry into the new sibling.
    ASSERT_EQ(cursor.leaf(), inode->loadedChild(1));
    // Key 40 was at index 20 and is now the fifth entry of the sibling, after 32, 34, 36 and 38.
    EXPECT_EQ(static_cast<KeyLeaf*>(cursor.leaf())->entries[cursor.index()].key, 40u);
    // The cursor is taken off its leaf before more inserts change the tree.
    cursor.placeCursor(nullptr, 0);

    // Appending at the end of a full leaf starts an empty sibling.
    for (uint32_t k = 100; k < 116; ++k) tree.insert(k);  // right leaf now full
    tree.insert(200);
    inode = static_cast<CNeoInode*>(tree.root());
    ASSERT_EQ(inode->count(), 3);
    EXPECT_EQ(inode->loadedChild(2)->count(), 1);
    // The leaves now hold 17, 32 and 1 entries.
    tree.checkAll(true, 50);
  }
  CloseDatabase(db);
}

// Good for a non-empty tree of one or two levels with its leaves in memory: the root's children
// are taken to be leaves, and loadedChild answers null for one not yet read.
std::vector<int> LeafCounts(Tree& tree) {
  std::vector<int> out;
  auto* root = static_cast<CNeoInode*>(tree.root());
  if (tree.root()->isLeaf()) return {tree.root()->count()};
  for (int16_t i = 0; i < root->count(); ++i) out.push_back(root->loadedChild(i)->count());
  return out;
}

TEST(Nodes, UnderFullLeavesMergeLeftThenRightAndTheRootCollapses) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "merge", 1175, 1000009);
  {
    Tree tree(db);
    std::set<uint32_t> model;
    // Ascending keys always append, so each leaf fills up to 32 before the next one starts: 0 to
    // 31, 32 to 63, 64 to 79.
    for (uint32_t k = 0; k < 80; ++k) {
      tree.insert(k);
      model.insert(k);
    }
    ASSERT_EQ(LeafCounts(tree), (std::vector<int>{32, 32, 16}));
    auto drop = [&](uint32_t k) {
      ASSERT_TRUE(tree.remove(k));
      model.erase(k);
    };
    for (uint32_t k = 32; k < 48; ++k) drop(k);  // middle leaf down to 16: no merge yet
    ASSERT_EQ(LeafCounts(tree), (std::vector<int>{32, 16, 16}));
    // 15 entries and the neighbour's 16 make 31, which fits in one leaf.
    drop(79);  // last leaf at 15: its left neighbour takes it in
    ASSERT_EQ(LeafCounts(tree), (std::vector<int>{32, 31}));
    for (uint32_t k = 48; k < 62; ++k) drop(k);  // 17 left beside a full leaf
    ASSERT_EQ(LeafCounts(tree), (std::vector<int>{32, 17}));
    // After 16 removals the leaf is at 16 and stays; the 17th brings it to 15, and with the 17 on
    // its right that fills one leaf exactly.
    for (uint32_t k = 0; k < 17; ++k) drop(k);  // first leaf at 15: merges right
    ASSERT_TRUE(tree.root()->isLeaf());         // and the root hands over to it
    EXPECT_EQ(tree.root()->count(), 32);
    EXPECT_TRUE(tree.root()->isRoot());
    EXPECT_EQ(tree.root()->getParent(), tree.owner());
    EXPECT_KEYS(tree, model);
  }
  CloseDatabase(db);
}

TEST(Nodes, ThousandsOfKeysInRandomOrderMatchAMap) {
  TempDir dir("odb");
  const std::string path = dir / "keys";
  CNeoDatabase* db = CreateDatabase(path, 1175, 1000009);
  // The fixed seed makes the drawn keys the same on every run, so a failure can be repeated.
  std::mt19937 rng(20261221);
  std::set<uint32_t> model;
  NeoMark rootMark = 0;
  {
    Tree tree(db);
    // The loop counts distinct keys through the set; a number drawn twice does not reach the tree.
    while (model.size() < 6000) {
      uint32_t k = rng() % 1000000;
      if (model.insert(k).second) tree.insert(k);
    }
    ASSERT_EQ(FirstDifference(tree.keys(), MapKeys(model)), "same");
    tree.checkAll(true, model.size());

    // Ordinals: the n-th fruit is the n-th key.
    NeoProtected(db, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      std::vector<uint32_t> sorted = MapKeys(model);
      for (uint32_t pos : {0u, 1u, 31u, 32u, 777u, 3000u, 5999u}) {
        int16_t index = -1;
        CNeoNode* leaf = tree.root()->leafAtOrdinal(pos, &index);
        ASSERT_NE(leaf, nullptr) << pos;
        EXPECT_EQ(static_cast<KeyLeaf*>(leaf)->entries[index].key, sorted[pos]);
        // With true the ordinal counts from the front, with false from the back: the first of the
        // 6000 keys is 0 one way and 5999 the other.
        EXPECT_EQ(leaf->ordinalOf(index, true), pos);
        EXPECT_EQ(leaf->ordinalOf(index, false), 5999 - pos);
      }
      int16_t index = 0;
      // An ordinal past the end lands on the last entry instead of failing.
      EXPECT_EQ(tree.root()->leafAtOrdinal(6000, &index)->ordinalOf(index, true), 5999u);
    });

    // Remove half in random order: merges and collapses.
    std::vector<uint32_t> victims = MapKeys(model);
    std::shuffle(victims.begin(), victims.end(), rng);
    victims.resize(3500);
    for (uint32_t k : victims) {
      ASSERT_TRUE(tree.remove(k)) << k;
      model.erase(k);
    }
    // Keys are drawn below 1000000, so this one cannot be in the tree.
    EXPECT_FALSE(tree.remove(1000001));
    ASSERT_EQ(FirstDifference(tree.keys(), MapKeys(model)), "same");
    tree.checkAll(true, model.size());
    db->commit();
    // The mark is read after the commit and kept outside the block, since it is the one thing
    // needed to find the tree again once the database has been reopened.
    rootMark = static_cast<NeoMark>(tree.root()->getMark());
    ASSERT_NE(rootMark, 0u);
  }
  CloseDatabase(db);

  // Reopen: children come in from the file as the walk needs them.
  int32_t result = -1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  {
    Tree tree(db);
    NeoProtected(db, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      CNeoNode* root = NeoLoadNode(kKeyLeafClass, rootMark, nullptr, kKeyLeafClass);
      ASSERT_NE(root, nullptr);
      tree.owner()->install(root);
      ASSERT_FALSE(root->isLeaf());
      auto* inode = static_cast<CNeoInode*>(root);
      for (int16_t i = 0; i < inode->count(); ++i) EXPECT_EQ(inode->loadedChild(i), nullptr);
      // No child is in memory yet, so this total has to come from the counts stored in the root
      // itself.
      EXPECT_EQ(root->fruitCount(), model.size());
    });
    ASSERT_EQ(FirstDifference(tree.keys(), MapKeys(model)), "same");
    tree.checkAll(true, model.size());

    // Keep changing the loaded tree, then empty it completely.
    for (int i = 0; i < 2000; ++i) {
      uint32_t k = rng() % 1000000;
      if (model.insert(k).second) tree.insert(k);
    }
    ASSERT_EQ(FirstDifference(tree.keys(), MapKeys(model)), "same");
    tree.checkAll(true, model.size());
    // MapKeys gives a copy in ascending order, so the tree is eaten away from its first leaf until
    // the root goes as well.
    for (uint32_t k : MapKeys(model)) ASSERT_TRUE(tree.remove(k));
    EXPECT_EQ(tree.root(), nullptr);
  }
  CloseDatabase(db);
}

TEST(Nodes, WalksAndScansVisitEveryEntryInOrder) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "walk", 1175, 1000009);
  {
    Tree tree(db);
    // 37 and 1000 share no factor, so the 300 keys are distinct, and they arrive out of order: 0,
    // 37, 74 and so on to 999, then 36.
    for (uint32_t k = 0; k < 300; ++k) tree.insert((k * 37) % 1000);
    struct Seen {
      std::vector<uint32_t> keys;
      uint32_t stopAt;
    } seen{{}, 1000000};
    // A non-null answer stops the walk and is passed back by forEachEntry; here the pointer is
    // just a flag and is not used as an object. The lambda captures nothing, so its state travels
    // through data.
    auto visit = [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
      auto* s = static_cast<Seen*>(data);
      uint32_t key = static_cast<KeyLeaf*>(leaf)->entries[index].key;
      s->keys.push_back(key);
      return key == s->stopAt ? reinterpret_cast<CNeoPersist*>(leaf) : nullptr;
    };
    NeoProtected(db, [&] {
      EXPECT_EQ(tree.root()->forEachEntry(nullptr, visit, &seen), nullptr);
      EXPECT_EQ(seen.keys, tree.keys());
      seen.keys.clear();
      // Key 37 is present as the second key inserted, so the walk must break off there, with 37
      // the last key seen.
      seen.stopAt = 37;
      EXPECT_NE(tree.root()->forEachEntry(nullptr, visit, &seen), nullptr);
      EXPECT_EQ(seen.keys.back(), 37u);

      // A select of every entry: the scan goes back to the start, then on
      // from the entry after the one it started at.
      NeoCurrentIndexClass = kKeyLeafClass;
      CNeoUnsignedLongSelect select(kKeyTag, 700);
      int16_t index = 0;
      CNeoNode* leaf = tree.root()->findExact(&select, &index);
      ASSERT_NE(leaf, nullptr);
      // The same select first had to find 700 exactly, so it is widened only after findExact.
      select.setOperator(7);
      std::vector<uint32_t> order;
      auto collect = [](CNeoNode* l, int16_t i, void*, void* list) -> CNeoPersist* {
        static_cast<std::vector<uint32_t>*>(list)->push_back(static_cast<KeyLeaf*>(l)->entries[i].key);
        return nullptr;
      };
      EXPECT_EQ(leaf->scanMatches(index, &select, collect, &order, nullptr), nullptr);
      ASSERT_EQ(order.size(), 300u);
      EXPECT_EQ(order.front(), 700u);
      std::vector<uint32_t> all = tree.keys();
      const auto at = std::find(all.begin(), all.end(), 700u) - all.begin();
      // The reverse range starts at the entry for 700 and runs down to the first key; the insert
      // then adds what follows 700. With keys 10, 20, 30, 40 and a start at 20 the order would be
      // 20, 10, 30, 40.
      std::vector<uint32_t> expected(all.rend() - at - 1, all.rend());
      expected.insert(expected.end(), all.begin() + at + 1, all.end());
      EXPECT_EQ(order, expected);
    });
  }
  CloseDatabase(db);
}

TEST(Nodes, FormatWithoutFruitCounts) {
  TempDir dir("odb");
  // These format numbers give trees without fruit counts, unlike the 1175 used in the other tests.
  CNeoDatabase* db = CreateDatabase(dir / "old", 1024, 2000016);
  {
    Tree tree(db);
    std::set<uint32_t> model;
    // 1009 is prime, so the 500 products leave 500 different remainders and no key is inserted
    // twice.
    for (uint32_t k = 0; k < 500; ++k) {
      model.insert(k * 7 % 1009);
      tree.insert(k * 7 % 1009);
    }
    ASSERT_EQ(FirstDifference(tree.keys(), MapKeys(model)), "same");
    tree.checkAll(false, model.size());
    NeoProtected(db, [&] {
      NeoCurrentIndexClass = kKeyLeafClass;
      int16_t index = 0;
      // Finding a leaf by ordinal depends on the counts, so without them the answer is null even
      // though a fourth key exists.
      EXPECT_EQ(tree.root()->leafAtOrdinal(3, &index), nullptr);
      EXPECT_FALSE(static_cast<CNeoInode*>(tree.root())->keepsFruit());
    });
  }
  CloseDatabase(db);
}

TEST(Nodes, DamagedRecordsAreFailures) {
  TempDir dir("odb");
  const std::string path = dir / "damage";
  CNeoDatabase* db = CreateDatabase(path, 1175, 1000009);
  NeoMark rootMark = 0;
  {
    Tree tree(db);
    for (uint32_t k = 0; k < 100; ++k) tree.insert(k);
    db->commit();
    rootMark = static_cast<NeoMark>(tree.root()->getMark());
  }
  CloseDatabase(db);
  // Read after the close, so that it holds the finished file. Each damage below is applied to a
  // fresh copy of it and they do not add up.
  std::vector<uint8_t> good = ReadFile(path);

  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>&, NeoMark root);
  };
  const Damage damages[] = {
      {"inner count 40", [](std::vector<uint8_t>& f, NeoMark r) { f[r + 7] = 40; }},
      {"inner count 0", [](std::vector<uint8_t>& f, NeoMark r) { f[r + 7] = 0; }},
      {"no marker", [](std::vector<uint8_t>& f, NeoMark r) { f[r + 8] = 'x'; }},
      {"child past the end", [](std::vector<uint8_t>& f, NeoMark r) { f[r + 16] = 0x7F; }},
      {"child is its parent",
       [](std::vector<uint8_t>& f, NeoMark r) {
         // Writes the root's own mark over the first two child marks, high byte first: 0x00012345
         // becomes 00 01 23 45. Child entries are 8 bytes apart, starting 16 bytes into the
         // record.
         for (int i = 0; i < 4; ++i) f[r + 16 + i] = static_cast<uint8_t>(r >> (24 - 8 * i));
         for (int i = 0; i < 4; ++i) f[r + 24 + i] = static_cast<uint8_t>(r >> (24 - 8 * i));
         // With the count at 2 the node has no children but the two that point back to it, so the
         // walk must report the loop, not follow it.
         f[r + 7] = 2;
       }},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad = good;
    d.apply(bad, rootMark);
    WriteFile(path, bad);
    int32_t result = -1;
    db = OpenDatabase(path, &result);
    // The damage sits in an index node, so opening must still succeed; the failure is due when the
    // node or its children are read.
    ASSERT_EQ(result, 0);
    int16_t code = 0;
    bool failed = NeoCatch(
        [&] {
          NeoProtected(db, [&] {
            NeoCurrentIndexClass = kKeyLeafClass;
            CNeoNode* root = NeoLoadNode(kKeyLeafClass, rootMark, nullptr, kKeyLeafClass);
            // The hold keeps the root alive once the reference from loading is dropped, so it is
            // let go at the end of the block, even if the walk fails halfway.
            NeoHold hold(root);
            root->release();
            // Walk every leaf so that every child is read.
            for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf()) {
            }
          });
        },
        &code);
    EXPECT_TRUE(failed) << d.name;
    EXPECT_EQ(code, -1) << d.name;
    // Closed on each round, because the next one overwrites the same file.
    CloseDatabase(db);
  }
}

}  // namespace
