#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Parts of the program that bring large libraries (the web engine, the
// desktop calendar, sound) live in modules of their own, in lib/quorvane
// beside the program's bin folder, so those libraries load at first use and
// not at every start. A module takes our own classes from the program that
// loads it (programs export their symbols). Loaded once, kept for the
// process; any thread.
class ProgramModule
{
public:
    // The module's entry point `symbol`, or null (with why) when the module
    // is missing or does not load.
    static QFunctionPointer resolve(const char* module, const char* symbol, QString* why = nullptr);

    template <typename Function>
    static Function entry(const char* module, const char* symbol, QString* why = nullptr)
    {
        return reinterpret_cast<Function>(resolve(module, symbol, why));
    }

    // Whether the module was loaded in this process (tests).
    static bool isLoaded(const char* module);
};

} // namespace qv
