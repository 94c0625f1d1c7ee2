// The active security policy in words, for the about page's version line.
#pragma once

// The class of the loaded policy ("domestic" or "export"); the argument is 1 for the
// about page's form. Static text.
const char* SEC_PolicyName(int form);
// A new text listing the bulk ciphers the policy allows, each followed by
// ", "; the caller frees it.
char* SEC_PolicyCipherList();
