// The modal yes/no question. It has an object of its own so that test
// binaries that answer questions themselves link without it.
#include "xdialogs/dialogs.h"

bool fe_AskQuestion(_WidgetRec* widget, const char* text) {
  return fe_BuildMessageDialog(reinterpret_cast<Widget>(widget), "question", text, true, nullptr, true, false,
                               nullptr) == 1;
}
