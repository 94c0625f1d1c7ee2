// Interim alerts and questions: the dialogs subsystem will show these in X
// windows (error boxes, modal questions that wait for the user). Until it
// exists the text goes to standard error so that nothing is lost silently,
// and every question is answered Cancel (never a silent yes). The
// definitions are weak so that the real ones and test doubles replace them.
#include <cstdio>

#include "xdialogs/fedialogs.h"

__attribute__((weak)) void FE_ShowAlert(ViewContext*, const char* text) {
  fprintf(stderr, "corvanis: %s\n", text ? text : "");
}

__attribute__((weak)) void FE_ShowAlertAndWait(ViewContext*, const char* text) {
  fprintf(stderr, "corvanis: %s\n", text ? text : "");
}

__attribute__((weak)) void fe_ShowErrorDialog(_WidgetRec*, const char* text) {
  fprintf(stderr, "corvanis: %s\n", text ? text : "");
}

__attribute__((weak)) bool fe_AskQuestion(_WidgetRec*, const char* text) {
  fprintf(stderr, "corvanis: %s\ncorvanis: (no dialogs yet: answered Cancel)\n", text ? text : "");
  return false;
}

__attribute__((weak)) bool FE_Confirm(ViewContext*, const char* text) {
  return fe_AskQuestion(nullptr, text);
}
