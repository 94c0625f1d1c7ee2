// The style objects (see jssobjects.h): JSSTags objects for document.tags,
// document.ids and each class container, a JSSClasses object for
// document.classes, and a JSSTag object per rule (or contextual rule), whose
// properties are the rule's property list.
#include "docscript/jssobjects.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/jsapi.h"

namespace {

struct TagPrivate {
  JSS_Rule* rule;                  // a rule of a table
  JSS_ContextualRule* contextual;  // or a contextual rule
};

JSS_Property** PropertiesOf(TagPrivate* p) {
  if (!p) return nullptr;
  return p->contextual ? &p->contextual->properties : &p->rule->properties;
}

const char* const kStyleNames[] = {"absolute",
                                   "activeColor",
                                   "align",
                                   "backgroundColor",
                                   "backgroundImage",
                                   "backgroundRepeat",
                                   "borderBottomWidth",
                                   "borderColor",
                                   "borderLeftWidth",
                                   "borderRightWidth",
                                   "borderStyle",
                                   "borderTopWidth",
                                   "borderWidth",
                                   "clear",
                                   "clip",
                                   "color",
                                   "display",
                                   "fontFamily",
                                   "fontSize",
                                   "fontStyle",
                                   "fontWeight",
                                   "height",
                                   "includeSource",
                                   "layerBackgroundColor",
                                   "layerBackgroundImage",
                                   "left",
                                   "lineHeight",
                                   "linkBorder",
                                   "linkColor",
                                   "listStyleType",
                                   "marginBottom",
                                   "marginLeft",
                                   "marginRight",
                                   "marginTop",
                                   "overflow",
                                   "padding",
                                   "paddingBottom",
                                   "paddingLeft",
                                   "paddingRight",
                                   "paddingTop",
                                   "position",
                                   "relative",
                                   "textAlign",
                                   "textDecoration",
                                   "textIndent",
                                   "textTransform",
                                   "top",
                                   "verticalAlign",
                                   "visibility",
                                   "visitedColor",
                                   "whiteSpace",
                                   "width",
                                   "zIndex"};

const char* IdName(ScriptValue id) { return js_IsString(id) ? js_StringBytes(js_ValueToString(id)) : nullptr; }

bool TagGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool TagSet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool TagResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id);
void TagFinalize(ScriptContext* cx, ScriptObject* obj);
bool TagsResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id);
bool ClassesResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id);
void TablesFinalize(ScriptContext* cx, ScriptObject* obj);

