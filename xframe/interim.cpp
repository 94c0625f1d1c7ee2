// Interim frame layer: the radio and wizard pages have no address until
// their components are installed, so their commands load nothing.
#include "xframe/frameint.h"

const char* fe_RadioPageAddress() { return nullptr; }
const char* fe_WizardPageAddress() { return nullptr; }
