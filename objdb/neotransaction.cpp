#include "objdb/neotransaction.h"

#include <algorithm>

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

// --- CNeoLaundry ---

CNeoLaundry::~CNeoLaundry() {
  for (CNeoPersist* object : fObjects) {
    object->fLaundry = nullptr;
    object->setChangeKind(kNeoUnchanged);
  }
}

bool CNeoLaundry::remove(CNeoPersist* object) {
  auto it = std::find(fObjects.begin(), fObjects.end(), object);
  if (it == fObjects.end()) return false;
  fObjects.erase(it);
  return true;
}

std::vector<CNeoPersist*> CNeoLaundry::take() {
  std::vector<CNeoPersist*> out;
  out.swap(fObjects);
  return out;
}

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
  if (fLaundry) {
    for (size_t i = 0; i < fLaundry->count(); ++i)
      if (fDatabase) fDatabase->changeCountDown();
    delete fLaundry;
    fLaundry = nullptr;
  }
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
  if (step.action > 0 && !object->fLaundry) {
    if (!fLaundry) fLaundry = new CNeoLaundry;
    fLaundry->add(object);
    object->fLaundry = fDatabase;
    fDatabase->changeCountUp();
  } else if (step.action < 0 && object->fLaundry == fDatabase) {
    fDatabase->forgetChange(object);
  }
  if (fLaundry && fLaundry->count() == 0) {
    delete fLaundry;
    fLaundry = nullptr;
  }
  fRecording = wasRecording;
}

bool CNeoTransaction::forget(CNeoPersist* object) {
  if (fLaundry && fLaundry->remove(object)) {
    if (fLaundry->count() == 0) {
      delete fLaundry;
      fLaundry = nullptr;
    }
    return true;
  }
  for (CNeoTransaction* child = fFirstChild; child; child = child->fNextSibling)
    if (child->forget(object)) return true;
  return false;
}

void CNeoTransaction::requeue(const std::vector<CNeoPersist*>& objects, size_t from) {
  for (size_t i = from; i < objects.size(); ++i) {
    CNeoPersist* object = objects[i];
    if (object->fLaundry || object->changeKind() == kNeoUnchanged) continue;
    if (!fLaundry) fLaundry = new CNeoLaundry;
    fLaundry->add(object);
    object->fLaundry = fDatabase;
    fDatabase->changeCountUp();
  }
}

bool CNeoTransaction::commitTransaction(CNeoStream* stream, bool writeAll, bool compact, bool revert) {
  if (fRecording) return false;
  fCommitting = true;
  bool result = true;
  auto finish = [&] { fCommitting = false; };
  NeoTry(
      [&] {
        for (CNeoTransaction* child = fFirstChild; child; child = child->fNextSibling)
          if (!child->commitTransaction(stream, writeAll, compact, revert)) result = false;
        if (!fLaundry) return;
        // Finished objects leave the record; what a failure leaves
        // unwritten is recorded again, in its order.
        std::vector<CNeoPersist*> objects = fLaundry->take();
        delete fLaundry;
        fLaundry = nullptr;
        for (CNeoPersist* object : objects) {
          object->fLaundry = nullptr;
          fDatabase->changeCountDown();
        }
        size_t done = 0;
        NeoTry(
            [&] {
              for (; done < objects.size(); ++done) {
                NeoHold hold(objects[done]);
                if (revert)
                  objects[done]->revertFromFile();
                else
                  objects[done]->writeIfDirty(stream, false, false, false);
              }
            },
            [&] { requeue(objects, done); });
      },
      finish);
  finish();
  return result;
}
