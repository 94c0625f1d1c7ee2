// MSG_Master: the mail root. For now it heads the list of its panes and
// holds the preferences object; the folder tree and hosts come later.
#pragma once

#include "mail/panes/msgzap.h"

class MSG_Pane;
class MSG_Prefs;

class MSG_Master : public MSG_PrefsNotify {
 public:
  explicit MSG_Master(MSG_Prefs* prefs) : prefs_(prefs) {}
  ~MSG_Master() override = default;
  MSG_Master(const MSG_Master&) = delete;
  MSG_Master& operator=(const MSG_Master&) = delete;

  MSG_Prefs* GetPrefs() const { return prefs_; }
  MSG_Pane* FirstPane() const { return firstPane_; }
  void SetFirstPane(MSG_Pane* pane) { firstPane_ = pane; }

 private:
  MSG_Prefs* prefs_;
  MSG_Pane* firstPane_ = nullptr;
};
