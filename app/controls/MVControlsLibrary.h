#pragma once

// The controls library: badge bar, inset picture view, clickable field,
// menu button, shadowed label.
namespace mvcontrols {
// The library's version, for the about panel's credits.
const char* version();
}
