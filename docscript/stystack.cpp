// Style rules, style levels and the style stack (see stystack.h). Rule
// tables hash names ignoring ASCII case; levels keep their entries in the
// order they were set; the stack keeps its levels bottom first.
#include "docscript/stystack.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_map>

namespace {

// Must agree with NoCaseEqual: names equal there have to hash alike, or a lookup searches the
// wrong bucket. Letters a to z are folded to upper case before they are mixed in.
struct NoCaseHash {
  size_t operator()(const std::string& s) const {
    uint32_t h = 0;
    for (unsigned char c : s) {
      unsigned char u = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
      // Rotates the hash left by four bits and mixes in the letter. "ab" and "AB" both give 65,
      // then (65 << 4) ^ 66 = 1106.
      h = (h >> 28) ^ (h << 4) ^ u;
    }
    return h;
  }
};
struct NoCaseEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
  }
};

// Frees the array of member pointers but not the rules it points to, which belong to their tables.
// The members are not read here, so it does not matter whether their tables are already gone.
void FreeContextual(JSS_ContextualRule* c) {
  while (c) {
    JSS_ContextualRule* next = c->next;
    JSS_FreeProperties(c->properties);
    free(c->members);
    free(c);
    c = next;
  }
}

// A contextual rule hangs on the list of its last member alone, so it is freed once, together with
// that rule.
void FreeRule(JSS_Rule* rule) {
  if (!rule) return;
  free(rule->name);
  JSS_FreeProperties(rule->properties);
  FreeContextual(rule->contextual);
  free(rule);
}

}  // namespace

// One type serves all four kinds. Both maps own what they point to, and containers in the classes
// map are freed recursively by JSS_FreeTable.
struct JSS_Table {
  int32_t kind;
  std::string className;
  std::unordered_map<std::string, JSS_Rule*, NoCaseHash, NoCaseEqual> rules;
  std::unordered_map<std::string, JSS_Table*, NoCaseHash, NoCaseEqual> classes;
};

JSS_Table* JSS_NewTable(int32_t kind, const char* className) {
  auto* t = new (std::nothrow) JSS_Table{};
  if (!t) return nullptr;
  t->kind = kind;
  if (className) t->className = className;
  return t;
}

void JSS_FreeTable(JSS_Table* table) {
  if (!table) return;
  for (auto& [name, rule] : table->rules) FreeRule(rule);
  for (auto& [name, container] : table->classes) JSS_FreeTable(container);
  delete table;
}

int32_t JSS_TableKind(const JSS_Table* table) { return table ? table->kind : 0; }

JSS_Rule* JSS_LookupRule(const JSS_Table* table, const char* name) {
  // A null table reads as an empty one. MemberAt relies on this, because it passes the attached
  // tables on without checking them.
  if (!table || !name) return nullptr;
  auto it = table->rules.find(name);
  return it == table->rules.end() ? nullptr : it->second;
}

JSS_Table* JSS_LookupClass(const JSS_Table* classes, const char* name) {
  if (!classes || !name) return nullptr;
  auto it = classes->classes.find(name);
  return it == classes->classes.end() ? nullptr : it->second;
}

// Keeps one rule per name in a table, so a rule's address identifies it. JSS_ContextualFor and
// MemberAt compare those addresses instead of names.
JSS_Rule* JSS_RuleFor(JSS_Table* table, const char* name) {
  if (!table || !name) return nullptr;
  if (JSS_Rule* r = JSS_LookupRule(table, name)) return r;
  // Zeroed memory gives the new rule empty property and contextual lists, which FreeRule can walk
  // at once if the insertion below fails.
  auto* rule = static_cast<JSS_Rule*>(calloc(1, sizeof(JSS_Rule)));
  if (!rule || !(rule->name = strdup(name))) {
    free(rule);
    return nullptr;
  }
  // For a class container the container's own name decides, not the rule's: in container "note"
  // the rules "all" and "P" both get 257.
  switch (table->kind) {
    case JSS_IDS: rule->priority = 65536; break;
    case JSS_CLASS_CONTAINER: rule->priority = table->className == "all" ? 256 : 257; break;
    default: rule->priority = 1; break;
  }
  try {
    table->rules.emplace(name, rule);
  } catch (...) {
    // The table did not take the rule, so it is still ours to free.
    FreeRule(rule);
    return nullptr;
  }
  return rule;
}

