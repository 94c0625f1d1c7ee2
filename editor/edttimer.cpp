// Timers of the edit document. A time-out's closure is the timer; the
// document deletes its timers first when it goes, which cancels them, so
// no callback reaches a destroyed document.
#include "editor/edttimer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtdoc.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "layout/layout.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

CEditTimer::~CEditTimer() { CancelTimeout(); }

void CEditTimer::Fire(void* closure) {
  auto* t = static_cast<CEditTimer*>(closure);
  t->pending_ = 0;
  t->timeoutId_ = 0;
  t->OnFire();
}

void CEditTimer::SetTimeout(uint32_t milliseconds) {
  CancelTimeout();
  timeoutId_ = FE_TimerAdd(Fire, this, milliseconds);
  pending_ = 1;
}

int CEditTimer::CancelTimeout() {
  if (!pending_) return 0;
  bool removed = FE_TimerRemove(timeoutId_);
  pending_ = 0;
  timeoutId_ = 0;
  return removed ? 1 : 0;
}

// ---- Relayout timer ------------------------------------------------------------------------

void CRelayoutTimer::OnFire() {
  CEditElement* e = element_;
  element_ = nullptr;
  if (e && CEditDocument::IsValidDocument(document_)) ::Relayout(document_, e, offset_, nullptr, 0);
}

void CRelayoutTimer::Flush() {
  if (!Pending()) return;
  CancelTimeout();
  OnFire();
}

namespace {
bool InTable(CEditElement* e) {
  for (CEditElement* x = e ? e->Parent() : nullptr; x; x = x->Parent())
    if (x->IsTable()) return true;
  return false;
}

// The typed character goes into the text layout shows, so the window
// shows the key before the relayout comes.
void PatchShownText(CEditTextElement* t, int32_t offset) {
  const char* text = t->GetText();
  if (!text || offset < 0 || offset >= t->GetLen()) return;
  LO_Item* piece = nullptr;
  int32_t at = 0;
  if (!t->LayoutItemAndOffset(offset, false, &piece, &at) || !piece || piece->type != LO_TEXT) return;
  int32_t n = piece->text.textLength;
  // Layout's counts are 16-bit.
  if (n >= INT16_MAX || at < 0 || at > n) return;
  std::string shown(piece->text.text && n > 0 ? piece->text.text : "", piece->text.text && n > 0 ? n : 0);
  shown.insert(shown.begin() + at, text[offset]);
  LO_SetEditorText(piece, shown.data(), static_cast<int32_t>(shown.size()));
}
}  // namespace

void CRelayoutTimer::Relayout(CEditElement* element, int32_t offset) {
  if (!CEditDocument::IsValidDocument(document_) || !element) return;
  if (!InTable(element)) {
    Flush();
    ::Relayout(document_, element, offset, nullptr, 0);
    return;
  }
  if (Pending()) {
    CancelTimeout();
    if (element_ != element) {
      OnFire();
      element_ = element;
      offset_ = offset;
    }
  } else {
    element_ = element;
    offset_ = offset;
  }
  if (element->IsText()) PatchShownText(static_cast<CEditTextElement*>(element), offset);
  SetTimeout(kDelay);
}

// ---- Autosave timer --------------------------------------------------------------------------

void CAutoSaveTimer::SetPeriod(int32_t minutes) {
  CancelTimeout();
  minutes_ = minutes;
  Restart();
}

void CAutoSaveTimer::Restart() {
  // Periods past what a time-out can hold wait the longest it can.
  if (minutes_ >= 1) SetTimeout(minutes_ > 71582 ? UINT32_MAX : static_cast<uint32_t>(minutes_) * 60000u);
}

void CAutoSaveTimer::OnFire() {
  if (suspended_) {
    deferred_ = true;
    return;
  }
  if (!CEditDocument::IsValidDocument(document_) || !document_->Root()) return;
  EditAutoSave(document_);
  Restart();
}

void CAutoSaveTimer::Resume() {
  suspended_ = false;
  // A save that came due while suspended is not made up for; the period
  // goes on from now.
  deferred_ = false;
  Restart();
}

CEditDocState::~CEditDocState() { free(text); }
