// Global-history views: a sorted, optionally filtered snapshot of the store
// made in one pass and never refreshed (its owner rebuilds it when told of a
// change), row reads by index, deletes with undo and redo, and the HTML
// export. Shares the store's state; main thread only.
#include <inttypes.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "history/ghint.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

namespace {

struct SavedRecord {
  std::string key;  // with its NUL
  std::string value;
};
using UndoGroup = std::vector<SavedRecord>;

struct Row {
  std::string address;
  std::string title;
  int32_t number = 0;
};

}  // namespace

struct GH_ViewUndoLog {
  std::vector<UndoGroup> undo;
  std::vector<UndoGroup> redo;
};

struct GH_ViewList {
  int32_t sortKind = 0;
  const GH_ViewFilter* filter = nullptr;
  GH_NotifyFunc callback = nullptr;
  void* userData = nullptr;
  GH_ViewUndoLog* undo = nullptr;
  std::vector<Row> rows;
};

namespace {

// The text after the last "/"; for an address ending in "/", the segment
// before it with its "/".
std::string LastSegment(const std::string& a) {
  if (a.empty()) return a;
  size_t end = a.size();
  if (a.back() == '/') {
    if (end == 1) return a;
    size_t prev = a.rfind('/', end - 2);
    return prev == std::string::npos ? a : a.substr(prev + 1);
  }
  size_t slash = a.rfind('/');
  return slash == std::string::npos ? a : a.substr(slash + 1);
}

std::string OldFormTitle(const std::string& address) {
  std::string t = LastSegment(address);
  if (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

int32_t LocalMidnight(int32_t t) {
  time_t wide = t;
  struct tm local;
  if (!localtime_r(&wide, &local)) return t;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  time_t m = mktime(&local);
  return m == time_t(-1) ? t : static_cast<int32_t>(m);
}

bool CompareNumber(int64_t n, int32_t op, int64_t v) {
  switch (op) {
    case 0: return n == v;
    case 1: return n != v;
    case 2: return n > v;
    case 3: return n >= v;
    case 4: return n < v;
    case 5: return n <= v;
    default: return false;
  }
}

bool TermHolds(const GH_FilterTerm& t, const std::string& address, const GH_Record& r) {
  if (t.field == GH_FieldTitle || t.field == GH_FieldAddress) {
    std::string field = t.field == GH_FieldAddress ? address : r.oldForm ? LastSegment(address) : r.title;
    const char* value = t.text ? t.text : "";
    if (t.op == 6 || t.op == 7) {
      bool found = I18N_FindTextFolded(CS_DEFAULT, field.c_str(), value) != nullptr;
      return t.op == 6 ? found : !found;
    }
    int rc = XP_StrColl(value, field.c_str());
    switch (t.op) {
      case 0: return rc == 0;
      case 1: return rc != 0;
      case 2: return rc > 0;
      case 3: return rc >= 0;
      case 4: return rc < 0;
      case 5: return rc <= 0;
      default: return false;
    }
  }
  if (t.field == GH_FieldCount) return !r.oldForm && CompareNumber(r.count, t.op, t.number);
  if (t.field != GH_FieldFirstVisit && t.field != GH_FieldLastVisit) return false;
  int32_t when = t.field == GH_FieldFirstVisit ? r.firstVisit : r.lastVisit;
  if (r.oldForm) return CompareNumber(when, t.op, t.number);
  return CompareNumber(LocalMidnight(when), t.op, LocalMidnight(t.number));
}

bool FilterTakes(const GH_ViewFilter* f, const std::string& address, const GH_Record& r) {
  if (!f || f->count <= 0 || !f->terms) return true;
  bool result = TermHolds(f->terms[0], address, r);
  for (int32_t i = 1; i < f->count; i++) {
    bool orJoin = f->connectors && f->connectors[i - 1] != 0;
    if (orJoin ? result : !result) continue;
    result = TermHolds(f->terms[i], address, r);
  }
  return result;
}

bool Shown(const std::string& address, const GH_Record& r) {
  return r.oldForm ? GH_OldFormShown(address.c_str()) : (r.flags & 1) != 0;
}

void SortRows(std::vector<Row>& rows, int32_t kind) {
  auto byAddress = [](const Row& a, const Row& b) { return XP_StrColl(a.address.c_str(), b.address.c_str()) < 0; };
  switch (kind) {
    case 0:
      std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        int c = XP_StrColl(a.title.c_str(), b.title.c_str());
        return c != 0 ? c < 0 : byAddress(a, b);
      });
      break;
    case 1: std::sort(rows.begin(), rows.end(), byAddress); break;
    case 2:
    case 3:
      std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return a.number != b.number ? a.number > b.number : byAddress(a, b);
      });
      break;
    default:
      std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return a.number != b.number ? a.number < b.number : byAddress(a, b);
      });
      break;
  }
}

