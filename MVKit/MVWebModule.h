#pragma once

#include <platform/ProgramModule.h>

#include <QString>

// The program's web pages (the detail pane's, the sign-in and promotion
// windows, the updater's release notes) come from its web module,
// lib/quorvane/quorvane-web.so, which links Qt WebEngine: loaded with the
// first page, so a start that shows none loads no web engine. Main thread.
namespace MVWebModule {

inline constexpr const char* kModuleName = "quorvane-web.so";

// The module's entry `symbol`; null with why when the module does not load,
// or when the application object was not made for it.
QFunctionPointer entry(const char* symbol, QString* why);

template <typename Function>
Function entry(const char* symbol, QString* why)
{
    return reinterpret_cast<Function>(entry(symbol, why));
}

} // namespace MVWebModule
