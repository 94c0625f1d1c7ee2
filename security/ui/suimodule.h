// The security pages' dialogs of PKCS #11 modules: a module with its slots
// (login, logout, passwords, slot information and configuration), adding a
// module and removing one (the built-in module switches between its normal
// and FIPS forms instead). Main thread.
#pragma once

struct SecModule;
struct SecSlot;
struct ViewContext;

// 0 when the page opened, -1 when there is no such module.
int SUI_ShowModule(ViewContext* window, const char* moduleName);
int SUI_ShowSlotInfo(ViewContext* window, SecSlot* slot);
int SUI_ConfigureSlot(ViewContext* window, SecSlot* slot, SecModule* module);
// done(argument) runs once a module was added.
int SUI_NewModuleDialog(ViewContext* window, void (*done)(void*), void* argument);
// done(argument) runs when the caller is to delete the module (any module
// but the built-in ones) or the built-in module was switched; -1 with the
// alert -8128 for a module that is not there.
int SUI_DeleteModule(ViewContext* window, const char* moduleName, void (*done)(void*), void* argument);
