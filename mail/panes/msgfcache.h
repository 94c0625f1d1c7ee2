// The folder cache: one line per mail folder and newsgroup in the
// profile's "summary2.dat", written when the mail library closes and read
// once while the next folder tree is built.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mail/panes/msgzap.h"

class MSG_FolderInfo;

class MSG_FolderCache : public MSG_ZapIt {
 public:
  // 0; -223 without a file. The file is removed once read.
  int Load();
  // True when the cache has a line for the folder's cache name.
  bool FindFolder(MSG_FolderInfo* folder);
  // The line text after the name's tab, or null.
  const char* LineFor(const char* name) const;
  int Count() const { return static_cast<int>(elements_.size()); }
  // Writes the file anew from the tree below root; 0.
  static int Save(MSG_FolderInfo* root);

 private:
  std::vector<std::pair<std::string, std::string>> elements_;  // by name
};
