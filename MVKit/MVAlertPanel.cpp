/*
 * Builds alert panels and hands them to an exchangeable runner, which does the showing. The
 * header's templates reach MVRunAlertPanelContent through mv_alert_detail::run or, for a panel
 * that can be suppressed, through MVRunSuppressibleAlertPanel, which looks in the user defaults
 * first. The installed runner is shared state behind a mutex.
 */
#include "MVAlertPanel.h"

#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <QtGlobal>
#include <mutex>

namespace {

std::mutex g_runnerMutex;
MVAlertPanelRunner g_runner;

// Returns a copy, so the mutex is free again while the panel runs and a runner may itself call
// MVSetAlertPanelRunner without a deadlock.
MVAlertPanelRunner installedRunner()
{
    std::lock_guard lock(g_runnerMutex);
    return g_runner;
}

} // namespace

QString MVCustomizableAlertPreferencesKeyForKey(const QString& key)
{
    QV_ASSERT_PARAM(0 < key.length(), "0 < [inKey length]");
    return kMVCustomizableAlertPreferencesKeyPrefix + key;
}

MVAlertPanelRunner MVSetAlertPanelRunner(MVAlertPanelRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    // After the swap the parameter holds the previous runner, which goes back to the caller and is
    // not destroyed under the lock.
    std::swap(g_runner, runner);
    return runner;
}

// Empty titles close up: "OK", "" and "Help" give two buttons, so Help is the second one and
// answers 1001, not 1002.
QStringList MVAlertButtonTitles(const QString& defaultButton, const QString& alternateButton,
                                const QString& otherButton)
{
    QStringList titles;
    for (const QString* title : {&defaultButton, &alternateButton, &otherButton})
        if (!title->isEmpty())
            titles << *title;
    return titles;
}

qint64 MVRunAlertPanelContent(const MVAlertPanelContent& content, bool* suppressionChecked,
                              const MVAlertPanelRunner& runner)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(!content.accessoryView || !content.showsSuppressionButton,
                    "(nil == inView) || (nil == inPreferencesKey)");
    // Cleared first, because the path without a runner returns without writing it.
    if (suppressionChecked)
        *suppressionChecked = false;
    const MVAlertPanelRunner run = runner ? runner : installedRunner();
    if (!run) {
        // Nothing can show it (no widget kit in this program): the first
        // button, as a suppressed panel would answer.
        qWarning("alert panel not shown, no panel runner installed: %s", qPrintable(content.messageText));
        return MVAlertFirstButtonReturn;
    }
    return run(content, suppressionChecked);
}

qint64 MVRunSuppressibleAlertPanel(MVAlertPanelContent content, const QString& preferencesKey, bool* wasSuppressed,
                                   const MVAlertPanelRunner& runner)
{
    QV_ASSERT_PARAM(0 < preferencesKey.length(), "0 < [inPreferencesKey length]");
    const QString defaultsKey = MVCustomizableAlertPreferencesKeyForKey(preferencesKey);
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    if (defaults.boolForKey(defaultsKey)) {
        if (wasSuppressed)
            *wasSuppressed = true;
        return MVAlertFirstButtonReturn;
    }
    // Set whatever the caller passed; content that also has an accessory view then fails the
    // assertion in MVRunAlertPanelContent.
    content.showsSuppressionButton = true;
    bool checked = false;
    const qint64 result = MVRunAlertPanelContent(content, &checked, runner);
    // Only a tick is stored, whichever button ended the panel; an unticked box writes nothing.
    if (checked)
        defaults.setBool(true, defaultsKey);
    if (wasSuppressed)
        *wasSuppressed = false;
    return result;
}

qint64 mv_alert_detail::run(const QString& title, const QString& informativeText, const QStringList& buttonTitles,
                            MVAlertStyle style, QWidget* accessoryView, const QString& helpAnchor)
{
    MVAlertPanelContent content;
    content.messageText = title;
    content.informativeText = informativeText;
    content.buttonTitles = buttonTitles;
    content.alertStyle = style;
    content.accessoryView = accessoryView;
    content.helpAnchor = helpAnchor;
    return MVRunAlertPanelContent(content);
}
