// The HTML or plain-text decision of a composition: who the message goes
// to and what each is known to accept (the address book per person,
// "mail.htmldomains" per domain, the news host's group records per group
// and hierarchy), the body check, the action chosen, the two HTML dialogs
// that ask the user ("HTML Mail Question") and correct that knowledge
// ("HTML Recipients"), and storing the corrections.
//
// The dialogs answer through their form handlers long after they opened:
// each open dialog is found again by its state, and a pane that went away
// meanwhile is no longer asked.
#include "mail/compose/msghtmlaud.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "mail/compose/msgcpane.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgmast.h"
#include "mail/store/msgaddr.h"
#include "mime/mimeobj.h"
#include "net/neterror.h"
#include "net/nethelp.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"

namespace {

constexpr XPMessageId kEveryone = 14954;
constexpr XPMessageId kQuestionPage = 14943, kQuestionTitle = 14949;
constexpr XPMessageId kRecipientsPage = 14956, kRecipientsTitle = 14963;

// Strips blanks, tabs and line breaks from both ends; text made only of those comes back empty.
// CollectRecipients relies on this to pass over pieces such as the middle one of "comp.lang.c,
// ,misc.test".
std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Empty pieces are kept and the result has at least one element: "a,,b" gives "a", "" and "b", and
// empty text gives one empty string. Callers that want no such pieces drop them themselves.
std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// A preference that can't be read gives the same empty string as one that is unset, so callers
// treat both as no listed domains. The string the preference call hands out belongs to this
// function and is freed here.
std::string ReadDomains() {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy("mail.htmldomains", &value) >= 0 && value) out = value;
  free(value);
  return out;
}

bool UnknownPreference(MSG_Pane*, const char*) { return false; }
bool PreferenceNotStored(MSG_Pane*, const char*, const char*, bool) {
  std::fprintf(stderr, "corvanis: the address book's HTML preference calls are not installed\n");
  return false;
}
MSG_AddressBookHtmlCalls gAddressBook = {UnknownPreference, PreferenceNotStored};

// The open dialogs' panes, by dialog.
std::map<HtmlDialogState*, MSG_CompositionPane*>& OpenDialogs() {
  static std::map<HtmlDialogState*, MSG_CompositionPane*> dialogs;
  return dialogs;
}

// Maps a reply to the pane that opened the dialog. With closing set the entry is removed even when
// the pane has gone, so a second reply from the same dialog finds nothing. The stored pane pointer
// may be stale and must not be dereferenced before PaneExists has confirmed it.
MSG_CompositionPane* PaneOfDialog(HtmlDialogState* state, bool closing) {
  auto& dialogs = OpenDialogs();
  auto it = dialogs.find(state);
  if (it == dialogs.end()) return nullptr;
  MSG_CompositionPane* pane = it->second;
  if (closing) dialogs.erase(it);
  return MSG_Pane::PaneExists(pane) ? pane : nullptr;
}

// The reply alternates names and values. The first match wins, and a name at the end without a
// value is left out by the i + 1 bound. Null means the field is missing or its value is null, so
// callers supply their own default.
const char* Field(char** reply, int32_t count, const char* name) {
  for (int32_t i = 0; i + 1 < count; i += 2)
    if (reply[i] && std::strcmp(reply[i], name) == 0) return reply[i + 1];
  return nullptr;
}

