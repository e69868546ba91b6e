/*
 * Returns the version as a string literal, valid for the whole run.
 */
#include "MVControlsLibrary.h"

namespace mvcontrols {
const char* version()
{
    return "1.0";
}
}
