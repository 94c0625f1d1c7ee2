// The kit application object: decides which record format a database file
// is read and written with. CNeoAppStandAlone knows only kit format 1024;
// CVellumoApp maps the application numbers of address books, mail summaries
// and the 4000000 range to their input and output formats and keeps the list
// of open CVellumoDatabase objects.
#pragma once

#include <cstdint>
#include <vector>

#include "objdb/neodatabase.h"

class CNeoChore;
class CNeoFormat;
class CNeoStream;
class NeoChoreList;

class CNeoApp {
 public:
  CNeoApp();
  // The object that set the kit up takes it down: every meta class and
  // select class unregistered, the cached formats deleted, the buffer pool
  // freed. One made while the kit was already set up leaves it to whoever
  // did, since databases of theirs still use those tables.
  virtual ~CNeoApp();
  CNeoApp(const CNeoApp&) = delete;
  CNeoApp& operator=(const CNeoApp&) = delete;

  virtual void registerClasses();
  virtual void notify(int32_t, CNeoDatabase* = nullptr, int32_t = 0) {}
  // The format for (input or output, kit format, application number).
  virtual CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber);
  // Deferred work (queued releases of file space); the application object
  // owns a chore from when it is added.
  virtual void addChore(CNeoChore* chore) = 0;
  virtual void runChores() = 0;
  virtual void removeChore(CNeoChore* chore) = 0;
  virtual int32_t reserved() { return 0; }

 protected:
  bool ownsKit() const { return fOwnsKit; }

 private:
  bool fOwnsKit;
};

class CNeoAppStandAlone : public CNeoApp {
 public:
  CNeoAppStandAlone();
  // Deletes the chore list with the chores that never ran, unless the kit
  // goes on: then they go back to the kit's own list.
  ~CNeoAppStandAlone() override;
  // Kit format 1024 only; any other raises -84.
  CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber) override;
  // The list is made with the first chore (failure 12 when it cannot be).
  void addChore(CNeoChore* chore) override;
  // Last to first; chores added meanwhile wait for the next call.
  void runChores() override;
  // Deletes the last match; nothing when the chore is not queued.
  void removeChore(CNeoChore* chore) override;
  virtual int32_t purgeCurrent(int32_t bytes);
  virtual void idle(bool once);
  // Null until the first chore.
  NeoChoreList* choreList() const { return fChores; }

 private:
  NeoChoreList* fChores = nullptr;
};

class CVellumoDatabase;

class CVellumoApp : public CNeoAppStandAlone {
 public:
  CVellumoApp();
  ~CVellumoApp() override;
  // On a database file the application number comes from the current
  // database's header; null for a number no client accepts.
  CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber) override;
  virtual void addDatabase(CVellumoDatabase* database);
  virtual void removeDatabase(CVellumoDatabase* database);
  virtual int32_t databaseCount() const { return static_cast<int32_t>(fOpen.size()); }
  virtual CVellumoDatabase* databaseAt(int32_t index) const {
    return index >= 0 && index < databaseCount() ? fOpen[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<CVellumoDatabase*> fOpen;
};

// The mail summaries' and address books' database: registers with the
// application object while open, and purges the other open databases when
// purging itself is not enough.
class CVellumoDatabase : public CNeoDatabase {
 public:
  explicit CVellumoDatabase(uint32_t kitFormat = 0) : CNeoDatabase(kitFormat) {}
  ~CVellumoDatabase() override;
  int32_t close(bool keepRoots) override;
  int32_t open(int32_t flags) override;
  bool purge(int32_t* bytes) override;
};

// The process's application object, or null.
CNeoApp* NeoApplication();
CVellumoApp* NeoVellumoApplication();
