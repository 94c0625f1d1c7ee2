// Filled in the program by xframe/download.cpp.
// The front end's progress window, which the mail and news protocols show
// for long jobs: the download frames (xframe/download.cpp) install it. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;

struct FE_ProgressWindow;

struct FE_ProgressOps {
  FE_ProgressWindow* (*progressWindowNew)(ViewContext* context, int flags);
  void (*progressWindowOnCancel)(FE_ProgressWindow* window, void (*callback)(void*), void* closure);
  void (*progressWindowShow)(FE_ProgressWindow* window);
  void (*progressWindowHide)(FE_ProgressWindow* window);
  void (*progressWindowFree)(FE_ProgressWindow* window);
  void (*progressWindowTitle)(FE_ProgressWindow* window, const char* text);
  void (*progressWindowLine1)(FE_ProgressWindow* window, const char* text);
  void (*progressWindowLine2)(FE_ProgressWindow* window, const char* text);
  void (*progressWindowText)(FE_ProgressWindow* window, const char* text);
  void (*progressWindowRange)(FE_ProgressWindow* window, int32_t minimum, int32_t maximum);
  void (*progressWindowValue)(FE_ProgressWindow* window, int32_t value);
  void (*progressWindowAttach)(ViewContext* context, FE_ProgressWindow* window);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallProgressOps(const FE_ProgressOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetProgressOps();

// ---- The window (every call but New does nothing without one) --------------

FE_ProgressWindow* FE_ProgressWindowNew(ViewContext* context, int flags);
void FE_ProgressWindowOnCancel(FE_ProgressWindow* window, void (*callback)(void*), void* closure);
void FE_ProgressWindowShow(FE_ProgressWindow* window);
void FE_ProgressWindowHide(FE_ProgressWindow* window);
void FE_ProgressWindowFree(FE_ProgressWindow* window);
void FE_ProgressWindowTitle(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowLine1(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowLine2(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowText(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowRange(FE_ProgressWindow* window, int32_t minimum, int32_t maximum);
void FE_ProgressWindowValue(FE_ProgressWindow* window, int32_t value);
void FE_ProgressWindowAttach(ViewContext* context, FE_ProgressWindow* window);