// What the script of the recipients page does: trailing placeholders of
// each list go, selections move between the lists in index order, all of
// both are selected before the form goes.
const char kRecipientsScript[] =
    "<script>\n"
    "function Scour(src) {\n"
    "  for (var i = src.options.length - 1; i >= 0; i--) {\n"
    "    if (parseInt(src.options[i].value) >= 0) break;\n"
    "    src.options[i] = null;\n"
    "  }\n"
    "}\n"
    "Scour(document.theform.nohtml);\n"
    "Scour(document.theform.html);\n"
    "function MoveItems(src, dest) {\n"
    "  var index = -1;\n"
    "  for (var i = src.options.length - 1; i >= 0; i--) {\n"
    "    if (!src.options[i].selected) continue;\n"
    "    var opt = src.options[i];\n"
    "    opt.selected = false;\n"
    "    var value = parseInt(opt.value);\n"
    "    var j = dest.options.length;\n"
    "    while (j > 0 && parseInt(dest.options[j - 1].value) >= value) j--;\n"
    "    for (var k = dest.options.length; k > j; k--)\n"
    "      dest.options[k] = new Option(dest.options[k - 1].text, dest.options[k - 1].value);\n"
    "    dest.options[j] = new Option(opt.text, opt.value);\n"
    "    src.options[i] = null;\n"
    "    index = i;\n"
    "  }\n"
    "  if (index >= 0 && src.options.length > 0) {\n"
    "    if (index >= src.options.length) index = src.options.length - 1;\n"
    "    src.options[index].selected = true;\n"
    "  }\n"
    "}\n"
    "function DoAdd() { MoveItems(document.theform.nohtml, document.theform.html); }\n"
    "function DoRemove() { MoveItems(document.theform.html, document.theform.nohtml); }\n"
    "function SelectAllIn(obj, value) {\n"
    "  for (var i = 0; i < obj.options.length; i++) obj.options[i].selected = value;\n"
    "}\n"
    "function SelectAll() {\n"
    "  SelectAllIn(document.theform.nohtml, true);\n"
    "  SelectAllIn(document.theform.html, true);\n"
    "}\n"
    "function Doit(value) {\n"
    "  document.theform.cmd.value = value;\n"
    "  if (value == 0) SelectAll();\n"
    "  document.theform.submit();\n"
    "}\n"
    "</script>\n";

}  // namespace

void MSG_SetAddressBookHtmlCalls(const MSG_AddressBookHtmlCalls* calls) {
  gAddressBook = {calls && calls->get ? calls->get : UnknownPreference,
                  calls && calls->set ? calls->set : PreferenceNotStored};
}

// ---- the list -----------------------------------------------------------------------

MSG_HTMLAudienceList::~MSG_HTMLAudienceList() {
  // The list owns its entries; the views only borrow their display texts and die with them.
  for (MSG_HTMLAudienceEntry* e : entries_) delete e;
}

// Duplicates are found by an exact, case-sensitive key within one kind, and the first entry keeps
// its flag and display text. The kind matters: group "misc.test" and hierarchy "misc.test" share a
// key but are two entries.
int MSG_HTMLAudienceList::Add(const char* key, const char* display, int32_t kind, bool html) {
  for (const MSG_HTMLAudienceEntry* e : entries_)
    if (e->kind == kind && e->key == (key ? key : "")) return 0;
  auto* e = new (std::nothrow) MSG_HTMLAudienceEntry;
  if (!e) return NET_OUT_OF_MEMORY;
  // The string copies and the growth of the vector can both throw. The entry isn't owned by the
  // list until push_back succeeds, so the handler has to delete it.
  try {
    e->key = key ? key : "";
    e->display = display ? display : "";
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 10);
    entries_.push_back(e);
  } catch (const std::bad_alloc&) {
    delete e;
    return NET_OUT_OF_MEMORY;
  }
  e->kind = kind;
  e->html = html;
  // The new entry is in neither view yet, and the order by kind may no longer hold.
  viewsBuilt_ = false;
  return 0;
}

