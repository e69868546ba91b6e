/*
 * Builds the settings window on first use and keeps its controls in step with the stored
 * preferences. A tool bar of tagged buttons picks one of five panes, which are all made up front
 * and swapped as the window's central widget. Plain settings are tied to their widgets by
 * RZDefaultsBinding, while the site, country and calendar popups are filled by an update method
 * and written back by an action method. Once the controls are filled, a watch on the user defaults
 * compares snapshots of chosen keys and announces changes through a timer. window() has to run
 * before code that touches the tool bar or the panes, since it creates both.
 */
#include "RZPreferencesWindowController.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

#include "RZDefaultsBinding.h"
#include "RZExcludedUsersPanelController.h"
#include "RZCSoundPlayer.h"
#include "RZWindowCloseKeys.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVToolbar.h>
#include <MVKit/widgets/MVToolbarItem.h>
#include <MVKit/widgets/MVWindowExtensions.h>
#include <app/resources/RZResources.h>
#include <core/items/RZCCalendarEventsController.h>
#include <core/items/RZCCalendarManager.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCCountryCodeManager.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/Clock.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <utility>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QActionGroup>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QTableWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSet>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row describes one tool bar button and the pane it opens. The strings are untranslated; label
// and toolTip pass through MVLocalizedString when the tool bar is built.
struct PaneInfo
{
    const char* identifier;
    // The tag is what the button carries, what viewForTag switches on and what is stored as the
    // last selected pane. Renumbering a row would make an already stored choice open another pane.
    qint64 tag;
    const char* label;
    const char* toolTip;
    const char* image;
};

// Row order is the order of the buttons and also an index: kPanes[General] and kPanes[Accounts]
// are read by pane tag, so a row has to sit at the position equal to its tag.
const PaneInfo kPanes[] = {
    {"PreferencesToolbarItemIdentifierGeneral", 0, "General", "Set General Preferences", "PrefsGeneral"},
    {"PreferencesToolbarItemIdentifierAccounts", 1, "Accounts", "Manage eBay Accounts and Security Token",
     "PrefsToken"},
    {"PreferencesToolbarItemIdentifierNotifications", 2, "Notifications", "Manage Notifications",
     "PrefsNotifications"},
    {"PreferencesToolbarItemIdentifierCalendarEvents", 3, "Events", "Calendar Events", "PrefsiCalEvents"},
    {"PreferencesToolbarItemIdentifierAdvanced", 4, "Advanced", "Manage advanced preferences", "PrefsAdvanced"},
};

// Used as the settings key, as the object name of the delay field and as the suffix by which
// defaultsDidChange tells this key from the others.
const QString kMarkAsReadKey = QStringLiteral("automaticallyMarkItemsAsReadTimeInterval");

RZCPreferencesManagerPtr preferences()
{
    return RZCPreferencesManager::sharedInstance();
}

// Makes an empty popup owned by the parent; the entries come from one of the update methods once
// the panes exist.
QComboBox* popup(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The settings key doubles as the object name. The binding carries the value, so a caller connects
// a signal only when a click needs a further effect.
QCheckBox* checkBox(QWidget* parent, const QString& title, const QString& key)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(key);
    RZDefaultsBinding::bindCheckBox(box, key);
    return box;
}

// The pane comes back without a parent; windowDidLoad hands it to the window.
QWidget* pane(const char* name)
{
    auto* view = new QWidget;
    view->setObjectName(QString::fromLatin1(name));
    view->setMinimumWidth(520);
    return view;
}

// One item per entry {"title": text, tagKey: number}; then the stored
// choice is shown again.
void fillTaggedPopup(QComboBox* box, const QVariantList& entries, const QString& tagKey)
{
    if (!box)
        return;
    {
        // Filling must stay silent: clear() and the first addItem move the current index, and a
        // signal from that could be taken for a choice by the user.
        const QSignalBlocker block(box);
        box->clear();
        for (const QVariant& entry : entries) {
            const QVariantMap e = entry.toMap();
            // An entry that lacks tagKey gets 0 as its data, because toLongLong turns an empty
            // variant into 0.
            box->addItem(e.value(QStringLiteral("title")).toString(), QVariant(e.value(tagKey).toLongLong()));
        }
    }
    // Called after the blocker's scope has ended, so the box's signals are live again while the
    // stored choice is put back.
    RZDefaultsBinding::refresh(box);
}

} // namespace

namespace {
// Lives as long as the process (its watch of the settings too); never
// destroyed, so no widget outlives the application object in a destructor.
RZPreferencesWindowController* g_sharedPreferencesWindowController = nullptr;
} // namespace

// Created on the first call and without a lock, so calls belong on the main thread. Making the
// controller builds no widgets; that waits for window().
RZPreferencesWindowController* RZPreferencesWindowController::sharedPreferencesWindowController()
{
    if (!g_sharedPreferencesWindowController)
        g_sharedPreferencesWindowController = new RZPreferencesWindowController;
    return g_sharedPreferencesWindowController;
}

