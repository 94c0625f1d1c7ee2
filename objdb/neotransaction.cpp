#include "objdb/neotransaction.h"

#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neopersist.h"

namespace {

int32_t gTransactionSerial = 0;

// New change state and laundry action (0 none, 1 add, -1 remove) for the
// current state (rows) and the reported kind (columns).
struct ChangeStep {
  int8_t state;
  int8_t action;
};
constexpr ChangeStep kChangeTable[4][4] = {
    {{0, 0}, {1, 1}, {2, 1}, {3, 1}},
    {{0, -1}, {1, 0}, {1, 0}, {0, -1}},
    {{0, -1}, {2, 0}, {2, 0}, {3, 0}},
    {{0, -1}, {2, 0}, {3, 0}, {0, 0}},
};

}  // namespace

// --- CNeoTransaction ---

CNeoTransaction::CNeoTransaction(CNeoDatabase* database, CNeoTransaction* parent, int32_t serial)
    : fSerial(serial ? serial : ++gTransactionSerial), fDatabase(database), fParent(parent) {
  if (!parent) return;
  CNeoTransaction** link = &parent->fFirstChild;
  while (*link) link = &(*link)->fNextSibling;
  *link = this;
}

CNeoTransaction::~CNeoTransaction() {
  while (fFirstChild) delete fFirstChild;
  // Objects released here may note changes of their own; whatever they
  // record goes as well.
  while (fLaundry) {
    CNeoNode* root = fLaundry;
    fLaundry = nullptr;
    const uint32_t n = CNeoLaundry::count(root);
    if (fDatabase)
      for (uint32_t i = 0; i < n; ++i) fDatabase->changeCountDown();
    CNeoLaundry::destroy(root);
  }
  releaseLetGo();
  if (fParent) {
    CNeoTransaction** link = &fParent->fFirstChild;
    while (*link && *link != this) link = &(*link)->fNextSibling;
    if (*link) *link = fNextSibling;
  }
}

void CNeoTransaction::record(CNeoPersist* object, int16_t kind) {
  if (!object || kind < 0 || kind > 3) return;
  const bool wasRecording = fRecording;
  fRecording = true;
  const ChangeStep step = kChangeTable[object->changeKind() & 3][kind];
  object->setChangeKind(step.state);
  NeoTry(
      [&] {
        if (step.action > 0 && !object->fLaundry) {
          CNeoLaundry::append(&fLaundry, object);
          object->fLaundry = fDatabase;
          fDatabase->changeCountUp();
        } else if (step.action < 0 && object->fLaundry == fDatabase) {
          if (CNeoPersist* taken = takeRecorded(object)) {
            fDatabase->changeCountDown();
            letGo(taken);
          }
        }
      },
      [&] { fRecording = wasRecording; });
  fRecording = wasRecording;
}

CNeoPersist* CNeoTransaction::takeRecorded(CNeoPersist* object) {
  int16_t index = 0;
  if (CNeoLaundry* leaf = CNeoLaundry::find(fLaundry, object, &index)) return CNeoLaundry::take(&fLaundry, leaf, index);
  for (CNeoTransaction* child = fFirstChild; child; child = child->fNextSibling)
    if (CNeoPersist* taken = child->takeRecorded(object)) return taken;
  return nullptr;
}

void CNeoTransaction::letGo(CNeoPersist* object) {
  if (object->getRefCnt() > 1) object->release();
  else fLetGo.push_back(object);
}

