// The edit document's timers, all one-shot front-end time-outs: the
// relayout timer that lets fast typing in a table show at once while the
// relayout of the whole table waits, the autosave timer, and the base they
// share. CEditDocState is a snapshot of a whole document.
#pragma once

#include <cstdint>

#include "editor/edtpos.h"

class CEditDocument;
class CEditElement;

class CEditTimer {
 public:
  CEditTimer() = default;
  CEditTimer(const CEditTimer&) = delete;
  CEditTimer& operator=(const CEditTimer&) = delete;
  virtual ~CEditTimer();
  virtual void OnFire() {}
  // Cancels what is pending, then asks for a new time-out.
  void SetTimeout(uint32_t milliseconds);
  // The removal's result when one was pending, else 0.
  int CancelTimeout();
  bool Pending() const { return pending_ != 0; }

 private:
  static void Fire(void* closure);
  int32_t pending_ = 0;
  uint32_t timeoutId_ = 0;
};

class CRelayoutTimer : public CEditTimer {
 public:
  static constexpr uint32_t kDelay = 50;
  void SetDocument(CEditDocument* document) { document_ = document; }
  void OnFire() override;
  void Flush();
  // For every typed character: outside tables at once, inside one table
  // cell the shown text is patched and one relayout waits.
  void Relayout(CEditElement* element, int32_t offset);
  CEditElement* Waiting() const { return element_; }

 private:
  CEditDocument* document_ = nullptr;
  CEditElement* element_ = nullptr;
  int32_t offset_ = 0;
};

class CAutoSaveTimer : public CEditTimer {
 public:
  void SetDocument(CEditDocument* document) { document_ = document; }
  void SetPeriod(int32_t minutes);
  int32_t Period() const { return minutes_; }
  void Restart();
  void OnFire() override;
  void Suspend() { suspended_ = true; }
  void Resume();

 private:
  CEditDocument* document_ = nullptr;
  int32_t minutes_ = 0;
  bool suspended_ = false;
  bool deferred_ = false;
};

// The document's HTML (selection comments included where the writer puts
// them), the log's version when it was taken, and the caret or selection
// as character indexes, which survive the rebuild.
class CEditDocState {
 public:
  CEditDocState() = default;
  CEditDocState(const CEditDocState&) = delete;
  CEditDocState& operator=(const CEditDocState&) = delete;
  virtual ~CEditDocState();
  char* text = nullptr;
  int32_t version = 0;
  bool hasSelection = false;
  IndexSelection selection;
};

// The autosave the timer runs (editor/edtsavedoc.cpp).
void EditAutoSave(CEditDocument* document);