const ScriptClass kTagClass = {
    "JSSTag",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    TagGet,
    TagSet,
    js_StubEnumerateHook,
    TagResolve,
    js_StubConvertHook,
    TagFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
const ScriptClass kTagsClass = {
    "JSSTags",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    TagsResolve,
    js_StubConvertHook,
    TablesFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
// A class container: its table belongs to the classes table, which may be
// finalized first.
const ScriptClass kContainerClass = {
    "JSSTags",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    TagsResolve,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
const ScriptClass kClassesClass = {
    "JSSClasses",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    ClassesResolve,
    js_StubConvertHook,
    TablesFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// margin(), padding() and borderWidth(): top, right, bottom, left from one
// to four arguments.
bool SetSides(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, const char* function,
              const char* const names[4]) {
  if (argc == 0) {
    js_ReportFailure(cx, "Function %s() requires at least one argument.", function);
    return false;
  }
  auto* p = static_cast<TagPrivate*>(js_PrivateIfInstance(cx, obj, &kTagClass, nullptr));
  JSS_Property** list = PropertiesOf(p);
  if (!list) return true;
  unsigned pick[4] = {0, argc >= 2 ? 1u : 0u, argc >= 3 ? 2u : 0u, argc == 4 ? 3u : argc >= 2 ? 1u : 0u};
  for (int side = 0; side < 4; ++side) {
    ScriptString* s = js_ValueAsString(cx, argv[pick[side]]);
    const char* text = s ? js_StringBytes(s) : nullptr;
    if (!text || !JSS_SetProperty(list, names[side], JSS_TEXT, 0, 0, text, false)) {
      js_ReportNoMemory(cx);
      return false;
    }
  }
  return true;
}

bool Margins(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  static const char* const kNames[4] = {"marginTop", "marginRight", "marginBottom", "marginLeft"};
  return SetSides(cx, obj, argc, argv, "margin", kNames);
}
bool Paddings(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  static const char* const kNames[4] = {"paddingTop", "paddingRight", "paddingBottom", "paddingLeft"};
  return SetSides(cx, obj, argc, argv, "padding", kNames);
}
bool BorderWidths(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  static const char* const kNames[4] = {"borderTopWidth", "borderRightWidth", "borderBottomWidth", "borderLeftWidth"};
  return SetSides(cx, obj, argc, argv, "borderWidth", kNames);
}

const ScriptFunctionSpec kTagFunctions[] = {{"margins", Margins, 1, 0, 0},
                                            {"paddings", Paddings, 1, 0, 0},
                                            {"borderWidths", BorderWidths, 1, 0, 0},
                                            {nullptr, nullptr, 0, 0, 0}};

ScriptObject* NewTagObject(ScriptContext* cx, ScriptObject* parent, JSS_Rule* rule, JSS_ContextualRule* contextual) {
  auto* p = static_cast<TagPrivate*>(calloc(1, sizeof(TagPrivate)));
  if (!p) return nullptr;
  p->rule = rule;
  p->contextual = contextual;
  ScriptObject* o = js_CreateObject(cx, &kTagClass, nullptr, parent);
  if (!o || !js_AttachPrivate(cx, o, p)) {
    free(p);
    return nullptr;
  }
  js_AddFunctionTable(cx, o, kTagFunctions);
  return o;
}

bool TagGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  const char* name = IdName(id);
  auto* p = static_cast<TagPrivate*>(js_PrivateOf(cx, obj));
  JSS_Property** list = PropertiesOf(p);
  if (!name || !list) return true;
  const JSS_Property* prop = JSS_FindProperty(*list, name);
  if (!prop) return true;
  switch (prop->kind) {
    case JSS_INT: return js_TaggedNumber(cx, prop->intValue, vp);
    case JSS_DOUBLE: return js_TaggedDouble(cx, prop->doubleValue, vp);
    case JSS_BOOL: *vp = js_BoolValue(prop->boolValue); return true;
    case JSS_TEXT: {
      ScriptString* s = js_NewCopiedString(cx, prop->text);
      if (!s) return false;
      *vp = js_StringValue(s);
      return true;
    }
    default: return true;
  }
}

bool TagSet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  const char* name = IdName(id);
  auto* p = static_cast<TagPrivate*>(js_PrivateOf(cx, obj));
  JSS_Property** list = PropertiesOf(p);
  if (!name || !list) return true;
  ScriptValue v = *vp;
  bool ok = true;
  if (js_IsInt(v)) ok = JSS_SetProperty(list, name, JSS_INT, js_ValueToInt(v), 0, nullptr, false);
  else if (js_IsDouble(v)) ok = JSS_SetProperty(list, name, JSS_DOUBLE, 0, js_ValueToDouble(v), nullptr, false);
  else if (js_IsString(v))
    ok = JSS_SetProperty(list, name, JSS_TEXT, 0, 0, js_StringBytesOrEmpty(js_ValueToString(v)), false);
  else if (js_IsBoolean(v)) ok = JSS_SetProperty(list, name, JSS_BOOL, 0, 0, nullptr, js_ValueToBool(v));
  // Objects, functions and void leave the rule as it was.
  if (!ok) js_ReportNoMemory(cx);
  return ok;
}

bool TagResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  const char* name = IdName(id);
  if (!name) return true;
  for (const char* known : kStyleNames)
    if (strcasecmp(known, name) == 0)
      return js_DefineByName(cx, obj, name, SCRIPT_VOID, nullptr, nullptr,
                             SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT, nullptr);
  return true;
}

void TagFinalize(ScriptContext* cx, ScriptObject* obj) { free(js_PrivateOf(cx, obj)); }

bool TagsResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  const char* name = IdName(id);
  auto* table = static_cast<JSS_Table*>(js_PrivateOf(cx, obj));
  if (!name || !table) return true;
  if (JSS_Rule* existing = JSS_LookupRule(table, name)) {
    // Another spelling of a stored name reaches the same object.
    if (strcmp(existing->name, name) != 0) return js_MakePropertyAlias(cx, obj, existing->name, name);
    return true;
  }
  JSS_Rule* rule = JSS_RuleFor(table, name);
  ScriptObject* tag = rule ? NewTagObject(cx, obj, rule, nullptr) : nullptr;
  if (!tag) {
    js_ReportNoMemory(cx);
    return false;
  }
  return js_DefineByName(cx, obj, name, js_ObjectValue(tag), nullptr, nullptr,
                         SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr);
}