JSS_Table* JSS_ClassFor(JSS_Table* classes, const char* name) {
  if (!classes || !name) return nullptr;
  if (JSS_Table* t = JSS_LookupClass(classes, name)) return t;
  JSS_Table* t = JSS_NewTable(JSS_CLASS_CONTAINER, name);
  if (!t) return nullptr;
  try {
    classes->classes.emplace(name, t);
  } catch (...) {
    JSS_FreeTable(t);
    return nullptr;
  }
  return t;
}

const JSS_Property* JSS_FindProperty(const JSS_Property* list, const char* name) {
  for (; list; list = list->next)
    if (strcasecmp(list->name, name) == 0) return list;
  return nullptr;
}

bool JSS_SetProperty(JSS_Property** list, const char* name, int32_t kind, int32_t i, double d, const char* text,
                     bool b) {
  if (!list || !name) return false;
  char* copy = nullptr;
  // The text is copied before the list is touched, so running out of memory leaves the old value
  // in place, and text may even point into the property being replaced.
  if (kind == JSS_TEXT && !(copy = strdup(text ? text : ""))) return false;
  for (JSS_Property* p = *list; p; p = p->next)
    if (strcasecmp(p->name, name) == 0) {
      // The node keeps its name and link and gets a new value. The old text must go first, since
      // the assignment overwrites the pointer to it.
      free(p->text);
      *p = JSS_Property{p->next, p->name, kind, i, d, copy, b};
      return true;
    }
  auto* p = static_cast<JSS_Property*>(calloc(1, sizeof(JSS_Property)));
  char* nameCopy = p ? strdup(name) : nullptr;
  if (!nameCopy) {
    free(p);
    free(copy);
    return false;
  }
  *p = JSS_Property{*list, nameCopy, kind, i, d, copy, b};
  *list = p;
  return true;
}

void JSS_FreeProperties(JSS_Property* list) {
  while (list) {
    JSS_Property* next = list->next;
    free(list->name);
    free(list->text);
    free(list);
    list = next;
  }
}

// Rules are the same when they have the same member pointers in the same order. UL LI and OL LI
// are two entries, both on LI's list, where ApplyRule finds them when an LI is pushed.
JSS_ContextualRule* JSS_ContextualFor(JSS_Rule** members, int32_t count) {
  if (!members || count < 1 || !members[count - 1]) return nullptr;
  JSS_Rule* last = members[count - 1];
  for (JSS_ContextualRule* c = last->contextual; c; c = c->next)
    if (c->memberCount == count && memcmp(c->members, members, sizeof(JSS_Rule*) * static_cast<size_t>(count)) == 0)
      return c;
  auto* c = static_cast<JSS_ContextualRule*>(calloc(1, sizeof(JSS_ContextualRule)));
  auto** copy = static_cast<JSS_Rule**>(malloc(sizeof(JSS_Rule*) * static_cast<size_t>(count)));
  if (!c || !copy) {
    free(c);
    free(copy);
    return nullptr;
  }
  // The caller's array is copied and may be temporary, but the rules it names must live as long as
  // this one is matched.
  memcpy(copy, members, sizeof(JSS_Rule*) * static_cast<size_t>(count));
  c->members = copy;
  c->memberCount = count;
  // The sum makes longer selectors stronger: two tag rules give 1 + 1 = 2 and beat a plain tag
  // rule, while a tag and an id give 65537.
  for (int32_t i = 0; i < count; ++i) c->priority += members[i]->priority;
  c->next = last->contextual;
  last->contextual = c;
  return c;
}

// ---- Levels ----

STY_Number STY_Level::ParseNumber(const char* text) {
  STY_Number n{0, ""};
  if (!text) return n;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // strtod starts again from the beginning of the text, while p has moved past the number. "12 pt"
  // gives 12 and "pt"; "auto" gives 0 with "auto" as its units.
  n.value = strtod(text, nullptr);
  n.units = p;
  return n;
}

