#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Parts of the program that bring large libraries (the web engine, the
// desktop calendar, sound) live in modules of their own, in lib/quorvane
// beside the program's bin folder, so those libraries load at first use and
// not at every start. A module takes our own classes from the program that
// loads it (programs export their symbols). Each module has one header that
// declares its entries (extern "C"), included by the module and by its
// callers, which look the entries up with QV_MODULE_ENTRY. Loaded once, kept
// for the process; any thread.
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

// A module's entry, looked up by the name and typed by the declaration of
// `name` in the module's header. The module's definition includes the same
// header, so an entry whose type drifts from it does not compile.
#define QV_MODULE_ENTRY(module, name, why) ::qv::ProgramModule::entry<decltype(&::name)>(module, #name, why)
