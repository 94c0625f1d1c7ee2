// Whether scripts may use Java, in an object of its own: layout's tests
// answer it with a double and then never link this one.
#include "script/jsjavahost.h"

bool js_HostJavaEnabled() {
  const ScriptJavaHost* h = js_JavaHostTable();
  return h && h->javaEnabled && h->javaEnabled();
}
