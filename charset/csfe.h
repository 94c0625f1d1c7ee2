// Internal to the charset subsystem: its calls into the front end, declared
// in the front end's headers. Test binaries of the layers below the front end
// link the least front end (tests/support/fe_least.cpp) or their own doubles.
#pragma once

#include "charset/csid.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"

namespace cs {

inline int DocCharsetOf(ViewContext* context) { return FE_DocCharsetOf(context); }
inline int LocaleCharsetID(int kind) { return FE_LocaleCharsetID(kind); }
inline void ChangeDocumentEncoding(ViewContext* context, int charset) { FE_ChangeDocumentEncoding(context, charset); }
inline const char* MessageText(XPMessageId id) { return FE_MessageText(id); }

}  // namespace cs