void RZPreferencesWindowController::forgetSharedInstance()
{
    QV_ASSERT_MAIN_THREAD();
    // The pointer is cleared before the destructor runs. Calling this with no controller does
    // nothing, and a later request for the shared one makes a new controller.
    delete std::exchange(g_sharedPreferencesWindowController, nullptr);
}

RZPreferencesWindowController::RZPreferencesWindowController() = default;
RZPreferencesWindowController::~RZPreferencesWindowController() = default;

QMainWindow* RZPreferencesWindowController::window()
{
    if (!m_window) {
        // m_window is set before windowDidLoad runs, because steps in there call window() again,
        // as selectDefaultToolbarItem does; that inner call finds the pointer set and returns at
        // once.
        m_window = new QMainWindow;
        m_window->setObjectName(QStringLiteral("Preferences"));
        m_window->setWindowTitle(MVLocalizedString(QStringLiteral("Preferences")));
        // Closing only hides the window, so the next showWindow brings back the same one with its
        // panes.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        RZAddWindowCloseKeys(m_window);
        windowDidLoad();
    }
    return m_window;
}

void RZPreferencesWindowController::showWindow(QObject*)
{
    QMainWindow* w = window();
    w->show();
    // Needed when the window is already open behind others, where show() alone would change
    // nothing.
    w->raise();
    w->activateWindow();
}

// The order matters. The panes come first, since the tool bar's selection shows one of them and
// the update methods fill popups made by the pane builders. The watch comes last, so its first
// snapshot is taken after the filling.
void RZPreferencesWindowController::windowDidLoad()
{
    if (m_awakeFromNibDone)
        return;
    // Set before the work rather than after it, so a nested call cannot build a second set of
    // panes.
    m_awakeFromNibDone = true;
    m_generalView = makeGeneralView();
    m_accountView = makeAccountView();
    m_notificationsView = makeNotificationsView();
    m_calendarEventsView = makeCalendarEventsView();
    m_advancedView = makeAdvancedView();
    // The explicit hide() is needed: without it, showing the window would show all five children
    // at once, one over the other.
    for (QWidget* view : {m_generalView, m_accountView, m_notificationsView, m_calendarEventsView, m_advancedView})
        view->setParent(m_window), view->hide();

    setupToolbar();
    selectPreviousPreferencePane();
    reloadAccountsFromAccountsManager();
    updateSitePopup();
    updateCountryPopup();
    updateExcludedUsersTextField();
    updateDeleteExpiredFavoritesPopup();
    updateMarkAsReadTimeIntervalLabel();
    updateCalendarPopupButton();
    updateAlertTimePopup();
    updateSoundsPopup();
    observeDefaultKeys();
}

// ---- Tool bar and panes ----

QStringList RZPreferencesWindowController::allToolbarItemIdentifiers()
{
    QStringList identifiers;
    for (const PaneInfo& p : kPanes)
        identifiers << QString::fromLatin1(p.identifier);
    return identifiers;
}

// Each item shows a checkable button as its view. The check mark lives on that button, so the
// methods that change the pane set it there by comparing tags.
void RZPreferencesWindowController::setupToolbar()
{
    m_toolbar = new MVToolbar(kRZPreferencesToolbarIdentifier, m_window);
    m_toolbar->setDelegate(this);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu); // no customisation
    auto* group = new QActionGroup(m_toolbar);
    group->setExclusive(true);
    for (const PaneInfo& p : kPanes) {
        auto* item = new MVToolbarItem(QString::fromLatin1(p.identifier), m_toolbar);
        item->setTag(p.tag);
        item->setLabel(MVLocalizedString(QString::fromLatin1(p.label)));
        item->setToolTip(MVLocalizedString(QString::fromLatin1(p.toolTip)));
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(p.identifier));
        button->setCheckable(true);
        // Auto-exclusive buttons under one parent uncheck each other, and a click on the checked
        // one leaves it checked.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setText(item->label());
        button->setToolTip(item->toolTip());
        button->setIcon(QIcon(RZImageNamed(QString::fromLatin1(p.image))));
        button->setIconSize(QSize(32, 32));
        item->setView(button);
        // clicked is not emitted by setChecked, so bringing the check marks in line from code does
        // not come back here as a click.
        connect(button, &QToolButton::clicked, this, [this, item] { toolbarIconClicked(item); });
        m_toolbar->addAction(item);
    }
    m_window->addToolBar(m_toolbar);
}

// Reads m_window directly instead of calling window(), so asking does not build the window. Null
// means there is no window or no pane in it yet.
QWidget* RZPreferencesWindowController::currentPane() const
{
    return m_window ? m_window->centralWidget() : nullptr;
}

