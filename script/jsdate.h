// Internal to the script engine; the rest of the program includes jsapi.h.
// The Date class: time values (milliseconds since 1970 UTC, NaN for an
// invalid date), calendar arithmetic, local time through the engine's time
// support, the date-text parser and the fixed output texts.
#pragma once

#include "script/jsdtime.h"
#include "script/jsvalue.h"

extern const ScriptClass js_DateClass;

// Recomputes the local time-zone adjustment from the process's zone (the
// class set-up does this; so may an embedder after changing TZ).
void js_DateRecomputeZone();
double js_DateLocalTZA();

// Defines Date on the global object; returns the prototype or null.
ScriptObject* js_SetUpDateClass(ScriptContext* cx, ScriptObject* global);

// A Date whose value is the local fields given (month 0-11), 0 ms; the Date
// methods are also defined directly on it when the Function class exists.
ScriptObject* js_MakeDateObject(ScriptContext* cx, int year, int mon, int mday, int hour, int min, int sec);
int js_DateLocalYear(ScriptContext* cx, ScriptObject* obj);
int js_DateLocalMonth(ScriptContext* cx, ScriptObject* obj);
int js_DateLocalDay(ScriptContext* cx, ScriptObject* obj);
int js_DateLocalHours(ScriptContext* cx, ScriptObject* obj);
int js_DateLocalMinutes(ScriptContext* cx, ScriptObject* obj);
int js_DateSeconds(ScriptContext* cx, ScriptObject* obj);
void js_DateSetLocalYear(ScriptContext* cx, ScriptObject* obj, int year);
void js_DateSetLocalMonth(ScriptContext* cx, ScriptObject* obj, int month);
void js_DateSetLocalDay(ScriptContext* cx, ScriptObject* obj, int day);
void js_DateSetLocalHours(ScriptContext* cx, ScriptObject* obj, int hours);
void js_DateSetLocalMinutes(ScriptContext* cx, ScriptObject* obj, int minutes);
void js_DateSetLocalSeconds(ScriptContext* cx, ScriptObject* obj, int seconds);

// The value slot of a Date (null after a class-mismatch report; argv may be
// null to skip the report).
double* js_DateValueOf(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv);
// Stores a new collector double holding t in obj's value slot.
bool js_DateInitSlot(ScriptContext* cx, ScriptObject* obj, double t);

// Parses a date text; false on rejection.
bool js_ParseDateText(const ScriptChar* s, size_t length, double* result);
// Fills a broken-down record of the time value t.
void js_DateBreakDown(double t, ScriptTimeRecord* rec);

// Natives: constructor, statics and every prototype method.
bool js_Date(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_date_UTC(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_date_parse(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

// name, native, declared arguments; a null name ends it.
struct ScriptFunctionSpec;
extern const ScriptFunctionSpec js_DateMethods[];
// Looks a prototype method up by name (tests and embedders).
ScriptNative js_DateMethod(const char* name);
