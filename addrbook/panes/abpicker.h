// Name completion: the picker pane looks typed text up in the personal
// address books (and, when asked, directories) and holds the matches as
// lines; every result leaves as a completion cookie.
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/containers/abcodes.h"
#include "addrbook/panes/abpane.h"

class AB_ContainerInfo;
class AB_LDAPResultsContainerInfo;

struct AB_NameCompletionCookie {
  virtual ~AB_NameCompletionCookie();
  AB_ContainerInfo* container = nullptr;  // one reference, or null
  uint32_t entryId = 0;
  int32_t entryKind = 1;   // 0 list, 1 person, 2 an address in no book
  int32_t matchState = 0;  // 0 one match, 1 several, 2 none
  char* typedText = nullptr;
  char* displayString = nullptr;
  char* expandedAddress = nullptr;
  char* nakedAddress = nullptr;
  int16_t charset = 0;
};

AB_NameCompletionCookie* AB_CookieForEntry(MSG_Pane* pane, AB_ContainerInfo* container, uint32_t id, const char* typed);
AB_NameCompletionCookie* AB_CookieForAddress(const char* text, int16_t charset);
AB_NameCompletionCookie* AB_CopyCookie(const AB_NameCompletionCookie* cookie);
void AB_ReleaseCookie(AB_NameCompletionCookie* cookie);
// Which: 0 display string, 1 expanded address, 2 naked address, 3 typed.
char* AB_CookieTextIn(const AB_NameCompletionCookie* cookie, int16_t charset, int32_t which);

// The caller's callback: a cookie it owns (or null), the result count,
// whether completion is done, and its data.
using AB_CompletionCallback = int (*)(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* data);

// Picker flags.
enum : uint32_t { AB_PickNicknameOnly = 0x1, AB_PickExactWins = 0x2, AB_PickDirectories = 0x8 };
// Picker states.
enum : int32_t { AB_PickRunning = 0, AB_PickSeveral = 1, AB_PickIdle = 2, AB_PickStopping = 3 };

class AB_PickerPane : public AB_Pane {
 public:
  AB_PickerPane(ViewContext* context, MSG_Master* master, uint32_t pageSize);
  ~AB_PickerPane() override;
  int32_t PaneKind() override { return AB_PICKERPANE; }

  void ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) override;
  void ContainerClosing(AB_ContainerInfo*) override {}
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t, uint32_t, int32_t, MSG_Pane*) override {}
  void EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane* instigator) override;

  int32_t LineCount() override { return static_cast<int32_t>(lines_.size()); }
  uint32_t GetEntryIDForLine(int32_t line) override;
  int32_t GetLineForEntryID(uint32_t) override { return -1; }
  AB_ContainerInfo* GetContainerForLine(int32_t line) override;
  AB_Status GetEntryAttributesForLine(int32_t line, const AB_AttribID* attribs, AB_EntryValue** out,
                                      uint16_t* count) override;
  AB_Status SetEntryAttributesForLine(int32_t line, const AB_EntryValue* values, uint16_t count) override;
  int32_t DragStatus(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t action) override;
  AB_Status DropEntries(const int32_t* lines, int32_t count, AB_ContainerInfo* destination, int32_t action) override;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;

  AB_Status StartCompletion(const char* text, AB_CompletionCallback callback, int32_t kind, void* data);
  AB_Status StopCompletion();
  AB_Status AddMatch(AB_ContainerInfo* container, uint32_t id);
  AB_Status ContainerDone(AB_ContainerInfo* container);
  AB_NameCompletionCookie* CookieForLine(int32_t line);
  // 0 directory, 1 list, 2 personal book, 3 the typed text; 3 for no line.
  int32_t LineKind(int32_t line) const;
  const char* SearchText() const { return searchText_; }
  int32_t State() const { return state_; }
  uint32_t Flags() const { return flags_; }
  int32_t MaxBooks() const { return maxBooks_; }
  // The containers searched by the last completion, in order.
  const std::vector<AB_ContainerInfo*>& Searched() const { return searched_; }
  void ReadPreferences();

 private:
  struct Line {
    int32_t kind;
    AB_ContainerInfo* container;
    uint32_t id;
    char* text;
  };
  class View : public AB_ABIDBasedContainerListener {
   public:
    explicit View(AB_PickerPane* pane) : pane_(pane) {}
    void ContainerAttribChanged(AB_ContainerInfo* c, int32_t code, MSG_Pane* instigator) override {
      pane_->ContainerAttribChanged(c, code, instigator);
    }
    void ContainerClosing(AB_ContainerInfo* c) override { pane_->ContainerClosing(c); }
    void EntriesChangedById(AB_ContainerInfo* c, int32_t code, uint32_t id, MSG_Pane* instigator) override {
      pane_->EntriesChangedById(c, code, id, instigator);
    }

   private:
    AB_PickerPane* pane_;
  };

  void ChooseContainers();
  void SearchNext();
  void Finish(bool address);
  int32_t ResultCount();
  void FreeLine(Line& line);
  void ClearLines();
  void Listen(AB_ContainerInfo* container);
  void Unlisten(AB_ContainerInfo* container);
  // Stops and lets go of the running directory's results container.
  void DropResults();

  uint32_t flags_ = 0;
  int32_t maxBooks_ = 0;
  std::vector<Line> lines_;
  AB_CompletionCallback callback_ = nullptr;
  int32_t kind_ = 0;
  int32_t state_ = AB_PickIdle;
  void* data_ = nullptr;
  char* typed_ = nullptr;
  char* searchText_ = nullptr;
  std::vector<AB_ContainerInfo*> queue_;
  AB_ContainerInfo* searching_ = nullptr;
  AB_LDAPResultsContainerInfo* results_ = nullptr;  // one reference
  int32_t exactLine_ = -1;
  bool batch_ = false;
  View view_{this};
  std::vector<AB_ContainerInfo*> open_;
  std::vector<AB_ContainerInfo*> searched_;
  std::vector<AB_ContainerInfo*> heard_;  // containers the view listens to, once each
};
