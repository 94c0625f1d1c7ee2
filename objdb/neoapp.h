// The kit application object: decides which record format a database file
// is read and written with. CNeoAppStandAlone knows only kit format 1024;
// CVellumoApp maps the application numbers of address books, mail summaries
// and the 4000000 range to their input and output formats and keeps the list
// of open CVellumoDatabase objects.
#pragma once

#include <cstdint>
#include <vector>

#include "objdb/neodatabase.h"

class CNeoFormat;
class CNeoStream;

class CNeoApp {
 public:
  CNeoApp();
  virtual ~CNeoApp();
  CNeoApp(const CNeoApp&) = delete;
  CNeoApp& operator=(const CNeoApp&) = delete;

  virtual void registerClasses();
  virtual void notify(int32_t, CNeoDatabase* = nullptr, int32_t = 0) {}
  // The format for (input or output, kit format, application number).
  virtual CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber);
};

class CNeoAppStandAlone : public CNeoApp {
 public:
  CNeoAppStandAlone();
  ~CNeoAppStandAlone() override;
  // Kit format 1024 only; any other raises -84.
  CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber) override;
  int32_t purgeCurrent(int32_t bytes);
  void idle(bool once);
};

class CVellumoDatabase;

class CVellumoApp : public CNeoAppStandAlone {
 public:
  CVellumoApp();
  ~CVellumoApp() override;
  // On a database file the application number comes from the current
  // database's header; null for a number no client accepts.
  CNeoFormat* getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber) override;
  void addDatabase(CVellumoDatabase* database);
  void removeDatabase(CVellumoDatabase* database);
  int32_t databaseCount() const { return static_cast<int32_t>(fOpen.size()); }
  CVellumoDatabase* databaseAt(int32_t index) const {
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