// Selects the button and stores the tag but leaves the pane as it is; the caller follows with
// showPane. On false nothing has been stored.
bool RZPreferencesWindowController::selectToolbarItemWithTag(qint64 tag)
{
    if (!m_toolbar || !m_toolbar->selectItemWithTag(tag))
        return false;
    for (MVToolbarItem* item : m_toolbar->items())
        if (auto* button = qobject_cast<QToolButton*>(item->view()))
            button->setChecked(item->tag() == tag);
    qv::UserDefaults::standard().setInteger(tag, kRZLastSelectedPreferencesPaneKey);
    return true;
}

void RZPreferencesWindowController::selectPreviousPreferencePane()
{
    // A stored 0 is a real choice, the General pane, so hasKey and not the number decides whether
    // there was one. With 3 stored the Events pane opens; a stored 9 matches no row of kPanes and
    // ends at the default pane.
    const qint64 tag = qv::UserDefaults::standard().integerForKey(kRZLastSelectedPreferencesPaneKey);
    // Only a pane chosen before is stored again; a first opening stores nothing.
    if (qv::UserDefaults::standard().hasKey(kRZLastSelectedPreferencesPaneKey) && selectToolbarItemWithTag(tag))
        showPane(tag, false);
    else
        selectDefaultToolbarItem();
}

// Makes the pane with this tag the central widget and brings the buttons in line with it. An
// unknown tag changes nothing.
void RZPreferencesWindowController::showPane(qint64 tag, bool animate)
{
    QWidget* view = viewForTag(tag);
    if (!view || !m_window)
        return;
    // Done before the return for an unchanged pane, so the check marks are right even when the
    // pane already shown is asked for again.
    for (MVToolbarItem* item : m_toolbar->items())
        if (auto* button = qobject_cast<QToolButton*>(item->view()))
            button->setChecked(item->tag() == tag);
    if (m_window->centralWidget() == view)
        return;
    if (!m_window->centralWidget()) {
        // The first pane: there is no pane to grow from, so the window takes
        // this one's own size instead of adding it to its default one.
        m_window->setCentralWidget(view);
        // windowDidLoad hid the pane explicitly, so becoming the central widget does not show it.
        // It has to be shown before adjustSize, because a layout leaves hidden widgets out of its
        // size.
        view->show();
        m_window->adjustSize();
        // Where a settings window opens: in the middle of the screen, clear
        // of the main window's tool bar.
        if (const QScreen* screen = m_window->screen(); screen && !m_window->isVisible()) {
            // Only a window not yet visible is moved; an open one stays where the user put it. A
            // frame of 560 by 400 in an available area of 1920 by 1040 starting at 0,0 gets its
            // top left corner at 680,320.
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    } else {
        // A click on the tool bar passes animate as true; the selections made from code here pass
        // false.
        mvChangeContentViewToView(m_window, view, true, animate);
    }
    // The old pane comes back without a parent; the window keeps all five.
    for (QWidget* other : {m_generalView, m_accountView, m_notificationsView, m_calendarEventsView, m_advancedView})
        if (other && other != view && !other->parent())
            other->setParent(m_window), other->hide();
}

// Shows the General pane without writing the last selected pane, so falling back to it is not
// remembered as a choice.
void RZPreferencesWindowController::selectDefaultToolbarItem()
{
    // Called for its effect: the tool bar and panes used below exist only after it.
    window();
    const QString identifier = QString::fromLatin1(kPanes[General].identifier);
    m_toolbar->setSelectedItemIdentifier(identifier);
    showPane(General, false);
}

// Can be the first call on the controller, as it builds the window itself. It does not store the
// tag, so the pane the user last clicked stays the remembered one.
void RZPreferencesWindowController::selectAccountsToolbarItem()
{
    window();
    m_toolbar->setSelectedItemIdentifier(QString::fromLatin1(kPanes[Accounts].identifier));
    showPane(Accounts, false);
}

void RZPreferencesWindowController::toolbarIconClicked(MVToolbarItem* item)
{
    if (!item)
        return;
    // Stored on a click, for selectPreviousPreferencePane to find when the window is next built.
    qv::UserDefaults::standard().setInteger(item->tag(), kRZLastSelectedPreferencesPaneKey);
    m_toolbar->setSelectedItemIdentifier(item->itemIdentifier());
    showPane(item->tag(), true);
}

// A new pane needs a case here, a row in kPanes and a place in the two lists of views, in
// windowDidLoad and in showPane. Null for an unknown tag tells showPane to do nothing.
QWidget* RZPreferencesWindowController::viewForTag(qint64 tag) const
{
    switch (tag) {
    case General:
        return m_generalView;
    case Accounts:
        return m_accountView;
    case Notifications:
        return m_notificationsView;
    case CalendarEvents:
        return m_calendarEventsView;
    case Advanced:
        return m_advancedView;
    default:
        MVLog("WARNING: unknown preference view tag: %li", tag);
        return nullptr;
    }
}

// ---- Panes ----

QWidget* RZPreferencesWindowController::makeGeneralView()
{
    QWidget* view = pane("generalView");
    auto* form = new QFormLayout(view);
    m_sitePopup = popup(view, "sitePopupButton");
    // activated is emitted only when the user picks an entry, not when updateSitePopup sets the
    // index, so filling the popup writes nothing back.
    connect(m_sitePopup, &QComboBox::activated, this, [this] { sitePopupChanged(); });
    form->addRow(MVLocalizedString(QStringLiteral("eBay site:")), m_sitePopup);
    m_countryPopup = popup(view, "countryPopupButton");
    connect(m_countryPopup, &QComboBox::activated, this, [this] { countryPopupChanged(); });
    form->addRow(MVLocalizedString(QStringLiteral("Country:")), m_countryPopup);
    auto* postal = new QLineEdit(view);
    postal->setObjectName(QStringLiteral("postalCode"));
    RZDefaultsBinding::bindLineEdit(postal, QStringLiteral("postalCode"));
    form->addRow(MVLocalizedString(QStringLiteral("Postal code:")), postal);

    m_excludedUsersTextField = new QLabel(view);
    m_excludedUsersTextField->setObjectName(QStringLiteral("excludedUsersTextField"));
    m_excludedUsersTextField->setWordWrap(true);
    // Room for the sentence's three lines beside the button at the pane's width.
    m_excludedUsersTextField->setMinimumHeight(3 * m_excludedUsersTextField->fontMetrics().lineSpacing());
    auto* edit = new QPushButton(MVLocalizedString(QStringLiteral("Edit…")), view);
    edit->setObjectName(QStringLiteral("showExcludedUsersPanel"));
    connect(edit, &QPushButton::clicked, this, [this] { showExcludedUsersPanel(); });
    auto* excluded = new QHBoxLayout;
    // The stretch of 1 gives spare width to the sentence, and the button keeps its own size.
    excluded->addWidget(m_excludedUsersTextField, 1);
    excluded->addWidget(edit);
    form->addRow(MVLocalizedString(QStringLiteral("Excluded sellers:")), excluded);

    m_deleteExpiredPopup = popup(view, "deleteExpiredFavoritesPopup");
    // Bound while still empty; updateDeleteExpiredFavoritesPopup adds the entries later and
    // refreshes the binding to show the stored one.
    RZDefaultsBinding::bindComboBoxTag(m_deleteExpiredPopup, QStringLiteral("deleteExpiredWatchedItems"));
    form->addRow(MVLocalizedString(QStringLiteral("Delete ended favorites:")), m_deleteExpiredPopup);

    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Mark items as read automatically")),
                                     QStringLiteral("automaticallyMarkItemsAsRead")));
    auto* delay = new QDoubleSpinBox(view);
    delay->setObjectName(kMarkAsReadKey);
    // The field steps by 0.5 and shows one decimal, as does the label beside it, so 2.5 reads the
    // same in both.
    delay->setRange(0, 60);
    delay->setSingleStep(0.5);
    delay->setDecimals(1);
    RZDefaultsBinding::bindDoubleSpinBox(delay, kMarkAsReadKey);
    m_markAsReadLabel = new QLabel(view);
    m_markAsReadLabel->setObjectName(QStringLiteral("markAsReadTimeIntervalLabel"));
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(delay);
    delayRow->addWidget(m_markAsReadLabel, 1);
    form->addRow(MVLocalizedString(QStringLiteral("Delay:")), delayRow);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Hide read items")),
                                     QStringLiteral("shouldHideReadItems")));
    return view;
}