int STY_Level::Find(const char* name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (strcasecmp(entries_[i].name.c_str(), name) == 0) return static_cast<int>(i);
  return -1;
}

// Decides which rule wins. A value of priority 65536 survives a later one of priority 1, while at
// equal priority the later one replaces it and moves to the end of the list.
void STY_Level::Put(Entry entry) {
  int at = Find(entry.name.c_str());
  if (at >= 0) {
    if (entries_[static_cast<size_t>(at)].priority > entry.priority) return;
    entries_.erase(entries_.begin() + at);
  }
  try {
    entries_.push_back(std::move(entry));
  } catch (...) {
  }
}

void STY_Level::SetText(const char* name, const char* text, int32_t priority) {
  if (!name || !text) return;
  Put(Entry{name, 0, text, {}, priority});
}

void STY_Level::SetNumber(const char* name, const STY_Number& number, int32_t priority) {
  if (!name) return;
  Put(Entry{name, 1, {}, number, priority});
}

// The caller frees the result. A number 12 with units "pt" reads as "12.000000pt", not as it was
// written.
char* STY_Level::GetText(const char* name) const {
  int at = name ? Find(name) : -1;
  if (at < 0) return nullptr;
  const Entry& e = entries_[static_cast<size_t>(at)];
  if (e.kind == 0) return strdup(e.text.c_str());
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%f", e.number.value);
  std::string s = std::string(buffer) + e.number.units;
  return strdup(s.c_str());
}

// When the property is absent, out is left untouched.
bool STY_Level::GetNumber(const char* name, STY_Number* out) const {
  int at = name ? Find(name) : -1;
  if (at < 0) return false;
  const Entry& e = entries_[static_cast<size_t>(at)];
  *out = e.kind == 0 ? ParseNumber(e.text.c_str()) : e.number;
  return true;
}

// ---- The stack ----

STY_Stack* STY_NewStack() { return new (std::nothrow) STY_Stack(); }
void STY_FreeStack(STY_Stack* stack) { delete stack; }

// The tables must outlive their use here. Levels already on the stack are not recalculated, since
// rules are applied in Push.
void STY_Stack::AttachRules(JSS_Table* tags, JSS_Table* classes, JSS_Table* ids) {
  tags_ = tags;
  classes_ = classes;
  ids_ = ids;
}

void STY_Stack::Clear() { entries_.clear(); }

const STY_TagRecord* STY_Stack::TagAtDepth(int32_t depth) const {
  if (depth < 0 || depth >= Depth()) return nullptr;
  // Depth counts from the top but the vector starts at the bottom: with five entries, depth 0 is
  // index 4 and depth 3 is index 1.
  return &entries_[entries_.size() - 1 - static_cast<size_t>(depth)]->record;
}

STY_Level* STY_Stack::LevelAtDepth(int32_t depth) {
  if (depth < 0 || depth >= Depth()) return nullptr;
  // Entries are allocated singly, so growth of the vector moves the pointers to them and not the
  // level returned here. The address ends with its entry.
  return &entries_[entries_.size() - 1 - static_cast<size_t>(depth)]->level;
}

void STY_Stack::RemoveAtDepth(int32_t depth) {
  if (depth < 0 || depth >= Depth()) return;
  entries_.erase(entries_.end() - 1 - depth);
}

bool STY_Stack::RemoveLevel(const STY_Level* level) {
  // The level that goes is almost always at or near the top.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (&(*it)->level == level) {
      // base() of a reverse iterator points one past its element, so the iterator is advanced
      // first to get the forward position of the same entry.
      entries_.erase(std::next(it).base());
      return true;
    }
  return false;
}

