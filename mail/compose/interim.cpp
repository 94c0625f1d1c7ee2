// Interim message building for the news cancel: the real send job gathers the
// attachments, writes the message file and delivers it. Until it exists no
// message file can be built, so the builder reports failure (-1) and no file.
#include "mail/compose/msgbuild.h"

__attribute__((weak)) void MSG_BuildMessageFile(MSG_Master*, ViewContext* context, MSG_CompositionFields*, const char*,
                                                const char*, int32_t, MSG_BuildDoneFn done, void* closure) {
  if (done) done(context, closure, -1, nullptr, nullptr);
}