// Sorting moves the entries themselves, so the indexes in the views are positions in the sorted
// list and go straight into At(). Sorting again without a new entry changes nothing, because the
// sort is stable; an Add between two builds can shift the indexes already given out.
void MSG_HTMLAudienceList::BuildViews() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const MSG_HTMLAudienceEntry* a, const MSG_HTMLAudienceEntry* b) { return a->kind < b->kind; });
  for (int v = 0; v < 2; v++) {
    views_[v].clear();
    for (size_t i = 0; i < entries_.size(); i++)
      if (entries_[i]->html == (v == 1)) views_[v].push_back(View{int32_t(i), entries_[i]->display.c_str()});
    // The end marker also keeps an empty view from having no elements, so data() points at
    // something readable.
    views_[v].push_back(View{-1, nullptr});
  }
  viewsBuilt_ = true;
}

// One build fills both views, so asking for the second leaves the first pointer valid. Pointers
// hold until the next build or until the list is deleted.
const MSG_HTMLAudienceList::View* MSG_HTMLAudienceList::GetView(int which) {
  if (which != 0 && which != 1) return nullptr;
  if (!viewsBuilt_) BuildViews();
  return views_[which].data();
}

// Walks from tag to tag and gives up at the first one that isn't plain. Tags are compared whole
// and without regard to case, so "<br>" passes but "<BR CLEAR=ALL>" doesn't. Null counts as empty
// text and passes.
bool MSG_HtmlConvertsToPlainText(const char* html) {
  static const char* const kPlainTags[] = {
      "<P>",          "</P>", "<BR>", "<DT>", "</DT>", "<HTML>", "</HTML>", "</BODY>", "<BLOCKQUOTE TYPE=CITE>",
      "</BLOCKQUOTE>"};
  const char* p = html ? html : "";
  while ((p = std::strchr(p, '<'))) {
    const char* close = std::strchr(p, '>');
    // A "<" with no ">" after it opens no tag, so the rest is plain text.
    if (!close) return true;
    std::string tag(p, size_t(close - p + 1));
    p = close + 1;
    if (strncasecmp(tag.c_str(), "<A HREF=", 8) == 0) {
      size_t q1 = tag.find('"');
      size_t q2 = q1 == std::string::npos ? std::string::npos : tag.find('"', q1 + 1);
      if (q2 == std::string::npos) return false;
      std::string value = tag.substr(q1 + 1, q2 - q1 - 1);
      const char* next = std::strchr(p, '<');
      std::string text = next ? std::string(p, size_t(next - p)) : std::string(p);
      if (text != value) return false;
      if (!next) return true;
      // The link's text and its closing tag go together.
      const char* end = std::strchr(next, '>');
      if (!end) return true;
      // The closing tag has to be stepped over here: "</A>" isn't among the plain tags and would
      // fail the next round.
      p = end + 1;
      continue;
    }
    // These two are matched by their beginning because they usually carry attributes or further
    // text before the ">".
    bool ok = strncasecmp(tag.c_str(), "<BODY", 5) == 0 || strncasecmp(tag.c_str(), "<!DOCTYPE", 9) == 0;
    for (const char* plain : kPlainTags) ok = ok || strcasecmp(tag.c_str(), plain) == 0;
    if (!ok) return false;
  }
  return true;
}

// ---- the pane's analysis ----------------------------------------------------------------

MSG_NewsHost* MSG_CompositionPane::NewsHostForGroups() {
  MSG_Master* master = Master();
  if (!master) return nullptr;
  const char* post = fields_ ? fields_->NewsPostUrlText() : "";
  if (post && *post) {
    char* host = NET_CopyURLParts(post, URL_PART_HOST);
    // The scheme's first letter decides: "snews:" is looked up as a secure host, "news:" as an
    // ordinary one.
    bool secure = post[0] == 's' || post[0] == 'S';
    MSG_NewsHost* found = host && *host ? master->LookupNewsHost(host, secure, -1) : nullptr;
    free(host);
    if (found) return found;
  }
  msg_NewsHostArray* hosts = master->NewsHostList();
  if (!hosts) return nullptr;
  if (MSG_NewsHost* carrying = hosts->HostForGroups(fields_ ? fields_->NewsgroupsText() : "")) {
    // Writing the found host back into the fields lets later calls take the first branch and
    // settle on the same host.
    if (fields_) fields_->SetNewsPostUrlText(carrying->ServerUrlPrefix());
    return carrying;
  }
  return hosts->DefaultHost(true);
}

