#pragma once

#include "MVFormat.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Modal alert panels: a headline, a message made from a format and its
// arguments, up to three buttons. The functions are usable from every layer;
// the panels themselves are shown by the runner that the widget kit installs
// (MVCustomizableAlert::installAsAlertPanelRunner). Main thread only.

enum MVAlertStyle : int {
    MVWarningAlertStyle = 0,
    MVInformationalAlertStyle = 1,
    MVCriticalAlertStyle = 2,
};

// The modal response: the first, second and third button in order.
inline constexpr qint64 MVAlertFirstButtonReturn = 1000;
inline constexpr qint64 MVAlertSecondButtonReturn = 1001;
inline constexpr qint64 MVAlertThirdButtonReturn = 1002;

inline const QString kMVCustomizableAlertPreferencesKeyPrefix = QStringLiteral("MVCustomizableAlertPreferencesKey-");

// "MVCustomizableAlertPreferencesKey-" + key; raises for an empty key.
QString MVCustomizableAlertPreferencesKeyForKey(const QString& key);

// One panel as its runner sees it.
struct MVAlertPanelContent
{
    QString messageText;      // the headline, empty when absent
    QString informativeText;  // empty: none
    QStringList buttonTitles; // in order; none: the single default button
    MVAlertStyle alertStyle = MVWarningAlertStyle;
    QWidget* accessoryView = nullptr; // shown in the panel, still owned by the caller
    bool showsSuppressionButton = false;
    QString helpAnchor; // not empty: a help button opens it
};

// Runs one panel modally; answers the result code and, when asked, whether
// the suppression check box was ticked at the end.
using MVAlertPanelRunner = std::function<qint64(const MVAlertPanelContent& content, bool* suppressionChecked)>;

// Installs the runner that shows panels and answers the previous one. Tests
// install one that answers without showing anything. Without a runner a panel
// is logged and answered with its first button.
MVAlertPanelRunner MVSetAlertPanelRunner(MVAlertPanelRunner runner);

// Runs a panel through the installed runner (or through the given one).
qint64 MVRunAlertPanelContent(const MVAlertPanelContent& content, bool* suppressionChecked = nullptr,
                              const MVAlertPanelRunner& runner = {});

// A suppressible panel: when the user has ticked its check box before, answers
// 1000 without showing anything and reports it as suppressed; otherwise shows
// it with the check box and remembers a tick in the user defaults.
qint64 MVRunSuppressibleAlertPanel(MVAlertPanelContent content, const QString& preferencesKey,
                                   bool* wasSuppressed = nullptr, const MVAlertPanelRunner& runner = {});

// The present titles of default, alternate and other, in that order.
QStringList MVAlertButtonTitles(const QString& defaultButton, const QString& alternateButton,
                                const QString& otherButton);

namespace mv_alert_detail {

// The informative text: none for an empty format; a format without arguments
// is shown as it is (never read as a format).
template <typename... A> QString informativeText(const QString& format, const A&... args)
{
    if (format.isEmpty())
        return QString();
    if constexpr (sizeof...(A) == 0)
        return format;
    else
        return mvFormat(format, args...);
}

qint64 run(const QString& title, const QString& informativeText, const QStringList& buttonTitles, MVAlertStyle style,
           QWidget* accessoryView, const QString& helpAnchor);

} // namespace mv_alert_detail

// Absent button titles are empty strings (QString()).
template <typename... A>
qint64 MVRunAlertPanel(const QString& title, const QString& format, const QString& defaultButton,
                       const QString& alternateButton, const QString& otherButton, const A&... args)
{
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...),
                                MVAlertButtonTitles(defaultButton, alternateButton, otherButton), MVWarningAlertStyle,
                                nullptr, QString());
}

template <typename... A>
qint64 MVRunInformationalAlertPanel(const QString& title, const QString& format, const QString& defaultButton,
                                    const QString& alternateButton, const QString& otherButton, const A&... args)
{
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...),
                                MVAlertButtonTitles(defaultButton, alternateButton, otherButton),
                                MVInformationalAlertStyle, nullptr, QString());
}

