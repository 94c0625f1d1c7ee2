// The system properties Java code sees, built as a table by a pure function
// from what the program knows, so that the table is testable without a
// virtual machine; the start-up hands the names the machine takes as they
// are to it as -D options.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct BJ_PropertyInputs {
  std::string classPath;
  std::string osName, osVersion, osArch;
  std::string userName, userHome, userDir;  // recorded at Java start (empty: none)
  const char* lcCtype = nullptr;            // the character-type locale's name, or none
  std::string javaEncoding;                 // the default charset's Java converter name ("" none)
  bool encodingKnown = false;               // the machine has a converter of that name
  std::string timeZone;
  // Environment lookups (null: unset).
  const char* envUser = nullptr;
  const char* envHome = nullptr;
  const char* envDebugger = nullptr;
  const char* envDebugAgent = nullptr;
  const char* envProgramHome = nullptr;
  const char* envFontPropertyPath = nullptr;
  std::vector<std::pair<std::string, std::string>> extra;
};

using BJ_Properties = std::vector<std::pair<std::string, std::string>>;

// Every entry in the order put (a later entry of a name wins).
BJ_Properties BJ_SystemProperties(const BJ_PropertyInputs& in);
// The language and region ("" none) of a locale name.
void BJ_LocaleLanguageRegion(const char* locale, std::string* language, std::string* region);
// Whether the machine takes the property as an option without harm (it
// neither overrides what it must decide itself nor changes its toolkit).
bool BJ_PropertyIsOption(const std::string& name);
// The inputs of this process (locale, time zone, environment, system).
BJ_PropertyInputs BJ_CurrentPropertyInputs(const std::string& classPath, const std::string& userName,
                                           const std::string& userHome);
