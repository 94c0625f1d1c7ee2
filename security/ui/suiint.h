// Internal header of the security user interface: the stand-ins of
// interim.cpp that start-up installs in the security services' table.
#pragma once

struct ViewContext;

bool sui_InterimTransitionAlert(ViewContext* context, int kind);
int sui_InterimAttachSocket(int socket, const char* host, ViewContext* context);
