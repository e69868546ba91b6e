/*
 * Decides whether a menu action or toolbar control is enabled by asking its target. A method name
 * is built from a prefix and the action, looked up on the target and called; where no usable
 * answer comes back, the item counts as enabled. Menu results are just returned, while toolbar
 * results are also applied to the control.
 */
#include "MVAbstractValidator.h"

#include "MVControlExtensions.h"
#include "MVToolbarItem.h"

#include <QAbstractButton>
#include <QAction>
#include <QTabBar>

namespace {
// Buttons with this tag keep the enabled state their owner gave them.
constexpr qint64 kUnvalidatedButtonTag = 7007;
} // namespace

QByteArray MVAbstractValidator::validationSelector(const QString& prefix, const QByteArray& action)
{
    // Prefix "validate" with action "save" gives "validateSave"; an empty action leaves the bare
    // prefix.
    QByteArray name = prefix.toUtf8();
    if (!action.isEmpty())
        name += QByteArray(1, char(QChar::toUpper(uchar(action.at(0))))) + action.mid(1);
    return name;
}

bool MVAbstractValidator::validateAbstractItem(QObject* item, const QByteArray& action, QObject* target,
                                               const QString& validationSelectorPrefix)
{
    if (!target)
        return true;
    const QMetaMethod method = mvMethodAnswering(target, validationSelector(validationSelectorPrefix, action), item);
    // A method that does not return bool is treated as if there were none.
    if (!method.isValid() || method.returnMetaType() != QMetaType::fromType<bool>())
        return true;
    bool answer = true;
    if (!mvInvoke(target, method, item, &answer))
        return true;
    return answer;
}

bool MVMenuItemValidator::validateMenuItem(QAction* menuItem, QObject* target)
{
    return validateAbstractItem(menuItem, mvAction(menuItem), target, QStringLiteral("validate"));
}

bool MVToolbarItemValidator::validateToolbarItem(MVToolbarItem* item)
{
    if (!item)
        return true;
    QObject* target = nullptr;
    if (QAbstractButton* button = item->getButtonAndTarget(&target)) {
        // The false result leaves the button untouched, as setEnabled is not called.
        if (mvTag(button) == kUnvalidatedButtonTag)
            return false;
        const bool enabled =
            validateAbstractItem(button, mvAction(button), target, QStringLiteral("validateToolbarButton"));
        button->setEnabled(enabled);
        return enabled;
    }
    if (QTabBar* tabs = item->getSegmentedControlAndTarget(&target)) {
        const bool enabled =
            validateAbstractItem(tabs, mvAction(tabs), target, QStringLiteral("validateToolbarSegmentedControl"));
        tabs->setEnabled(enabled);
        return enabled;
    }
    return true;
}