// Rebuilds the audience and reports whether some recipient lacks HTML at every level known for it.
// A person is covered by the address book or by one listed domain, a group by its own flag or by
// one hierarchy above it. A negative result means the list is incomplete.
int MSG_CompositionPane::CollectRecipients(bool* someLacksHtml, bool* groupLacksHtml) {
  *someLacksHtml = *groupLacksHtml = false;
  // The old list goes with its views and indexes, so pointers from an earlier GetView are dead
  // after this. The host is reset too, since it belongs to the groups of the old list.
  delete audience_;
  audience_ = new (std::nothrow) MSG_HTMLAudienceList;
  audienceHost_ = nullptr;
  if (!audience_) return NET_OUT_OF_MEMORY;
  const char* everyone = FE_MessageText(kEveryone);
  bool domainsRead = false;
  std::vector<std::string> domains;
  for (uint32_t id : {MSG_FieldTo, MSG_FieldCc, MSG_FieldBcc}) {
    const char* text = fields_ ? fields_->FieldText(id) : nullptr;
    if (!text || !*text) continue;
    char* names = nullptr;
    char* boxes = nullptr;
    int n = MSG_SplitAddressList(text, &names, &boxes);
    if (n < 0) return NET_OUT_OF_MEMORY;
    const char* name = names;
    const char* box = boxes;
    int rv = 0;
    for (int i = 0; i < n && rv == 0; i++, name += std::strlen(name) + 1, box += std::strlen(box) + 1) {
      if (!*box) continue;
      bool html = gAddressBook.get(this, box);
      char* key = MSG_JoinNameAndMailbox(name, box);
      rv = audience_->Add(key ? key : box, box, MSG_AudienceAddress, html);
      free(key);
      if (const char* at = std::strchr(box, '@'); at && rv == 0) {
        // The preference is read at most once per analysis, and only when some mailbox has an "@".
        if (!domainsRead) {
          for (const std::string& d : SplitAt(ReadDomains(), ',')) domains.push_back(d);
          domainsRead = true;
        }
        std::string domain = at + 1;
        while (rv == 0 && domain.find('.') != std::string::npos) {
          bool listed = false;
          // The sizes are compared first, then the letters without regard to case. The flag is
          // worked out for each recipient, even where Add finds the domain already present, so a
          // second person in a domain is judged as well.
          for (const std::string& d : domains)
            listed = listed || (d.size() == domain.size() && strcasecmp(d.c_str(), domain.c_str()) == 0);
          char* display = PR_PrintfNew("%s@%s", everyone ? everyone : "", domain.c_str());
          rv = display ? audience_->Add(domain.c_str(), display, MSG_AudienceDomain, listed) : NET_OUT_OF_MEMORY;
          free(display);
          html = html || listed;
          domain.erase(0, domain.find('.') + 1);
        }
      }
      if (!html) *someLacksHtml = true;
    }
    free(names);
    free(boxes);
    if (rv < 0) return rv;
  }
  const char* groups = fields_ ? fields_->NewsgroupsText() : "";
  if (!groups || !*groups) return 0;
  MSG_NewsHost* host = NewsHostForGroups();
  if (!host) return 0;
  // Kept so that ApplyHTMLRecipients writes corrections to the same host the flags were read from.
  audienceHost_ = host;
  for (const std::string& piece : SplitAt(groups, ',')) {
    std::string group = Trimmed(piece);
    if (group.empty()) continue;
    bool html = host->GroupFlag(group.c_str(), grouprec::kHtmlOk);
    int rv = audience_->Add(group.c_str(), group.c_str(), MSG_AudienceNewsgroup, html);
    std::string prefix = group;
    // Unlike the domain walk this starts with the group itself and goes down to a single word:
    // "comp.lang.c" adds "comp.lang.c.*", "comp.lang.*" and "comp.*". The keys are stored without
    // the ".*", as GroupFlag and SetGroupFlag take them.
    while (rv == 0) {
      bool tree = host->GroupFlag(prefix.c_str(), grouprec::kHtmlOkTree);
      rv = audience_->Add(prefix.c_str(), (prefix + ".*").c_str(), MSG_AudienceHierarchy, tree);
      html = html || tree;
      size_t dot = prefix.rfind('.');
      if (dot == std::string::npos) break;
      prefix.resize(dot);
    }
    if (rv < 0) return rv;
    if (!html) *someLacksHtml = *groupLacksHtml = true;
  }
  return 0;
}

