// Outside programs the mail windows run and wait for (the delivery hook,
// movemail): started without a shell, the arguments passed as they are.
#pragma once

struct ViewContext;

// Runs argv[0] (looked up on PATH) with argv, null-terminated, and waits for
// it. True when it exited with status 0; otherwise an alert through the
// context says why (what names the program's purpose in the fork failure).
bool fe_RunChildProgram(ViewContext* context, const char* const* argv, const char* what);
