// What every front-end service table shares: the report of a call that
// reached a slot nobody installed. The report names the slot (the public
// function the caller used) on the error output, once per slot until the
// reports are forgotten, so a call made on every load does not flood it.
#pragma once

void FE_SlotNotInstalled(const char* slot);
// The slots reported so far are forgotten (tests).
void FE_ForgetSlotReports();
