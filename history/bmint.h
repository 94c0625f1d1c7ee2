// Internal to history/: a bookmark window's data, shared by the tree and
// its file reader and writer.
#pragma once

#include <cstdint>
#include <string>

#include "history/bmtree.h"

struct BMK_WindowData {
  ViewContext* context = nullptr;
  bool addressBook = false;
  BMK_Node* root = nullptr;
  BMK_Node* menuFolder = nullptr;
  BMK_Node* newFolder = nullptr;
  std::string filePath;
  // The own file as last read or written: size and modification time.
  int64_t fileSize = 0;
  int64_t fileTime = 0;
  bool saveErrorShown = false;
  bool modified = false;
  int32_t entryCount = -1;
  int32_t lineCount = -1;
  int32_t selectionCount = 0;
  int32_t selectionKinds = 0;
  BMK_Node* anchor = nullptr;
  bool findUnfolded = false;
  int32_t sortKind = 8;
  bool sorting = false;
  int32_t nextNaturalOrder = 0;
  // One-entry cache of the line walk.
  int32_t cachedLine = 0;
  BMK_Node* cachedEntry = nullptr;
};

// Frees an entry and, for a folder, everything inside it.
void BMK_FreeEntry(BMK_Node* entry);