// The check boxes and the minutes go through bindings. The two quiet hour fields do not: each
// reads its time through this class, reads it again on a change of the settings and writes it back
// when edited.
QWidget* RZPreferencesWindowController::makeNotificationsView()
{
    QWidget* view = pane("notificationsView");
    auto* form = new QFormLayout(view);
    // Minutes and times are short: their fields keep their own width.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Notify before a favorite ends")),
                                     QStringLiteral("enableWatchedItemEndingNotifications")));
    auto* remaining = new QSpinBox(view);
    remaining->setObjectName(QStringLiteral("notifyItemTimeRemaining"));
    // The upper end is 1440 minutes, one full day.
    remaining->setRange(0, 24 * 60);
    remaining->setSuffix(MVLocalizedString(QStringLiteral(" min.")));
    RZDefaultsBinding::bindSpinBox(remaining, QStringLiteral("notifyItemTimeRemaining"));
    form->addRow(MVLocalizedString(QStringLiteral("Time before the end:")), remaining);
    for (const QString& key : {QStringLiteral("enableItemWonNotifications"), QStringLiteral("enableOutbidNotifications")}) {
        // The title is picked by looking for "Won" in the key, so a further key in this list
        // without that word would get the outbid title.
        QCheckBox* box = checkBox(view,
                                  MVLocalizedString(key.contains(QStringLiteral("Won")) ? QStringLiteral("Notify when I won an item")
                                                                                        : QStringLiteral("Notify when I was outbid")),
                                  key);
        // clicked rather than toggled, so a value loaded into the box does not ask for a
        // subscription update; a click does.
        connect(box, &QCheckBox::clicked, this, [this] { outbidOrItemWonCheckboxAction(); });
        form->addRow(QString(), box);
    }
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Quiet hours")),
                                     QStringLiteral("enableNotificationSleepTime")));
    // The first pass makes the start field, the second the end field. The lambdas capture start by
    // value, so each field keeps its own getter and setter.
    for (bool start : {true, false}) {
        auto* time = new QTimeEdit(view);
        time->setObjectName(start ? QStringLiteral("notificationSleepStartTime") : QStringLiteral("notificationSleepEndTime"));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        auto read = [this, time, start] {
            // setTime emits timeChanged, which would write the value just read back to the
            // settings and could set off another change.
            const QSignalBlocker block(time);
            time->setTime((start ? notificationSleepStartTime() : notificationSleepEndTime()).time());
        };
        read();
        qv::NotificationCenter::defaultCenter().addObserver(time, qv::UserDefaults::DidChangeNotification, nullptr,
                                                            [time, read](const qv::Notification&) {
                                                                // A change may be announced from another thread.
                                                                // With the field as context, read runs in the
                                                                // field's own thread, and directly when the call is
                                                                // already there.
                                                                QMetaObject::invokeMethod(time, read);
                                                            });
        connect(time, &QTimeEdit::timeChanged, this, [this, start](const QTime& t) {
            // Only the time of day matters; the date is filler. 22:30 becomes 2000-01-01 22:30
            // UTC, and since UTC has no clock changes, no time of day is missing on that date.
            const QDateTime when(QDate(2000, 1, 1), t, Qt::UTC);
            start ? setNotificationSleepStartTime(when) : setNotificationSleepEndTime(when);
        });
        form->addRow(start ? MVLocalizedString(QStringLiteral("From:")) : MVLocalizedString(QStringLiteral("To:")), time);
    }
    return view;
}

