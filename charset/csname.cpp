// Name <-> identifier lookups over the charset name table.
#include <cstring>

#include "charset/csid.h"
#include "runtime/xp_str.h"

int I18N_CharsetIDFromName(const char* name) {
  if (!name) return I18N_CharsetNameTable[0].id;
  const CharsetNameEntry* e = I18N_CharsetNameTable;
  for (; e->name[0]; ++e)
    if (XP_CompareNoCase(name, e->name) == 0) return e->id;
  return e->id;  // the terminator's 255
}

const CharsetNameEntry* I18N_CharsetEntryForID(int id) {
  // Row 0 ("x-default") is skipped so that 0 finds "RESERVED".
  const CharsetNameEntry* e = I18N_CharsetNameTable + 1;
  for (; e->name[0]; ++e)
    if ((e->id & 0xFF) == (id & 0xFF)) return e;
  return e;  // empty name
}

void I18N_CharsetNameInto(int id, char* buffer) {
  if (buffer) strcpy(buffer, I18N_CharsetEntryForID(id)->name);
}

const char* I18N_JavaCharsetNameFor(int id) { return I18N_CharsetEntryForID(id)->javaName; }

const char* I18N_JavaCharsetName(int id) { return I18N_JavaCharsetNameFor(id); }

void I18N_JavaCharsetNameInto(int id, char* buffer) {
  if (buffer) strcpy(buffer, I18N_JavaCharsetNameFor(id));
}

#include "charset/csmbtext.h"

namespace {
// Any program that looks up a charset name also gets the charset-aware
// answers to the runtime's text questions (wrapping, widths).
const bool kIntlHooked = (I18N_InstallIntlHooks(), true);
}  // namespace
