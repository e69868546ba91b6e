#pragma once

#include <platform/ProgramModule.h>

#include <QString>
#include <functional>
#include <memory>

class MVReleaseNotesView;
class QUrl;
class QWidget;
class RZCAuthorizeWebViewControllerDelegate;
class RZItemDetailSecondaryView;
class RZItemDetailServices;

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

// An entry of the web module, typed by its declaration below (which the
// module's definitions include too).
#define MV_WEB_MODULE_ENTRY(name, why) MVWebModule::entry<decltype(&::name)>(#name, why)

// The module's entries (app/web), looked up by RZWebModule (app/detail) and
// MVReleaseNotesView (updater).
extern "C" {
// The detail pane's page view.
Q_DECL_EXPORT RZItemDetailSecondaryView*
quorvaneMakeDetailWebView(const std::shared_ptr<RZItemDetailServices>* services);
// A whole sign-in in its window.
Q_DECL_EXPORT void quorvaneShowAuthorization(const QString* accountID,
                                             const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>* delegate);
// The maker's promotion window over window.
Q_DECL_EXPORT void quorvaneRunCrossPromoteSheet(QWidget* window);
// The updater's release notes view; *opener opens a clicked web link.
Q_DECL_EXPORT MVReleaseNotesView* quorvaneMakeReleaseNotesView(const std::function<void(const QUrl&)>* opener,
                                                               QWidget* parent);
}