QWidget* RZPreferencesWindowController::makeCalendarEventsView()
{
    QWidget* view = pane("calendarEventsView");
    auto* form = new QFormLayout(view);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Add events for favorites automatically")),
                                     QStringLiteral("defaultCalendarGenerateEventAutomatically")));
    m_calendarPopup = popup(view, "calendarPopupButton");
    // Handled by a method of its own instead of a binding, because a placeholder entry can be
    // picked but must not be stored.
    connect(m_calendarPopup, &QComboBox::activated, this, [this] { calendarPopupButtonAction(); });
    form->addRow(MVLocalizedString(QStringLiteral("Calendar:")), m_calendarPopup);
    m_alertTimePopup = popup(view, "alertTimePopup");
    RZDefaultsBinding::bindComboBoxTag(m_alertTimePopup, QStringLiteral("defaultCalendarAlertTime"));
    form->addRow(MVLocalizedString(QStringLiteral("Alarm:")), m_alertTimePopup);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Alarm plays a sound")),
                                     QStringLiteral("defaultCalendarAlertAddSound")));
    m_soundsPopup = popup(view, "soundsPopupButton");
    RZDefaultsBinding::bindComboBoxText(m_soundsPopup, QStringLiteral("defaultCalendarAlertSoundName"));
    // One choice has two effects: the binding keeps the title as the setting, and this connection
    // plays the file.
    connect(m_soundsPopup, &QComboBox::activated, this, [this] { calendarEventSoundPopupButtonAction(); });
    form->addRow(MVLocalizedString(QStringLiteral("Sound:")), m_soundsPopup);
    return view;
}

QWidget* RZPreferencesWindowController::makeAdvancedView()
{
    QWidget* view = pane("advancedView");
    auto* form = new QFormLayout(view);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Ask before placing a bid")),
                                     QStringLiteral("askBeforeBidding")));
    auto* limit = new QSpinBox(view);
    limit->setObjectName(QStringLiteral("itemPerSearchLimit"));
    // The arrows move by 25, but a typed number in the range, such as 130, is accepted as it is.
    limit->setRange(25, 10000);
    limit->setSingleStep(25);
    RZDefaultsBinding::bindSpinBox(limit, QStringLiteral("itemPerSearchLimit"));
    form->addRow(MVLocalizedString(QStringLiteral("Items per search:")), limit);
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Show the unread count on the launcher")),
                                     QStringLiteral("showUnreadCountAppBadge")));
    form->addRow(QString(), checkBox(view, MVLocalizedString(QStringLiteral("Push notices from the test environment")),
                                     QStringLiteral("usePushNotificationSandbox")));
    return view;
}

// ---- Popups and labels ----

