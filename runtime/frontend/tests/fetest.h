// What the table tests share: the program's list of slots still at their
// defaults, and one call's report.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/frontend/feservice.h"

namespace fetest {

inline std::string DefaultSlotList() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintDefaultSlots(out);
  fclose(out);
  std::string list(text, size);
  free(text);
  return list;
}

// A call of a thin function; true when it answered its error.
struct MissingCase {
  const char* slot;
  std::function<bool()> callFails;
};

// Each case fails, says exactly which slot is missing, and is listed as a
// default of the table's file.
inline void ExpectEveryCaseMissing(const char* file, std::initializer_list<MissingCase> cases) {
  std::string listed = DefaultSlotList();
  for (const MissingCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.callFails()) << c.slot;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("corvanis: front-end slot ") + c.slot + " is not installed\n");
    EXPECT_NE(listed.find(std::string(file) + " " + c.slot + "\n"), std::string::npos) << c.slot;
  }
}

}  // namespace fetest
