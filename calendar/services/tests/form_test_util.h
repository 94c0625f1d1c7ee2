// A host table for the calendar form tests: it records the mails posted,
// the alerts shown and the callback registrations, and answers the
// preferences a test sets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calendar/services/calvixentry.h"
#include "runtime/viewcontext.h"

namespace formtest {

struct Mail {
  std::string to, subject, headers, body;
};

struct Host {
  std::vector<Mail> mails;
  std::vector<std::string> alerts;
  std::map<std::string, std::string> charPrefs;
  std::map<std::string, bool> boolPrefs;
  int registrations = 0;
  // The More Details window: opened, raised, closed, and what its stream got.
  bool windowOpen = false;
  int opened = 0, raised = 0, completed = 0;
  std::string streamed;
  std::string windowName;
  std::vector<void*> records;
  // Called inside postMail, to test a submit that arrives during one.
  void (*duringPost)() = nullptr;
};

Host& TheHost();
// Installs the recording table and clears what it recorded.
void Install();
// Frees the records the form asked for (the table's stream keeps them).
void Clear();

}  // namespace formtest