bool ClassesResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  const char* name = IdName(id);
  auto* table = static_cast<JSS_Table*>(js_PrivateOf(cx, obj));
  if (!name || !table) return true;
  if (JSS_LookupClass(table, name)) return true;
  JSS_Table* container = JSS_ClassFor(table, name);
  ScriptObject* o = container ? js_CreateObject(cx, &kContainerClass, nullptr, obj) : nullptr;
  if (!o || !js_AttachPrivate(cx, o, container)) {
    js_ReportNoMemory(cx);
    return false;
  }
  return js_DefineByName(cx, obj, name, js_ObjectValue(o), nullptr, nullptr,
                         SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr);
}

// The tags, ids and classes tables (class containers go with the last).
void TablesFinalize(ScriptContext* cx, ScriptObject* obj) {
  JSS_FreeTable(static_cast<JSS_Table*>(js_PrivateOf(cx, obj)));
}

bool Contextual(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc == 0) {
    js_ReportFailure(cx, "Function contextual() requires at least one argument.");
    return false;
  }
  if (argc == 1) {
    *rval = argv[0];
    return true;
  }
  std::vector<JSS_Rule*> members;
  for (unsigned i = 0; i < argc; ++i) {
    TagPrivate* p = nullptr;
    if (js_IsObject(argv[i]) && !js_IsNull(argv[i]) && js_ObjClassRecord(js_ValueToObject(argv[i])) == &kTagClass)
      p = static_cast<TagPrivate*>(js_PrivateOf(cx, js_ValueToObject(argv[i])));
    if (!p || !p->rule) {
      js_ReportFailure(cx, "Invalid argument number '%u' in call to contextual().", i);
      return false;
    }
    members.push_back(p->rule);
  }
  JSS_ContextualRule* rule = JSS_ContextualFor(members.data(), static_cast<int32_t>(members.size()));
  ScriptObject* o = rule ? NewTagObject(cx, nullptr, nullptr, rule) : nullptr;
  if (!o) {
    js_ReportNoMemory(cx);
    return false;
  }
  (void)obj;
  *rval = js_ObjectValue(o);
  return true;
}

ScriptObject* DefineTables(ScriptContext* cx, ScriptObject* document, const char* name, const ScriptClass* cls,
                           JSS_Table* table) {
  ScriptObject* o = table ? js_CreateObject(cx, cls, nullptr, document) : nullptr;
  if (!o || !js_AttachPrivate(cx, o, table)) {
    JSS_FreeTable(table);
    return nullptr;
  }
  if (!js_DefineByName(cx, document, name, js_ObjectValue(o), nullptr, nullptr,
                       SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr))
    return nullptr;
  return o;
}

}  // namespace

bool lk_DefineStyleObjects(ScriptContext* cx, ScriptObject* document, JSS_StyleRules* rules) {
  JSS_StyleRules r{JSS_NewTable(JSS_TAGS, nullptr), JSS_NewTable(JSS_CLASSES, nullptr), JSS_NewTable(JSS_IDS, nullptr)};
  bool ok = DefineTables(cx, document, "tags", &kTagsClass, r.tags) &&
            DefineTables(cx, document, "ids", &kTagsClass, r.ids) &&
            DefineTables(cx, document, "classes", &kClassesClass, r.classes) &&
            js_PutFunction(cx, document, "contextual", Contextual, 1, 0);
  if (!ok) {
    js_ReportNoMemory(cx);
    return false;
  }
  if (rules) *rules = r;
  return true;
}