void RZPreferencesWindowController::updateSitePopup()
{
    if (!m_sitePopup)
        return;
    const QSignalBlocker block(m_sitePopup);
    m_sitePopup->clear();
    const auto& sites = RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager();
    for (qint64 siteID : sites.supportedSiteIDs()) {
        const QString name = sites.siteNameForSiteID(siteID);
        // The title is only for reading. The site ID travels as item data, so a translation cannot
        // change what is stored.
        m_sitePopup->addItem(MVLocalizedString(name, QStringLiteral("ManualLocalizable")), QVariant(siteID));
    }
    // A stored site missing from the list leaves the popup on its first entry. The setting itself
    // stays as it was until the user picks a site.
    const int index = m_sitePopup->findData(QVariant(qint64(preferences()->defaultSiteID())));
    if (index >= 0)
        m_sitePopup->setCurrentIndex(index);
}

void RZPreferencesWindowController::sitePopupChanged()
{
    // The index is -1 while the popup is empty; without the check the empty data would be stored
    // as site 0.
    if (m_sitePopup && m_sitePopup->currentIndex() >= 0)
        preferences()->setDefaultSiteID(m_sitePopup->currentData().toLongLong());
}

void RZPreferencesWindowController::updateCountryPopup()
{
    if (!m_countryPopup)
        return;
    const QSignalBlocker block(m_countryPopup);
    m_countryPopup->clear();
    const QVariantMap countries = RZCCountryCodeManager::countryCodeDictionary();
    QStringList names = countries.keys();
    // The map orders its keys by character code, which would put "Z" before "a", so the names are
    // sorted again without regard to case.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString selectedTitle;
    const QString stored = preferences()->defaultCountryAbb();
    for (const QString& name : names) {
        const QString code = countries.value(name).toString();
        m_countryPopup->addItem(name, code);
        // Where two names share the stored code, the first in sorted order is selected.
        if (code == stored && selectedTitle.isEmpty())
            selectedTitle = name;
    }
    // An empty title means no country has the stored code; the popup then stays on its first entry
    // and nothing is written.
    const int index = m_countryPopup->findText(selectedTitle);
    if (!selectedTitle.isEmpty() && index >= 0)
        m_countryPopup->setCurrentIndex(index);
}

void RZPreferencesWindowController::countryPopupChanged()
{
    if (m_countryPopup && m_countryPopup->currentIndex() >= 0)
        preferences()->setDefaultCountryAbb(m_countryPopup->currentData().toString());
}

void RZPreferencesWindowController::updateDeleteExpiredFavoritesPopup()
{
    // This list keeps its number under "type", while the alert times use "tag". The wrong key
    // would give each entry 0 as its data.
    fillTaggedPopup(m_deleteExpiredPopup, RZCPreferencesManager::allowedDeleteExpiredWatchedItemsTypes(),
                    QStringLiteral("type"));
}

void RZPreferencesWindowController::updateAlertTimePopup()
{
    fillTaggedPopup(m_alertTimePopup, RZCCalendarEventsController::allowedAlertTimes(), QStringLiteral("tag"));
}

// Reads the folders anew on each call. An entry's text is the name kept in the settings, and its
// data is the full path used for the preview.
void RZPreferencesWindowController::updateSoundsPopup()
{
    if (!m_soundsPopup)
        return;
    {
        const QSignalBlocker block(m_soundsPopup);
        m_soundsPopup->clear();
        // The data folders, the user's first; each may hold a "sounds"
        // folder with sounds of its own and the desktop's sound themes
        // ("sounds/<theme>/stereo", the freedesktop theme among them). Only
        // files the sound player plays are listed; a name met again in a
        // later folder is the same sound to the stored setting, so the first
        // one stays.
        QSet<QString> titles;
        // Name filters for the folder listing: a suffix "wav" gives "*.wav". Other files are
        // dropped before the costlier check of a single file.
        const QStringList patterns = [] {
            QStringList list;
            for (const QString& suffix : RZCSoundPlayer::playableSoundSuffixes())
                list << QStringLiteral("*.") + suffix;
            return list;
        }();
        const auto addSoundsOf = [&](const QDir& folder) {
            for (const QFileInfo& file : folder.entryInfoList(patterns, QDir::Files, QDir::Name)) {
                // Only the last suffix is cut off, so "bell.low.wav" is listed as "bell.low".
                const QString title = file.completeBaseName();
                // A file that fails the check does not claim its title, so a playable file of the
                // same name in a later folder can still be listed.
                if (titles.contains(title) || !RZCSoundPlayer::isPlayableSoundFile(file.absoluteFilePath()))
                    continue;
                titles.insert(title);
                m_soundsPopup->addItem(title, file.absoluteFilePath());
            }
        };
        for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            // A missing folder simply gives empty listings, so nothing here tests whether it
            // exists.
            const QDir sounds(QDir(base).filePath(QStringLiteral("sounds")));
            addSoundsOf(sounds);
            for (const QString& theme : sounds.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                addSoundsOf(QDir(sounds.filePath(theme + QStringLiteral("/stereo"))));
        }
    }
    // clear() dropped the selection, so the stored sound has to be found again among the new
    // entries.
    RZDefaultsBinding::refresh(m_soundsPopup);
}

