#pragma once

// Joins the detail library's entries to the program: the preferences from
// the menu and from a purchase that needs a sign-in, and the open purchase
// panels that pushes look for. Once, before the launch.
void RZInstallDetailEntries();
