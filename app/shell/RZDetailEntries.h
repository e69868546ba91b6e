#pragma once

// Joins the detail library's entries to the program: the preferences from
// the menu and from a purchase that needs a sign-in, the open purchase panels
// that pushes look for, and the push sounds. Once, before the launch.
void RZInstallDetailEntries();
