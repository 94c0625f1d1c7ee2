// The SecurityConfig object of configuration scripts: certificate look-ups
// by nickname, e-mail address and subject name, adding and deleting
// certificates, and the configuration's initSecurityConfig hook run once
// the security services have started. Defined in the preference library's
// configuration context; main thread only.
#pragma once

// Defines SecurityConfig, its certDB and index objects and the Certificate
// class in the configuration context: 1, or 0 when something could not be
// made (the program goes on without them). Before the user's preference
// files are read.
int SUI_DefineSecurityConfig();
// Calls SecurityConfig.initSecurityConfig unless the configuration made it
// something other than a function: 1 when it was called, else 0.
int SUI_RunInitSecurityConfig();
// The program's call once the security services have started.
void SUI_PostStartup();
