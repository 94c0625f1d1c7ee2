// Application objects and the mapping from application numbers to formats.
#include "objdb/neoapp.h"

#include <algorithm>
#include <new>

#include "objdb/neofail.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neostream.h"

namespace {
// Neither pointer owns its object. The constructors set them, so the latest object wins, and a
// destructor clears its pointer only while it still names that object.
CNeoApp* gApplication = nullptr;
CVellumoApp* gVellumoApp = nullptr;
}  // namespace

CNeoApp* NeoApplication() { return gApplication; }
CVellumoApp* NeoVellumoApplication() { return gVellumoApp; }

CNeoApp::CNeoApp() : fOwnsKit(NeoKitSetUp()) {}

CNeoApp::~CNeoApp() {
  if (fOwnsKit) NeoKitTearDown();
}

void CNeoApp::registerClasses() { NeoRegisterKitClasses(); }

CNeoFormat* CNeoApp::getFormat(CNeoStream*, bool, uint32_t kitFormat, int32_t appNumber) {
  return NeoKitFormat(kitFormat, appNumber);
}

CNeoAppStandAlone::CNeoAppStandAlone() {
  gApplication = this;
  // Chores queued before there was an application object are ours now.
  for (CNeoChore* chore : NeoProcessChores().take([](CNeoChore*) { return true; })) addChore(chore);
}

CNeoAppStandAlone::~CNeoAppStandAlone() {
  // Cleared first, so nothing called from the rest of this destructor can reach the dying object
  // through NeoApplication().
  if (gApplication == this) gApplication = nullptr;
  NeoChoreList* list = fChores;
  fChores = nullptr;
  if (list && !ownsKit()) {
    // The kit outlives this object when someone else set it up, and the
    // databases that queued these chores still count on them.
    for (CNeoChore* chore : list->take([](CNeoChore*) { return true; })) NeoAddChore(chore);
  }
  delete list;
}

void CNeoAppStandAlone::addChore(CNeoChore* chore) {
  if (!fChores) {
    fChores = new (std::nothrow) NeoChoreList;
    NeoFailNil(fChores);
    // Reached only if NeoFailNil returns; the chore is then not queued.
    if (!fChores) return;
  }
  fChores->add(chore);
}

void CNeoAppStandAlone::runChores() {
  if (fChores) fChores->run();
}

void CNeoAppStandAlone::removeChore(CNeoChore* chore) {
  if (fChores) fChores->remove(chore);
}

CNeoFormat* CNeoAppStandAlone::getFormat(CNeoStream*, bool, uint32_t kitFormat, int32_t appNumber) {
  // CVellumoApp::getFormat falls back to this check too, for streams that are not files and for
  // numbers outside its ranges.
  if (kitFormat != kNeoDefaultKitFormat) {
    NeoRaiseFailure(kNeoNotRecognised);
    return nullptr;
  }
  return NeoKitFormat(kNeoDefaultKitFormat, appNumber);
}

int32_t CNeoAppStandAlone::purgeCurrent(int32_t bytes) {
  if (CNeoDatabase* db = NeoCurrentDatabase()) db->purge(&bytes);
  return 0;
}

void CNeoAppStandAlone::idle(bool once) {
  if (once) runChores();
}

CVellumoApp::CVellumoApp() { gVellumoApp = this; }

// A database that outlives this object finds a null pointer in its close or destructor and skips
// unregistering.
CVellumoApp::~CVellumoApp() {
  if (gVellumoApp == this) gVellumoApp = nullptr;
}

CNeoFormat* CVellumoApp::getFormat(CNeoStream* stream, bool forOutput, uint32_t kitFormat, int32_t appNumber) {
  if (!stream || stream->streamKind() != kNeoFileStreamKind)
    return CNeoAppStandAlone::getFormat(stream, forOutput, kitFormat, appNumber);
  CNeoDatabase* db = NeoCurrentDatabase();
  // The number from the current database replaces the caller's; appNumber counts only when no
  // database is current.
  const int32_t d = db ? db->appFormatNumber() : appNumber;
  // Input uses the format the file was written with, output the highest of the range: 1000002 is
  // read as 1000002 but written as 1000004.
  if (d >= 1000000 && d <= 1000004) return NeoKitFormat(1024, forOutput ? 1000004 : d);
  // This range has kit format 1175 and keeps its number in both directions.
  if (d >= 1000005 && d <= 1000009) return NeoKitFormat(1175, d);
  // Gaps between the ranges give null without raising a failure.
  if (d >= 1000010 && d <= 1999999) return nullptr;
  if (d >= 2000000 && d <= 2000016) return NeoKitFormat(1024, forOutput ? 2000016 : d);
  if (d >= 2000017 && d <= 3999999) return nullptr;
  if (d >= 4000000 && d <= 4000001) return NeoKitFormat(1024, forOutput ? 4000001 : d);
  if (d >= 4000002 && d <= 4999998) return nullptr;
  // Gets the caller's appNumber, not d.
  return CNeoAppStandAlone::getFormat(stream, forOutput, kitFormat, appNumber);
}

void CVellumoApp::addDatabase(CVellumoDatabase* database) {
  // Opening the same database again adds no second entry.
  if (std::find(fOpen.begin(), fOpen.end(), database) == fOpen.end()) fOpen.push_back(database);
}

void CVellumoApp::removeDatabase(CVellumoDatabase* database) {
  fOpen.erase(std::remove(fOpen.begin(), fOpen.end(), database), fOpen.end());
}

CVellumoDatabase::~CVellumoDatabase() {
  // The list holds plain pointers, so the entry must go before the object does. After a successful
  // close this finds nothing to remove.
  if (CVellumoApp* app = NeoVellumoApplication()) app->removeDatabase(this);
}

int32_t CVellumoDatabase::close(bool keepRoots) {
  const int32_t result = CNeoDatabase::close(keepRoots);
  // After a failed close the database stays listed, and others can still purge it.
  if (result == 0)
    if (CVellumoApp* app = NeoVellumoApplication()) app->removeDatabase(this);
  return result;
}

int32_t CVellumoDatabase::open(int32_t flags) {
  const int32_t result = CNeoDatabase::open(flags);
  if (result == 0)
    if (auto* app = dynamic_cast<CVellumoApp*>(NeoApplication())) app->addDatabase(this);
  return result;
}

bool CVellumoDatabase::purge(int32_t* bytes) {
  if (CNeoDatabase::purge(bytes)) return true;
  CVellumoApp* app = NeoVellumoApplication();
  if (!app) return false;
  for (int32_t i = 0; i < app->databaseCount(); ++i) {
    CVellumoDatabase* other = app->databaseAt(i);
    if (other == this) continue;
    // Each database gets its own copy of the amount, so one attempt doesn't change what the next
    // is asked for or what the caller sees.
    int32_t want = *bytes;
    // The qualified call skips this override; a virtual one would let two open databases purge
    // each other in endless recursion.
    if (other->CNeoDatabase::purge(&want)) return true;
  }
  return false;
}
