// The record of changes to stored objects. A database records each change
// in its current transaction: the object's change state follows a fixed
// table, and objects that become changed join the transaction's laundry in
// the order they were first recorded. Committing a transaction writes them
// in that order; reverting makes them forget their unsaved state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CNeoDatabase;
class CNeoPersist;
class CNeoStream;

// The changed objects of one transaction, in recording order. Never
// stored. The objects are not held: one that leaves memory takes itself out.
class CNeoLaundry {
 public:
  CNeoLaundry() = default;
  // Every object still in it is made clean.
  ~CNeoLaundry();
  CNeoLaundry(const CNeoLaundry&) = delete;
  CNeoLaundry& operator=(const CNeoLaundry&) = delete;

  int32_t classNumber() const { return -2; }
  void add(CNeoPersist* object) { fObjects.push_back(object); }
  bool remove(CNeoPersist* object);
  size_t count() const { return fObjects.size(); }
  CNeoPersist* objectAt(size_t index) const { return index < fObjects.size() ? fObjects[index] : nullptr; }
  // Empties the laundry, answering what it held (states left as they are).
  std::vector<CNeoPersist*> take();

 private:
  std::vector<CNeoPersist*> fObjects;
};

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
  // Writes (or, with revert, reverts) every recorded object, nested
  // transactions first; an object that fails stays recorded with the ones
  // after it, and the failure is raised. Answers whether all finished; a
  // transaction that is recording does nothing and answers false.
  bool commitTransaction(CNeoStream* stream, bool writeAll, bool compact, bool revert);
  // An object leaving memory is forgotten here or in a nested transaction.
  bool forget(CNeoPersist* object);

  bool isRecording() const { return fRecording; }
  void setRecording(bool on) { fRecording = on; }
  bool isCommitting() const { return fCommitting; }
  int32_t serial() const { return fSerial; }
  CNeoDatabase* database() const { return fDatabase; }
  CNeoTransaction* parent() const { return fParent; }
  CNeoTransaction* firstChild() const { return fFirstChild; }
  CNeoTransaction* nextSibling() const { return fNextSibling; }
  CNeoLaundry* laundry() const { return fLaundry; }

 private:
  void requeue(const std::vector<CNeoPersist*>& objects, size_t from);

  bool fRecording = false;
  bool fCommitting = false;
  int32_t fSerial;
  CNeoDatabase* fDatabase;
  CNeoTransaction* fParent;
  CNeoTransaction* fNextSibling = nullptr;
  CNeoTransaction* fFirstChild = nullptr;
  CNeoLaundry* fLaundry = nullptr;
};