bool MSG_CompositionPane::BodyConvertsToPlainText() {
  if (!html_) return true;
  return MSG_HtmlConvertsToPlainText(BodyText());
}

// Returns 2 when no recipient lacks HTML and 1 when the body loses nothing as plain text;
// otherwise the user's default counts if it is 1 to 3. 0 means undecided. The result isn't stored,
// so corrected recipient flags count at the next call, while a choice made in the question dialog
// returns at once.
int32_t MSG_CompositionPane::DecideHTMLAction() {
  if (htmlAction_ != 0) return htmlAction_;
  bool lacks = false, groupLacks = false;
  if (CollectRecipients(&lacks, &groupLacks) < 0) return 0;
  if (!lacks) return 2;
  if (BodyConvertsToPlainText()) return 1;
  int32_t action = 0;
  // A group without HTML stops the test before the preference is read, so the default action isn't
  // applied to newsgroups that lack HTML.
  if (groupLacks || PREF_ReadInt("mail.default_html_action", &action) < 0) return 0;
  return action >= 1 && action <= 3 ? action : 0;
}

// Takes two index lists, each ended by -1; a null list counts as empty. Both are checked in full
// before an entry or a store is touched, so a bad reply leaves everything as it was. The indexes
// must come from the views of the present audience_.
int MSG_CompositionPane::ApplyHTMLRecipients(bool cancelled, const int32_t* withoutHtml, const int32_t* withHtml) {
  if (cancelled) return 0;
  if (!audience_) return -1;
  int32_t n = audience_->Count();
  // -1 marks an entry no list has named. With three entries, {0, 2} without and {1} with HTML give
  // 0, 1, 0; had 2 been left out, its -1 would reject the whole reply. An index in both lists ends
  // up with HTML, because that list is read second.
  std::vector<int8_t> wanted(size_t(n), -1);
  for (int v = 0; v < 2; v++) {
    const int32_t* list = v == 0 ? withoutHtml : withHtml;
    for (; list && *list != -1; list++) {
      if (*list < 0 || *list >= n) return -1;  // a forged index changes nothing
      wanted[size_t(*list)] = int8_t(v);
    }
  }
  for (int8_t w : wanted)
    if (w < 0) return -1;
  for (int32_t i = 0; i < n; i++) {
    MSG_HTMLAudienceEntry* e = audience_->At(i);
    e->touched = true;
    e->newHtml = wanted[size_t(i)] == 1;
  }
  std::vector<std::string> domains = SplitAt(ReadDomains(), ',');
  // Splitting an empty preference gives one empty piece, which isn't a domain.
  if (domains.size() == 1 && domains[0].empty()) domains.clear();
  bool domainsChanged = false;
  // The first round stores the flags that go off, the second those that go on. Entries whose flag
  // stays the same are skipped, so only real changes reach the address book and the host.
  for (int v = 0; v < 2; v++) {
    for (int32_t i = 0; i < n; i++) {
      MSG_HTMLAudienceEntry* e = audience_->At(i);
      if (e->newHtml != (v == 1) || e->html == e->newHtml) continue;
      switch (e->kind) {
        case MSG_AudienceAddress: {
          char* names = nullptr;
          char* boxes = nullptr;
          if (MSG_SplitAddressList(e->key.c_str(), &names, &boxes) > 0)
            gAddressBook.set(this, names, boxes, e->newHtml);
          free(names);
          free(boxes);
          break;
        }
        case MSG_AudienceNewsgroup:
          if (audienceHost_) audienceHost_->SetGroupFlag(e->key.c_str(), grouprec::kHtmlOk, e->newHtml);
          break;
        case MSG_AudienceHierarchy:
          if (audienceHost_) audienceHost_->SetGroupFlag(e->key.c_str(), grouprec::kHtmlOkTree, e->newHtml);
          break;
        case MSG_AudienceDomain:
          if (e->newHtml) {
            domains.push_back(e->key);
          } else {
            domains.erase(std::remove(domains.begin(), domains.end(), e->key), domains.end());
          }
          domainsChanged = true;
          break;
      }
      // The entry now agrees with what was stored, so applying the same answer again does nothing.
      // Its place in the views has changed, hence the ForgetViews below.
      e->html = e->newHtml;
    }
  }
  audience_->ForgetViews();
  if (audienceHost_) audienceHost_->WriteHostInfo();
  if (domainsChanged) {
    // unique removes only neighbours that are equal, so the sort has to come first.
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    std::string joined;
    for (const std::string& d : domains) {
      if (d.empty()) continue;
      if (!joined.empty()) joined += ",";
      joined += d;
    }
    if (PREF_WriteString("mail.htmldomains", joined.c_str()) < 0) return NET_OUT_OF_MEMORY;
    PREF_SaveUserFile();
  }
  return 0;
}

