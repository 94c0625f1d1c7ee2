// The conversion jobs' default set-ups.
#include <cstring>

#include "convert/xlate.h"

namespace {
// Nulling out makes a repeated call do nothing.
void CloseOutput(XLATE_PrintSetup* setup) {
  if (setup && setup->out) {
    fclose(setup->out);
    setup->out = nullptr;
  }
}
}  // namespace

void XLATE_DefaultPrintSetup(XLATE_PrintSetup* setup) {
  // Wipes out and closure too, so callers fill those in afterwards.
  memset(setup, 0, sizeof *setup);
  // In points: 612 - 2 * 54 by 792 - 2 * 72 leaves a 504 by 648 content area.
  setup->topMargin = setup->bottomMargin = 72;
  setup->leftMargin = setup->rightMargin = 54;
  setup->paperWidth = 612;
  setup->paperHeight = 792;
  setup->color = 1;
  setup->options[0] = setup->options[1] = setup->options[2] = 1;
  setup->resolution = 96.0f;
  setup->ruleScale = 1.0f;
  setup->spare1 = 1;
  // A caller that replaces this has to close out itself.
  setup->completion = CloseOutput;
  setup->status = -1;
}

void XLATE_DefaultTextSetup(XLATE_PrintSetup* setup) {
  memset(setup, 0, sizeof *setup);
  setup->paperWidth = 76;
  // An empty string, where the memset left null.
  setup->prefix = "";
  setup->terminator = "\n";
  setup->completion = CloseOutput;
  setup->status = -1;
}