void RZPreferencesWindowController::calendarEventSoundPopupButtonAction()
{
    if (!m_soundsPopup || m_soundsPopup->currentIndex() < 0)
        return;
    // A new choice cuts the one still playing.
    qv::Error error;
    // Kept in a member so that the player outlives this method while the sound plays. A failure is
    // only logged and does not undo the choice.
    m_soundPreview = RZCSoundPlayer::sharedRZCSoundPlayer().audioPlayerWithContentsOfFile(
        m_soundsPopup->currentData().toString(), &error);
    if (m_soundPreview)
        m_soundPreview->play();
    else
        MVLog("Cannot play the alarm sound: %@", error.localizedDescription());
}

void RZPreferencesWindowController::updateCalendarPopupButton()
{
    if (!m_calendarPopup)
        return;
    const QSignalBlocker block(m_calendarPopup);
    m_calendarPopup->clear();
    const RZCAppDelegatePtr app = RZCAppDelegate();
    const auto events = app ? app->calendarEventsController() : nullptr;
    // Without an application delegate or a calendar controller the popup stays empty.
    if (!events)
        return;
    const QString stored = preferences()->defaultCalendarIdentifier();
    int selected = -1;
    for (const RZCCalendarListEntry& entry : events->calendars()) {
        // A placeholder gets an invalid variant as its data, which calendarPopupButtonAction takes
        // as nothing to store.
        m_calendarPopup->addItem(entry.title, entry.isPlaceholder() ? QVariant() : QVariant(entry.rzcIdentifier));
        // The entry was just added, so its index is count() - 1: the third one has index 2. The
        // first match is kept.
        if (selected < 0 && !entry.isPlaceholder() && entry.rzcIdentifier == stored)
            selected = m_calendarPopup->count() - 1;
    }
    if (selected >= 0)
        m_calendarPopup->setCurrentIndex(selected);
}

void RZPreferencesWindowController::calendarPopupButtonAction()
{
    if (!m_calendarPopup)
        return;
    const QVariant identifier = m_calendarPopup->currentData();
    if (identifier.isValid())
        preferences()->setDefaultCalendarIdentifier(identifier.toString());
}

void RZPreferencesWindowController::updateMarkAsReadTimeIntervalLabel()
{
    // A translation has to keep the %1. With a delay of 2.5 the English text becomes "After 2.5
    // sec."
    m_markAsReadTimeIntervalLabel = MVLocalizedString(QStringLiteral("After %1 sec."))
                                        .arg(preferences()->automaticallyMarkItemsAsReadTimeInterval(), 0, 'f', 1);
    if (m_markAsReadLabel)
        m_markAsReadLabel->setText(m_markAsReadTimeIntervalLabel);
}

// ---- Quiet hours ----

QDateTime RZPreferencesWindowController::notificationSleepStartTime() const
{
    // The settings hold the time as text. Getter and setter have to share one formatter, or a time
    // written by one could not be read back by the other.
    return RZCPreferencesManager::notificationDateFormatter().dateFromString(preferences()->notificationSleepStartTime());
}

void RZPreferencesWindowController::setNotificationSleepStartTime(const QDateTime& time)
{
    preferences()->setNotificationSleepStartTime(RZCPreferencesManager::notificationDateFormatter().stringFromDate(time));
}

QDateTime RZPreferencesWindowController::notificationSleepEndTime() const
{
    return RZCPreferencesManager::notificationDateFormatter().dateFromString(preferences()->notificationSleepEndTime());
}

void RZPreferencesWindowController::setNotificationSleepEndTime(const QDateTime& time)
{
    preferences()->setNotificationSleepEndTime(RZCPreferencesManager::notificationDateFormatter().stringFromDate(time));
}

// ---- The watch of the synchronised settings ----

QStringList RZPreferencesWindowController::defaultKeysToObserve()
{
    // The list is kept by the preferences manager, so a key added there is watched here too.
    return RZCPreferencesManager::defaultKeysToObserveForPreferencesWindowController();
}

// A key without a value is inserted all the same, so two snapshots hold the same keys and a
// comparison along one of them misses none.
QVariantMap RZPreferencesWindowController::watchedValues() const
{
    QVariantMap values;
    const auto& defaults = qv::UserDefaults::standard();
    for (const QString& key : defaultKeysToObserve())
        values.insert(key, defaults.objectForKey(key));
    return values;
}

void RZPreferencesWindowController::observeDefaultKeys()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // Lets this method be called again without handling each change twice.
    center.removeObserver(this, qv::UserDefaults::DidChangeNotification);
    // Taken before the observer is added, so the first notification already has a state to compare
    // with.
    m_watchedValues = watchedValues();
    m_watching = true;
    center.addObserver(this, qv::UserDefaults::DidChangeNotification, nullptr, [this](const qv::Notification&) {
        // The handler touches a label and a timer, so a notification from another thread is queued
        // to this object's own thread.
        if (qv::isMainThread())
            defaultsDidChange();
        else
            QMetaObject::invokeMethod(this, [this] { defaultsDidChange(); }, Qt::QueuedConnection);
    });
}