// ---- the dialogs ------------------------------------------------------------------------

int32_t MSG_CompositionPane::QuestionReply(HtmlDialogState* state, char** reply, int32_t count, int32_t) {
  const char* cmd = Field(reply, count, "cmd");
  int command = cmd ? std::atoi(cmd) : 1;
  MSG_CompositionPane* pane = PaneOfDialog(state, command == 0 || command == 1);
  if (!pane) return 0;
  switch (command) {
    case 0: {
      const char* mail = Field(reply, count, "mail");
      int choice = mail ? std::atoi(mail) : 1;
      // Turns the form's choice into an action: 2 becomes 1, 3 becomes 2, and everything else, a
      // missing field included, becomes 3. The value must be set before delivery starts; being
      // nonzero, it makes DecideHTMLAction skip the analysis.
      pane->htmlAction_ = choice == 2 ? 1 : choice == 3 ? 2 : 3;
      pane->StartDelivery(pane->deliveryMode_);
      return 0;
    }
    case 2: pane->ShowHTMLRecipientsDialog(nullptr); return 1;
    case 3: NET_ShowHelp(pane->WindowContext(), "postwrgt:HTML_MAIL_QUESTION"); return 1;
    default: return 0;
  }
}

int MSG_CompositionPane::ShowHTMLQuestion() {
  HtmlDialogTemplate* page = HDLG_NewTemplate(kQuestionPage);
  if (!page) return NET_OUT_OF_MEMORY;
  static const HtmlDialogDescriptor kQuestion = {0, QuestionReply, 500, 300};
  HtmlDialogState* state = HDLG_Show(WindowContext(), &kQuestion, kQuestionTitle, page, this);
  HDLG_FreeTemplate(page);
  if (!state) return -1;
  // Without this entry PaneOfDialog finds no pane, and the replies of the dialog would be ignored.
  OpenDialogs()[state] = this;
  return 0;
}

