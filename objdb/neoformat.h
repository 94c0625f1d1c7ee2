// CNeoFormat: one record format of a database file (the client's schema
// number, the kit's container format and the layout flags that follow from
// it), the kit's formats by id, and the process's chore list (deferred work
// such as queued releases of file space).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "objdb/neofail.h"
#include "objdb/neoptrlist.h"

class CNeoFormat {
 public:
  CNeoFormat(int32_t appNumber, uint32_t kitFormat, bool part1, bool part2, bool part3, bool versions,
             int32_t classesPerNode, int32_t indexSlots);
  virtual ~CNeoFormat() = default;

  // 6 when this format is above other (other is older), 2 when equal, else 1.
  virtual int16_t compare(const CNeoFormat& other) const;
  virtual int16_t compareLayout(const CNeoFormat&) const { return 2; }

  int32_t appNumber() const { return fAppNumber; }
  void setAppNumber(int32_t n) { fAppNumber = n; }
  uint32_t kitFormat() const { return fKitFormat; }
  void setKitFormat(uint32_t k) { fKitFormat = k; }
  bool partOption1() const { return fPart1; }
  bool partOption2() const { return fPart2; }
  bool partOption3() const { return fPart3; }
  void setPartOptions(bool a, bool b, bool c) {
    fPart1 = a;
    fPart2 = b;
    fPart3 = c;
  }
  bool storesVersions() const { return fVersions; }
  void setStoresVersions(bool v) { fVersions = v; }
  int32_t classesPerNode() const { return fClassesPerNode; }
  void setClassesPerNode(int32_t n) { fClassesPerNode = n; }
  int32_t indexSlots() const { return fIndexSlots; }
  void setIndexSlots(int32_t n) { fIndexSlots = n; }

 private:
  int32_t fAppNumber;
  uint32_t fKitFormat;
  bool fPart1, fPart2, fPart3;
  bool fVersions;
  int32_t fClassesPerNode;
  int32_t fIndexSlots;
};

// The cached format for a kit format id (512, 768, 769, 1024, 1175), made on
// first use with appNumber; null for any other id.
CNeoFormat* NeoKitFormat(uint32_t kitFormat, int32_t appNumber);
// Drops the cached formats (the application object does this when it ends).
void NeoForgetKitFormats();

class NeoChoreList;

class CNeoChore {
 public:
  virtual ~CNeoChore() = default;
  virtual void run() = 0;

 private:
  friend class NeoChoreList;
  // When it was queued: a run takes only chores queued before it began.
  uint64_t fTicket = 0;
};

// Chores in the order they were queued, owned by the list.
class NeoChoreList {
 public:
  NeoChoreList() = default;
  // Deletes the chores that never ran.
  ~NeoChoreList();
  NeoChoreList(const NeoChoreList&) = delete;
  NeoChoreList& operator=(const NeoChoreList&) = delete;

  void add(CNeoChore* chore);
  // From the last to the first, each chore queued before the call: taken
  // out, run and deleted. Chores queued meanwhile wait for the next call,
  // whatever else the running ones add or remove.
  void run();
  // Deletes the last entry that is chore; false when it is not queued.
  bool remove(CNeoChore* chore);
  int32_t count() const { return fList.count(); }
  CNeoChore* at(int32_t index) const { return static_cast<CNeoChore*>(fList.item(index)); }
  std::vector<CNeoChore*> take(const std::function<bool(CNeoChore*)>& which);

 private:
  NeoPtrList fList;
  uint64_t fNextTicket = 1;
};

// The kit's own list, for chores queued while there is no application
// object; the next one made takes them over.
NeoChoreList& NeoProcessChores();
// The application object's chore calls, or the kit's list without one.
void NeoAddChore(CNeoChore* chore);
void NeoRunChores();
void NeoRemoveChore(CNeoChore* chore);
int32_t NeoChoreCount();
// Takes the chores that take answers true out of the list, in list order;
// the caller owns them.
std::vector<CNeoChore*> NeoTakeChores(const std::function<bool(CNeoChore*)>& take);