namespace {

// Integers and doubles become numbers without units, booleans the texts "true" and "false". A
// property of another kind is dropped.
void SetFromProperty(STY_Level& level, const JSS_Property* p, int32_t priority) {
  switch (p->kind) {
    case JSS_INT: level.SetNumber(p->name, STY_Number{static_cast<double>(p->intValue), ""}, priority); break;
    case JSS_DOUBLE: level.SetNumber(p->name, STY_Number{p->doubleValue, ""}, priority); break;
    case JSS_TEXT: level.SetText(p->name, p->text, priority); break;
    case JSS_BOOL: level.SetText(p->name, p->boolValue ? "true" : "false", priority); break;
    default: break;
  }
}

// Properties are kept newest first; they are applied in the order they
// were set, so that of two names for one property the later wins.
void ApplyProperties(STY_Level& level, const JSS_Property* list, int32_t priority) {
  std::vector<const JSS_Property*> order;
  for (; list; list = list->next) order.push_back(list);
  for (auto it = order.rbegin(); it != order.rend(); ++it) SetFromProperty(level, *it, priority);
}

}  // namespace

// An entry can stand for a member through its id, its class (rule "all" or the one for its tag) or
// its tag.
bool STY_Stack::MemberAt(const JSS_Rule* member, size_t index) const {
  const STY_TagRecord& r = entries_[index]->record;
  if (r.hasId && JSS_LookupRule(ids_, r.id.c_str()) == member) return true;
  if (r.hasClass)
    if (JSS_Table* c = JSS_LookupClass(classes_, r.className.c_str()))
      if (JSS_LookupRule(c, "all") == member || JSS_LookupRule(c, r.tag.c_str()) == member) return true;
  return JSS_LookupRule(tags_, r.tag.c_str()) == member;
}

// Takes the nearest fitting entry for each member, without going back. That is enough because only
// the order counts, and the nearest choice leaves the most ancestors for the rest. With BODY, UL,
// P, LI on the stack, UL LI takes LI at index 3, passes over P and finds UL at 1.
bool STY_Stack::Matches(const JSS_ContextualRule* rule) const {
  // The last member is the element itself, each earlier one an ancestor
  // further out.
  int64_t p = static_cast<int64_t>(entries_.size()) - 1;
  for (int32_t j = rule->memberCount - 1; j >= 0; --j) {
    int64_t q = p;
    while (q >= 0 && !MemberAt(rule->members[j], static_cast<size_t>(q))) --q;
    if (q < 0) return false;
    // Continuing below the entry just used keeps one element from serving two members: UL UL needs
    // two nested lists.
    p = q - 1;
  }
  return true;
}

void STY_Stack::ApplyRule(STY_Level& level, const JSS_Rule* rule) {
  if (!rule) return;
  ApplyProperties(level, rule->properties, rule->priority);
  for (const JSS_ContextualRule* c = rule->contextual; c; c = c->next)
    if (Matches(c)) ApplyProperties(level, c->properties, c->priority);
}

// After a false return no level was added, so a matching Pop would remove the level of an outer
// element.
bool STY_Stack::Push(const char* tag, const char* className, const char* id) {
  if (!enabled_ || !tag) return false;
  try {
    auto e = std::make_unique<Entry>();
    e->record.tag = tag;
    // The flags keep an empty class or id apart from an absent one.
    if (className) e->record.className = className, e->record.hasClass = true;
    if (id) e->record.id = id, e->record.hasId = true;
    // The entry has to be on the stack before any rule is applied, because Matches starts its
    // search at the top.
    entries_.push_back(std::move(e));
  } catch (...) {
    return false;
  }
  Entry& top = *entries_.back();
  const STY_TagRecord& r = top.record;
  if (r.hasId && ids_) ApplyRule(top.level, JSS_LookupRule(ids_, r.id.c_str()));
  if (r.hasClass && classes_)
    if (JSS_Table* c = JSS_LookupClass(classes_, r.className.c_str())) {
      // Both rules of a container have the same priority, and Put lets an equal one replace the
      // earlier. The tag's rule therefore has to follow "all" to win over it.
      ApplyRule(top.level, JSS_LookupRule(c, "all"));
      ApplyRule(top.level, JSS_LookupRule(c, r.tag.c_str()));
    }
  if (tags_) ApplyRule(top.level, JSS_LookupRule(tags_, r.tag.c_str()));
  return true;
}
