#pragma once

// Sets up libxml2's process-wide state (its locks and tables) once. libxml2
// does not guard its own first set-up, so two threads that start parsing at
// the same moment could both make it; every parse in the program calls this
// first.
void MVInitXMLParser();
