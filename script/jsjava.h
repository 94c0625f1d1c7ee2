// The script-to-Java bridge: Java packages, classes, objects and arrays as
// script objects, calls of Java methods with converted values, and Java
// exceptions as script errors. The bridge reaches Java only through the
// native interface of the environment the host table gives it; every call
// a script makes into Java runs through a marker class defined in the
// class loader of the script's origin, so Java grants the origin's rights.
#pragma once

#include "compat/jri/jri.h"
#include "script/jsapi.h"

// The calling thread's Java environment for scripts, starting the bridge
// on first success; null (reported) when the host has none.
JRIEnv* js_JavaEnvFor(ScriptContext* cx);
// Defines "Packages", "java", "sun", "corvanis", "getClass" and the
// classes "Java" and "JavaArray" on a window's global object.
bool js_DefineJavaGlobals(ScriptContext* cx, ScriptObject* global);
// The one reflection of a Java object (a handle of env's current scope),
// or null (null object, no environment, failure).
ScriptObject* js_ReflectJavaObject(ScriptContext* cx, JRIRef object);
ScriptObject* js_ReflectJavaClass(ScriptContext* cx, JRIClass clazz);
// The Java object a reflection holds (a handle of env's current scope), or
// null for anything else.
JRIRef js_ReflectedJavaObject(ScriptContext* cx, ScriptObject* obj);
// Forgets every reflection and wrapper (document scripting's shutdown),
// before the runtimes they were made in close.
void js_StopBridge();
// The script context whose marker frame is the newest loader-bearing frame
// on env's Java stack (null when another class decides), and that frame's
// class loader (a handle, or null).
void js_ContextOnJavaStack(JRIEnv* env, ScriptContext** cx, JRIRef* loader);
// True while the calling thread runs Java on behalf of a script.
bool js_InJavaThread(ScriptContext* cx);

// Script errors while Java runs scripts: the reporter the Java glue
// installs, and the throw of the oldest saved error as a JSException.
void js_SaveErrorForJava(ScriptContext* cx, const char* message, ScriptErrorReport* report);
void js_ThrowSavedError(ScriptContext* cx, JRIEnv* env);
// Turns env's pending Java exception into a script error; true when none
// was pending.
bool js_ReportJavaException(ScriptContext* cx, JRIEnv* env);

// A script object's JSObject wrapper (one per object) and back.
JRIRef js_ScriptObjectWrapper(ScriptContext* cx, ScriptObject* obj);
void js_ForgetScriptObjectWrapper(ScriptContext* cx, ScriptObject* obj);

// ---- What Java's JSObject natives ask (on a runtime thread, under the script lock) ----
// The script object behind a wrapper's id, or null.
ScriptObject* js_WrappedScriptObject(int32_t id);
// Drops a wrapper Java's collector freed; its root goes with the next
// wrapper made.
void js_ForgetWrapperId(int32_t id);
// A Java object as a script value: strings, booleans and numbers by value,
// a JSObject as its script object, anything else reflected. False with the
// error reported.
bool js_JavaToScriptValue(ScriptContext* cx, JRIEnv* env, JRIRef object, ScriptValue* vp);
// A script value as a Java object (undefined and null are null): strings,
// numbers (Double) and booleans boxed, reflections their object, other
// objects their JSObject. False when it cannot be had.
bool js_ScriptToJavaValue(ScriptContext* cx, JRIEnv* env, ScriptValue v, JRIRef* out);
// The principals and file name (its origin) of the newest script on cx;
// null for both when no script runs.
ScriptPrincipals* js_NewestScriptPrincipals(ScriptContext* cx, const char** filename);

// ---- What the privilege manager's walk asks (on the Java thread, while the
// script waits in its call) ----
// The script context and newest frame of the call that entered Java through
// this marker class, skipping `newer` newer entries of the same class
// (nested calls); false when the class is no marker.
bool js_MarkerEntry(JRIEnv* env, JRIClass c, int32_t newer, ScriptContext** cx, ScriptStackFrame** fp);
// A script frame's privilege table (a handle of env's scope), or null when
// it has none or its principals hold no privileges.
JRIRef js_FramePrivilegeTable(JRIEnv* env, ScriptContext* cx, ScriptStackFrame* fp);
// Stores the table on the frame (the frame keeps a reference until it
// ends); false when the frame's principals hold no privileges.
bool js_SetFramePrivilegeTable(JRIEnv* env, ScriptContext* cx, ScriptStackFrame* fp, JRIRef table);