DBT KeyDbt(std::string& key) {
  DBT k;
  k.data = key.data();
  k.size = key.size();
  return k;
}

std::string EscapedText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

std::string QuotedAddress(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

GH_ViewList* GH_NewViewList(int32_t sortKind, const GH_ViewFilter* filter, GH_NotifyFunc callback, GH_ViewUndoLog* undo,
                            void* userData) {
  GH_State& s = GH_StateOf();
  if (!s.store || s.expiration <= 0) return nullptr;
  auto* view = new GH_ViewList;
  view->sortKind = sortKind;
  view->filter = filter;
  view->callback = callback;
  view->userData = userData;
  view->undo = undo;
  GH_RegisterWatcher(view, callback, userData);
  DBT k, v;
  for (int rc = s.store->seq(s.store, &k, &v, R_FIRST); rc == 0; rc = s.store->seq(s.store, &k, &v, R_NEXT)) {
    std::string address(static_cast<const char*>(k.data), k.size);
    address.resize(std::strlen(address.c_str()));
    GH_Record r = GH_DecodeValue(v);
    if (!Shown(address, r) || !FilterTakes(filter, address, r)) continue;
    Row row;
    row.address = address;
    if (sortKind == 0) row.title = r.oldForm ? OldFormTitle(address) : r.title;
    row.number = sortKind == 2 ? r.firstVisit : sortKind == 3 ? r.lastVisit : r.count;
    view->rows.push_back(std::move(row));
  }
  SortRows(view->rows, sortKind);
  return view;
}

void GH_FreeViewList(GH_ViewList* view, bool freeUndoLog) {
  if (!view) return;
  GH_UnregisterWatcher(view);
  if (freeUndoLog) delete view->undo;
  delete view;
}

int32_t GH_ViewCount(const GH_ViewList* view) { return view ? static_cast<int32_t>(view->rows.size()) : 0; }
int32_t GH_ViewSortKind(const GH_ViewList* view) { return view ? view->sortKind : -1; }

GH_RowRecord* GH_ViewRow(GH_ViewList* view, int32_t index) {
  static GH_RowRecord row;
  static char title[1024];
  GH_State& s = GH_StateOf();
  if (!view || index < 0 || size_t(index) >= view->rows.size() || !s.store) return nullptr;
  std::string key = view->rows[size_t(index)].address;
  key.push_back('\0');
  DBT k = KeyDbt(key), v;
  if (s.store->get(s.store, &k, &v, 0) != 0) return nullptr;
  GH_Record r = GH_DecodeValue(v);
  std::string t = r.oldForm ? OldFormTitle(view->rows[size_t(index)].address) : r.title;
  size_t n = std::min<size_t>(t.size(), 1022);
  std::memcpy(title, t.data(), n);
  title[n] = 0;
  row.address = view->rows[size_t(index)].address.c_str();
  row.lastVisit = r.lastVisit;
  row.firstVisit = r.firstVisit;
  row.visitCount = r.count;
  row.title = title;
  return &row;
}

int32_t GH_ViewFindRow(const GH_ViewList* view, const char* address) {
  if (!view || !address) return -1;
  for (size_t i = 0; i < view->rows.size(); i++)
    if (view->rows[i].address == address) return static_cast<int32_t>(i);
  return -1;
}

void GH_ViewDeleteRow(GH_ViewList* view, int32_t index, bool joinNewestGroup) {
  GH_State& s = GH_StateOf();
  if (!view || index < 0 || size_t(index) >= view->rows.size() || !s.store) return;
  std::string key = view->rows[size_t(index)].address;
  key.push_back('\0');
  DBT k = KeyDbt(key);
  if (view->undo) {
    DBT v;
    if (s.store->get(s.store, &k, &v, 0) != 0) return;
    SavedRecord saved{key, std::string(static_cast<const char*>(v.data), v.size)};
    if (joinNewestGroup) {
      if (!view->undo->undo.empty()) view->undo->undo.back().push_back(std::move(saved));
    } else {
      view->undo->undo.push_back(UndoGroup{std::move(saved)});
      view->undo->redo.clear();
    }
  }
  s.store->del(s.store, &k, 0);
  s.dirty = true;
  s.staleForCompletion = true;
  GH_NotifyViews(2, key.c_str());
}

GH_ViewUndoLog* GH_ViewEnableUndo(GH_ViewList* view) {
  if (!view) return nullptr;
  if (!view->undo) view->undo = new GH_ViewUndoLog;
  return view->undo;
}

GH_ViewUndoLog* GH_ViewGetUndoLog(GH_ViewList* view) { return view ? view->undo : nullptr; }

void GH_ViewUndo(GH_ViewList* view) {
  GH_State& s = GH_StateOf();
  if (!view || !view->undo || view->undo->undo.empty() || !s.store) return;
  UndoGroup group = std::move(view->undo->undo.back());
  view->undo->undo.pop_back();
  for (SavedRecord& r : group) {
    DBT k = KeyDbt(r.key);
    DBT v;
    v.data = r.value.data();
    v.size = r.value.size();
    if (s.store->put(s.store, &k, &v, 0) != 0) {
      GH_CloseAndRemove();
      break;
    }
    s.dirty = true;
    s.staleForCompletion = true;
    GH_NotifyViews(1, r.key.c_str());
  }
  view->undo->redo.push_back(std::move(group));
}

void GH_ViewRedo(GH_ViewList* view) {
  GH_State& s = GH_StateOf();
  if (!view || !view->undo || view->undo->redo.empty() || !s.store) return;
  UndoGroup group = std::move(view->undo->redo.back());
  view->undo->redo.pop_back();
  for (SavedRecord& r : group) {
    DBT k = KeyDbt(r.key);
    int rc = s.store->del(s.store, &k, 0);
    if (rc < 0) {
      GH_CloseAndRemove();
      break;
    }
    if (rc == 1) continue;  // not there
    s.dirty = true;
    s.staleForCompletion = true;
    GH_NotifyViews(2, r.key.c_str());
  }
  view->undo->undo.push_back(std::move(group));
}

bool GH_ViewCanUndo(const GH_ViewList* view) { return view && view->undo && !view->undo->undo.empty(); }
bool GH_ViewCanRedo(const GH_ViewList* view) { return view && view->undo && !view->undo->redo.empty(); }

void GH_ExportHTML(ViewContext* context, char* path, GH_ViewList* view) {
  if (!view || !path || !*path) {
    std::free(path);
    return;
  }
  FILE* f = XP_FileOpenByType(path, XPFile_MailTemp, "w");
  bool ok = f != nullptr;
  if (ok) {
    const char header[] = "<!DOCTYPE CORVANIS-history-file-1>\n\n";
    ok = std::fputs(header, f) >= 0;
  }
  for (int32_t i = 0; ok && i < GH_ViewCount(view); i++) {
    GH_RowRecord* row = GH_ViewRow(view, i);
    if (!row) continue;
    // Exported as a page opened under a file: origin: the title is text,
    // the address stays inside its quotes.
    char numbers[128];
    std::snprintf(numbers, sizeof numbers,
                  "\" FIRST_VISIT=\"%" PRId32 "\" LAST_VISIT=\"%" PRId32 "\" VISIT_COUNT=\"%" PRId32 "\">",
                  row->firstVisit, row->lastVisit, row->visitCount);
    std::string line = "<DT><A HREF=\"" + QuotedAddress(row->address) + numbers + EscapedText(row->title) + "</A>\n";
    ok = std::fputs(line.c_str(), f) >= 0;
  }
  if (f && XP_FileCloseSync(f) != 0) ok = false;
  if (!ok) {
    int error = errno;
    if (f) XP_FileUnlink(path, XPFile_MailTemp);
    std::string text = std::string("The history could not be saved to ") + path + ": " + std::strerror(error);
    FE_ShowAlert(context, text.c_str());
  }
  std::free(path);
}