int32_t MSG_CompositionPane::RecipientsReply(HtmlDialogState* state, char** reply, int32_t count, int32_t) {
  const char* cmd = Field(reply, count, "cmd");
  int command = cmd ? std::atoi(cmd) : 1;
  // Only help keeps this dialog's entry; every other command gives it up.
  MSG_CompositionPane* pane = PaneOfDialog(state, command != 2);
  if (!pane) return 0;
  if (command == 2) {
    NET_ShowHelp(pane->WindowContext(), "postwrgt:HTML_MAIL_QUESTION_RECIPIENT");
    return 1;
  }
  if (command != 0) return 0;
  std::vector<int32_t> lists[2];
  // A multiple selection sends the same name once for each chosen option, so the pairs are walked
  // here; Field would find only the first.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    if (!reply[i] || !reply[i + 1]) continue;
    int which = std::strcmp(reply[i], "nohtml") == 0 ? 0 : std::strcmp(reply[i], "html") == 0 ? 1 : -1;
    if (which < 0) continue;
    char* end = nullptr;
    long value = std::strtol(reply[i + 1], &end, 10);
    // The value must be a whole number from 0 to INT32_MAX. This drops the -1 placeholders that
    // RecipientOptions writes, and it keeps a value of -1 from ending a list early.
    if (end == reply[i + 1] || *end || value < 0 || value > INT32_MAX) continue;
    lists[which].push_back(int32_t(value));
  }
  lists[0].push_back(-1);
  lists[1].push_back(-1);
  pane->ApplyHTMLRecipients(false, lists[0].data(), lists[1].data());
  return 0;
}

// Writes the options of one list: its own entries with their indexes, then the other view's
// entries as placeholders with the value -1. With entry 0 lacking HTML and entry 1 accepting it,
// list 0 holds the values 0 and -1. audience_ must exist, so CollectRecipients has to run first.
std::string MSG_CompositionPane::RecipientOptions(int which) {
  std::string out;
  for (int pass = 0; pass < 2; pass++) {
    const MSG_HTMLAudienceList::View* v = audience_->GetView(pass == 0 ? which : 1 - which);
    for (; v && v->index >= 0; v++) {
      // Display texts come from what the user typed, so they are turned into HTML text before they
      // go into the page.
      std::string shown = MIME_PlainTextToHtml(v->display, int32_t(std::strlen(v->display)), true);
      char* line = PR_PrintfNew("<OPTION value=%ld>%s\n", pass == 0 ? long(v->index) : -1L, shown.c_str());
      if (line) out += line;
      free(line);
    }
  }
  return out;
}

// Runs a fresh analysis first, so the indexes shown belong to the audience_ that the reply will be
// applied to.
int MSG_CompositionPane::ShowHTMLRecipientsDialog(void* argument) {
  bool lacks = false, groupLacks = false;
  if (int rv = CollectRecipients(&lacks, &groupLacks); rv < 0) return rv;
  const MSG_HTMLAudienceList::View* none = audience_->GetView(0);
  const MSG_HTMLAudienceList::View* some = audience_->GetView(1);
  // An installed hook may show its own dialog from the two views. A result of 0 or more ends the
  // call; a negative one falls through to the HTML page.
  if (recipientsHook_.dialog) {
    int rv = recipientsHook_.dialog(this, recipientsHookData_, none, some, argument);
    if (rv >= 0) return rv;
  }
  HtmlDialogTemplate* page = HDLG_NewTemplate(kRecipientsPage);
  if (!page) return NET_OUT_OF_MEMORY;
  HDLG_SetTemplateArg(page, 0, kRecipientsScript);
  HDLG_SetTemplateArg(page, 1, RecipientOptions(0).c_str());
  HDLG_SetTemplateArg(page, 2, RecipientOptions(1).c_str());
  static const HtmlDialogDescriptor kRecipients = {0, RecipientsReply, 600, 375};
  HtmlDialogState* state = HDLG_Show(WindowContext(), &kRecipients, kRecipientsTitle, page, this);
  HDLG_FreeTemplate(page);
  if (!state) return -1;
  OpenDialogs()[state] = this;
  return 0;
}