// Writes the recorded objects from the first on, up to one that must stay
// recorded, and takes them out of the laundry together: the whole tree goes
// at once when every object was written (taking entries out one by one costs
// as much as the writing). After a failure the objects written so far leave
// as well, and the failure goes on.
void CNeoTransaction::writeLeadingRun(CNeoStream* stream) {
  if (!fLaundry) return;
  uint32_t written = 0;
  bool all = true;
  // The written objects are let go at once, still in cache; their entries
  // stay, empty, and go with the tree or, when the run stops short, here.
  auto takeWritten = [&] {
    for (; written > 0 && fLaundry; --written) {
      int16_t index = 0;
      CNeoLaundry* leaf = CNeoLaundry::leafAt(fLaundry, 0, &index);
      if (!leaf) break;
      if (leaf->objectAt(index)) {
        if (CNeoPersist* taken = CNeoLaundry::take(&fLaundry, leaf, index)) taken->release();
      } else {
        CNeoLaundry::removeEmptied(&fLaundry, leaf, index);
      }
    }
  };
  NeoTry(
      [&] {
        for (CNeoNode* leaf = fLaundry->firstLeaf(); leaf && all; leaf = leaf->nextLeaf()) {
          auto* laundry = static_cast<CNeoLaundry*>(leaf);
          // A few objects ahead, two lines of each (a record's own fields
          // mostly start in its second): asking for a whole leaf at once
          // stalls on the requests themselves.
          auto ahead = [laundry](int16_t i) {
            if (const char* at = reinterpret_cast<const char*>(laundry->entry(i))) {
              __builtin_prefetch(at, 1);
              __builtin_prefetch(at + 64, 1);
            }
          };
          constexpr int16_t kAhead = 6;
          for (int16_t i = 0; i < kAhead && i < leaf->count(); ++i) ahead(i);
          for (int16_t i = 0; i < leaf->count(); ++i) {
            if (i + kAhead < leaf->count()) ahead(static_cast<int16_t>(i + kAhead));
            CNeoPersist* object = laundry->entry(i);
            if (!object) continue;  // let go already (a split moved it here)
            if (object->isBusy() || object->nestedChangeKind() != kNeoUnchanged) {
              all = false;
              break;
            }
            NeoHold hold(object);
            const int32_t countBefore = fDatabase->changeCount();
            if (object->getMark()) object->writeIfDirty(stream, false, false, false);
            object->setChangeKind(kNeoUnchanged);
            if (fDatabase->changeCount() == countBefore) fDatabase->changeCountDown();
            laundry->letGoAt(i);
            ++written;
          }
        }
      },
      [&] {
        // A failure that is not passed on still stops the run short.
        all = false;
        takeWritten();
      });
  if (all) {
    // Every entry was let go on the way.
    CNeoNode* root = fLaundry;
    fLaundry = nullptr;
    CNeoLaundry::destroyEmptied(root);
  } else {
    takeWritten();
  }
}

void CNeoTransaction::releaseLetGo() {
  while (!fLetGo.empty()) {
    CNeoPersist* object = fLetGo.back();
    fLetGo.pop_back();
    object->release();
  }
}

bool CNeoTransaction::forget(CNeoPersist* object) {
  if (CNeoLaundry::forget(&fLaundry, object)) return true;
  for (CNeoTransaction* child = fFirstChild; child; child = child->fNextSibling)
    if (child->forget(object)) return true;
  return false;
}

bool CNeoTransaction::commitTransaction(CNeoStream* stream, bool writeAll, bool compact, bool revert) {
  if (fRecording) return false;
  fCommitting = true;
  bool result = true;
  NeoTry(
      [&] {
        for (CNeoTransaction* child = fFirstChild; child; child = child->fNextSibling)
          if (!child->commitTransaction(stream, writeAll, compact, revert)) result = false;
        if (!revert) writeLeadingRun(stream);
        // Objects that stay recorded are passed over: the next one to
        // finish is always the first after them.
        uint32_t kept = 0;
        while (fLaundry) {
          int16_t index = 0;
          CNeoLaundry* leaf = CNeoLaundry::leafAt(fLaundry, kept, &index);
          if (!leaf) break;
          CNeoPersist* object = leaf->objectAt(index);
          NeoHold hold(object);
          bool stays = false;
          const int32_t countBefore = fDatabase->changeCount();
          if (revert) {
            // Reverting reports the object clean, which takes it out of the
            // laundry unless it has no record to go back to.
            object->revertFromFile();
            stays = object->nestedChangeKind() != kNeoUnchanged;
          } else if (object->isBusy()) {
            // Halfway through being rearranged: a later commit writes it.
            stays = true;
          } else {
            if (object->getMark()) object->writeIfDirty(stream, false, false, false);
            object->setChangeKind(kNeoUnchanged);
            stays = object->nestedChangeKind() != kNeoUnchanged;
          }
          if (stays) {
            ++kept;
            result = false;
            continue;
          }
          if (!object->fLaundry) continue;
          // A revert may have changed the tree; writing does not.
          CNeoLaundry* at = revert ? CNeoLaundry::find(fLaundry, object, &index) : leaf;
          if (!at) {
            object->fLaundry = nullptr;
            continue;
          }
          if (CNeoPersist* taken = CNeoLaundry::take(&fLaundry, at, index)) taken->release();
          if (fDatabase->changeCount() == countBefore) fDatabase->changeCountDown();
        }
        if (result && fLaundry) {
          CNeoNode* root = fLaundry;
          fLaundry = nullptr;
          CNeoLaundry::destroy(root);
        }
      },
      [&] { fCommitting = false; });
  fCommitting = false;
  releaseLetGo();
  return result;
}
