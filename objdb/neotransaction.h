// The record of changes to stored objects. A database records each change
// in its current transaction: the object's change state follows a fixed
// table, and objects that become changed join the transaction's laundry in
// the order they were first recorded. Committing a transaction writes them
// in that order; reverting makes them forget their unsaved state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objdb/neolaundry.h"

class CNeoDatabase;
class CNeoNode;
class CNeoPersist;
class CNeoStream;

class CNeoTransaction {
 public:
  // A serial of 0 takes the next one of the process.
  CNeoTransaction(CNeoDatabase* database, CNeoTransaction* parent = nullptr, int32_t serial = 0);
  // Releases the laundry and every nested transaction.
  virtual ~CNeoTransaction();
  CNeoTransaction(const CNeoTransaction&) = delete;
  CNeoTransaction& operator=(const CNeoTransaction&) = delete;

  // Applies the change-state table to object for kind (0 reverted, 1 added,
  // 2 changed, 3 removed), adding it to or taking it out of the laundry.
  void record(CNeoPersist* object, int16_t kind);
  // Writes (or, with revert, reverts) every recorded object in recording
  // order, nested transactions first; an object that fails stays recorded
  // with the ones after it, and the failure is raised. Objects with a nested
  // state, and objects busy being rearranged, stay recorded. Answers whether
  // all finished; a transaction that is recording does nothing and answers
  // false.
  bool commitTransaction(CNeoStream* stream, bool writeAll, bool compact, bool revert);
  // An object being deleted is taken out here or in a nested transaction
  // (not released again).
  bool forget(CNeoPersist* object);

  bool isRecording() const { return fRecording; }
  void setRecording(bool on) { fRecording = on; }
  bool isCommitting() const { return fCommitting; }
  int32_t serial() const { return fSerial; }
  CNeoDatabase* database() const { return fDatabase; }
  CNeoTransaction* parent() const { return fParent; }
  CNeoTransaction* firstChild() const { return fFirstChild; }
  CNeoTransaction* nextSibling() const { return fNextSibling; }
  // The root of the laundry tree, or null when nothing is recorded here.
  CNeoNode* laundry() const { return fLaundry; }
  // Objects in this transaction's own laundry.
  uint32_t laundryCount() const { return CNeoLaundry::count(fLaundry); }

 private:
  // Takes object out of this laundry or a nested one, with its reference.
  CNeoPersist* takeRecorded(CNeoPersist* object);
  // Releases an object the laundry let go of; one the laundry held last is
  // kept until this transaction finishes, since the change that let it go
  // may still be running inside that object.
  void letGo(CNeoPersist* object);
  void releaseLetGo();
  void writeLeadingRun(CNeoStream* stream);

  bool fRecording = false;
  bool fCommitting = false;
  int32_t fSerial;
  CNeoDatabase* fDatabase;
  CNeoTransaction* fParent;
  CNeoTransaction* fNextSibling = nullptr;
  CNeoTransaction* fFirstChild = nullptr;
  CNeoNode* fLaundry = nullptr;
  std::vector<CNeoPersist*> fLetGo;
};
