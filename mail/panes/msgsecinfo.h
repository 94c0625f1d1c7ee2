// The security record of a composition or a shown message: every mailbox a
// message goes to (in order, duplicates kept) and whether there was any.
// The composition pane fills it at send time and asks it whether an address
// was among the recipients; a message pane keeps one embedded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MSG_Pane;

struct MSG_SecurityRecipient {
  std::string mailbox;
  int32_t kind = 0;
};

class MSG_SecurityInfo {
 public:
  MSG_SecurityInfo() = default;
  virtual ~MSG_SecurityInfo() = default;

  // Takes the mailboxes of the three lists, each cut at every ',' with no
  // trimming; the state (1 when any was added) is kept and returned.
  int32_t RecordRecipients(const char* to, const char* cc, const char* bcc);
  int AddRecipient(const char* mailbox);
  // Exact comparison: letter case counts.
  bool IsNotRecipient(const char* mailbox) const;
  const std::vector<MSG_SecurityRecipient>& Recipients() const { return recipients_; }
  int32_t RecipientCount() const { return int32_t(recipients_.size()); }
  int32_t State() const { return state_; }

 private:
  int32_t state_ = 0;
  std::vector<MSG_SecurityRecipient> recipients_;
};
