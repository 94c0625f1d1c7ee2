// Certificate look-ups in a directory, run by the security code as a load of
// an internal-certldap: address so that the window shows it as busy.
#pragma once

struct URLRecord;
struct ViewContext;

// The request's state, or null when it cannot start.
void* SEC_StartCertDirectoryRequest(URLRecord* record, ViewContext* context);
// 0 not finished, 1 finished, anything else a failure status.
int SEC_PollCertDirectoryRequest(void* request);
int SEC_AbortCertDirectoryRequest(void* request);