void RZPreferencesWindowController::defaultsDidChange()
{
    // The settings file tells only that something changed: compare the 18.
    const QVariantMap now = watchedValues();
    // The two flags part the effects: the delay only redraws its label, while a change to another
    // watched key leads to the cloud notice. Going from 2.0 to 2.5 in the delay sets markAsRead
    // alone, and the method returns before the timer.
    bool other = false;
    bool markAsRead = false;
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (it.value() == m_watchedValues.value(it.key()) &&
            it.value().isValid() == m_watchedValues.value(it.key()).isValid())
            continue;
        (it.key().endsWith(kMarkAsReadKey) ? markAsRead : other) = true;
    }
    // Replaced before anything acts on the change, so the next notification is measured against
    // this state and the same change is not counted again.
    m_watchedValues = now;
    if (markAsRead)
        updateMarkAsReadTimeIntervalLabel();
    if (!other)
        return;
    // Made on first need and then reused. Changes that come close together share this one timer
    // instead of each posting a notice.
    if (!m_cloudNoticeTimer) {
        m_cloudNoticeTimer = new qv::Timer(this);
        m_cloudNoticeTimer->setSingleShot(true);
        m_cloudNoticeTimer->setInterval(1.0);
        connect(m_cloudNoticeTimer, &qv::Timer::timeout, this, [this] { postCloudPreferencesChangedLocallyNotification(); });
    }
    m_cloudNoticeTimer->start();
}

void RZPreferencesWindowController::postCloudPreferencesChangedLocallyNotification()
{
    // Carries the name alone, not the changed keys, so a listener has to read the settings to
    // learn what is new.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCCloudPreferencesChangedLocallyNotification);
}

// Both check boxes share one timer, so clicking one right after the other asks for a single
// subscription update.
void RZPreferencesWindowController::outbidOrItemWonCheckboxAction()
{
    if (!m_subscriptionTimer) {
        m_subscriptionTimer = new qv::Timer(this);
        m_subscriptionTimer->setSingleShot(true);
        m_subscriptionTimer->setInterval(1.0);
        connect(m_subscriptionTimer, &qv::Timer::timeout, this, [] {
            // The account manager is fetched when the timer fires, not at the click; if there is
            // none by then, the update is skipped.
            if (const auto accounts = accountManager())
                accounts->updateEbayNotificationSubscription();
        });
    }
    m_subscriptionTimer->start();
}

// ---- Excluded sellers ----

void RZPreferencesWindowController::updateExcludedUsersTextField()
{
    // None, one and several each have a whole sentence of their own, so a translation need not
    // build a plural from parts. With 3 sellers the last form is used and %1 becomes 3.
    const qsizetype count = preferences()->excludedUserIDs().size();
    QString text;
    if (count == 0)
        text = MVLocalizedString(QStringLiteral(
            "List of excluded sellers from results of all searches. Currently there is no sellers excluded."));
    else if (count == 1)
        text = MVLocalizedString(QStringLiteral(
            "List of excluded sellers from results of all searches. Currently there is 1 seller excluded."));
    else
        text = MVLocalizedString(QStringLiteral("List of excluded sellers from results of all searches. Currently "
                                                "there are %1 sellers excluded."))
                   .arg(count);
    if (m_excludedUsersTextField)
        m_excludedUsersTextField->setText(text);
}

void RZPreferencesWindowController::showExcludedUsersPanel()
{
    // The pointer also marks the panel as open, so a second click does nothing. The callback
    // empties it with release(), after which the button works again.
    if (m_excludedUsersPanel)
        return;
    m_excludedUsersPanel = std::make_unique<RZExcludedUsersPanelController>();
    // Becomes null if the controller is deleted before the panel reports back, as
    // forgetSharedInstance can do; the callback then leaves everything alone.
    QPointer<RZPreferencesWindowController> self(this);
    m_excludedUsersPanel->showExcludedUsersPanelForWindow(window(), [self](bool) {
        if (!self)
            return;
        // The flag passed to the callback is ignored; the sentence is counted anew from the
        // preferences either way.
        self->updateExcludedUsersTextField();
        // Called from the sheet's own button: the sheet goes once that is done.
        if (auto* panel = self->m_excludedUsersPanel.release())
            panel->deleteLater();
    });
}

// Does not build the window, so the result is null until window() has made the General pane.
QLabel* RZPreferencesWindowController::excludedUsersTextField() const
{
    return m_excludedUsersTextField.data();
}

QTableWidget* RZPreferencesWindowController::accountsTableView() const
{
    return m_accountsTable.data();
}