template <typename... A>
qint64 MVRunCriticalAlertPanel(const QString& title, const QString& format, const QString& defaultButton,
                               const QString& alternateButton, const QString& otherButton, const A&... args)
{
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...),
                                MVAlertButtonTitles(defaultButton, alternateButton, otherButton), MVCriticalAlertStyle,
                                nullptr, QString());
}

template <typename... A>
qint64 MVRunAlertPanelWithStyleAndAccessoryView(const QString& title, const QString& format,
                                                const QString& defaultButton, const QString& alternateButton,
                                                const QString& otherButton, MVAlertStyle style, QWidget* view,
                                                const A&... args)
{
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...),
                                MVAlertButtonTitles(defaultButton, alternateButton, otherButton), style, view,
                                QString());
}

template <typename... A>
qint64 MVRunAlertPanelWithAccessoryView(const QString& title, const QString& format, const QString& defaultButton,
                                        const QString& alternateButton, const QString& otherButton, QWidget* view,
                                        const A&... args)
{
    return MVRunAlertPanelWithStyleAndAccessoryView(title, format, defaultButton, alternateButton, otherButton,
                                                    MVWarningAlertStyle, view, args...);
}

template <typename... A>
qint64 MVRunInformationalAlertPanelWithAccessoryView(const QString& title, const QString& format,
                                                     const QString& defaultButton, const QString& alternateButton,
                                                     const QString& otherButton, QWidget* view, const A&... args)
{
    return MVRunAlertPanelWithStyleAndAccessoryView(title, format, defaultButton, alternateButton, otherButton,
                                                    MVInformationalAlertStyle, view, args...);
}

template <typename... A>
qint64 MVRunCriticalAlertPanelWithAccessoryView(const QString& title, const QString& format,
                                                const QString& defaultButton, const QString& alternateButton,
                                                const QString& otherButton, QWidget* view, const A&... args)
{
    return MVRunAlertPanelWithStyleAndAccessoryView(title, format, defaultButton, alternateButton, otherButton,
                                                    MVCriticalAlertStyle, view, args...);
}

template <typename... A>
qint64 MVRunAlertPanelWithAccessoryViewAndHelpAnchor(const QString& title, const QString& format,
                                                     const QString& defaultButton, const QString& alternateButton,
                                                     const QString& otherButton, QWidget* view,
                                                     const QString& helpAnchor, const A&... args)
{
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...),
                                MVAlertButtonTitles(defaultButton, alternateButton, otherButton), MVWarningAlertStyle,
                                view, helpAnchor);
}

template <typename... A>
qint64 MVRunAlertPanelWithSuppressionPreferencesKey(const QString& title, const QString& format,
                                                    const QString& defaultButton, const QString& alternateButton,
                                                    const QString& otherButton, const QString& preferencesKey,
                                                    const A&... args)
{
    MVAlertPanelContent content;
    content.messageText = title;
    content.informativeText = mv_alert_detail::informativeText(format, args...);
    content.buttonTitles = MVAlertButtonTitles(defaultButton, alternateButton, otherButton);
    return MVRunSuppressibleAlertPanel(content, preferencesKey);
}

template <typename... A>
qint64 MVRunAlertPanelWithButtonsAndStyleAndAccessoryView(const QString& title, const QString& format,
                                                          const QStringList& buttonTitles, MVAlertStyle style,
                                                          QWidget* view, const A&... args)
{
    // The style and the view take effect.
    return mv_alert_detail::run(title, mv_alert_detail::informativeText(format, args...), buttonTitles, style, view,
                                QString());
}

template <typename... A>
qint64 MVRunAlertPanelWithButtons(const QString& title, const QString& format, const QStringList& buttonTitles,
                                  const A&... args)
{
    return MVRunAlertPanelWithButtonsAndStyleAndAccessoryView(title, format, buttonTitles, MVWarningAlertStyle,
                                                              nullptr, args...);
}
