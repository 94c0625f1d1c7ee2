// Bases shared by the mail library's objects: zero-filled allocation (the
// store's MSG_ZapIt, whose new answers null when memory runs out), and
// the hook through which the preferences object reports changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/store/msgchange.h"  // MSG_ZapIt

class MSG_PrefsNotify : public MSG_ZapIt {
 public:
  virtual void PrefsChanged(int32_t /*code*/) {}
  virtual ~MSG_PrefsNotify() = default;
};
