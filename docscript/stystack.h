// The style stack: one level per element layout has entered, filled from
// the document's style rules (tags, classes, ids and contextual rules) as
// the element is pushed, each property with the priority of the rule that
// set it, so the most specific rule keeps its value. Layout reads levels by
// the script-side property names ("fontSize", "backgroundColor" ...) and
// stores its own undo markers on them.
//
// Layout pushes, pops and reads under "layout-lock"; the script objects that
// fill the rule tables change them under the same lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ViewContext;

// ---- Rules (the private records of document.tags, .classes and .ids) -------
struct JSS_Property {
  JSS_Property* next;  // newest first
  char* name;
  int32_t kind;  // JSS_INT, JSS_DOUBLE, JSS_TEXT, JSS_BOOL
  int32_t intValue;
  double doubleValue;
  char* text;
  bool boolValue;
};
enum : int32_t { JSS_INT = 1, JSS_DOUBLE = 2, JSS_TEXT = 4, JSS_BOOL = 6 };

struct JSS_Rule;
struct JSS_ContextualRule {
  JSS_Property* properties;
  int32_t priority;  // the sum of the members'
  int32_t memberCount;
  JSS_Rule** members;  // outermost first
  JSS_ContextualRule* next;
};

struct JSS_Rule {
  char* name;
  JSS_Property* properties;
  int32_t priority;                // tags 1, classes 256 ("all") or 257, ids 65536
  JSS_ContextualRule* contextual;  // rules whose last member is this one
};

struct JSS_Table;
enum : int32_t { JSS_TAGS = 1, JSS_IDS = 2, JSS_CLASSES = 3, JSS_CLASS_CONTAINER = 4 };

// A table of rules by name (ASCII case ignored); the classes table holds
// class containers, which are tables themselves.
JSS_Table* JSS_NewTable(int32_t kind, const char* className);
void JSS_FreeTable(JSS_Table* table);
int32_t JSS_TableKind(const JSS_Table* table);
JSS_Rule* JSS_LookupRule(const JSS_Table* table, const char* name);
JSS_Table* JSS_LookupClass(const JSS_Table* classes, const char* name);
// The rule of that name, made with the table's priority when absent; null
// without memory.
JSS_Rule* JSS_RuleFor(JSS_Table* table, const char* name);
JSS_Table* JSS_ClassFor(JSS_Table* classes, const char* name);
// Replaces or adds a property (texts copied); false without memory.
bool JSS_SetProperty(JSS_Property** list, const char* name, int32_t kind, int32_t i, double d, const char* text,
                     bool b);
const JSS_Property* JSS_FindProperty(const JSS_Property* list, const char* name);
void JSS_FreeProperties(JSS_Property* list);
// The contextual rule of these members (outermost first), made and put on
// the last member's list when it does not exist yet.
JSS_ContextualRule* JSS_ContextualFor(JSS_Rule** members, int32_t count);

// ---- Levels -------------------------------------------------------------------------
struct STY_Number {
  double value;
  std::string units;  // "px", "pt", "em", "%", or empty
};

class STY_Level {
 public:
  // A number parsed from text: blanks, sign, digits, fraction, blanks; the
  // value is strtod of the text and the units the rest.
  static STY_Number ParseNumber(const char* text);
  // Property names ignore ASCII case; a higher priority already held keeps
  // its value, an equal one is replaced.
  void SetText(const char* name, const char* text, int32_t priority);
  void SetNumber(const char* name, const STY_Number& number, int32_t priority);
  // A new string or null; a number reads as "%f" and its units.
  char* GetText(const char* name) const;
  // False when absent; a text is parsed.
  bool GetNumber(const char* name, STY_Number* out) const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct Entry {
    std::string name;
    int32_t kind;  // 0 text, 1 number
    std::string text;
    STY_Number number;
    int32_t priority;
  };
  int Find(const char* name) const;
  void Put(Entry entry);
  std::vector<Entry> entries_;
};

// ---- The stack ------------------------------------------------------------------------
struct STY_TagRecord {
  std::string tag, className, id;
  bool hasClass = false, hasId = false;
};

class STY_Stack {
 public:
  void SetContext(ViewContext* context) { context_ = context; }
  // Pushes a level for the element and applies the matching rules; false
  // when disabled or without a tag name.
  bool Push(const char* tag, const char* className, const char* id);
  void Pop() { RemoveAtDepth(0); }
  // 0 is the top; a depth outside the stack does nothing.
  void RemoveAtDepth(int32_t depth);
  // Removes the entry of that level wherever it is now; false when gone.
  // Levels keep their address while pushes and pops happen above them.
  bool RemoveLevel(const STY_Level* level);
  const STY_TagRecord* TagAtDepth(int32_t depth) const;
  STY_Level* LevelAtDepth(int32_t depth);
  int32_t Depth() const { return static_cast<int32_t>(entries_.size()); }
  void Clear();
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  // The rule tables the document's style objects keep (not owned).
  void AttachRules(JSS_Table* tags, JSS_Table* classes, JSS_Table* ids);
  bool HasRules() const { return tags_ || classes_ || ids_; }
  // Layout notes that a style sheet or STYLE attribute was met.
  void NoteStyleInformation() { hasStyleInfo_ = true; }
  bool HasStyleInformation() const { return hasStyleInfo_; }

 private:
  struct Entry {
    STY_TagRecord record;
    STY_Level level;
  };
  void ApplyRule(STY_Level& level, const JSS_Rule* rule);
  bool MemberAt(const JSS_Rule* member, size_t index) const;
  bool Matches(const JSS_ContextualRule* rule) const;

  ViewContext* context_ = nullptr;
  bool enabled_ = true;
  bool hasStyleInfo_ = false;
  std::vector<std::unique_ptr<Entry>> entries_;  // bottom first
  JSS_Table* tags_ = nullptr;
  JSS_Table* classes_ = nullptr;
  JSS_Table* ids_ = nullptr;
};

STY_Stack* STY_NewStack();
void STY_FreeStack(STY_Stack* stack);
