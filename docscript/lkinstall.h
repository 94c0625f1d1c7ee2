// Internal to document scripting: the installation request object an
// "autoinstall:" scope stands for. The text after "autoinstall:" is the
// archive's address, a carriage return, then at fixed places after it the
// silent flag (1), the force flag (3) and the archive's charset (from 5 on).
#pragma once

struct LkDecoder;
struct ScriptContext;
struct ScriptObject;

// A new SoftUpdate object (the window object its parent) for the request
// text; none when the class or object cannot be made or the text has no
// carriage return. Defines the class on the window each time.
ScriptObject* lk_NewInstallRequest(ScriptContext* cx, LkDecoder* decoder, const char* text);
