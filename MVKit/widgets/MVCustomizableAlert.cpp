/*
 * Builds a modal message panel from its parts, sizes it to its texts and reports which button was
 * pressed. The static helpers gather their arguments into an MVAlertPanelContent, fromContent
 * turns that into a panel, and runModal shows it or hands it to the test responder. A press is
 * recorded in m_pressed by buttonPressed, and runModal reads it from there. The responder and the
 * help handler are shared by the whole process, and the accessory widget is only borrowed.
 */
#include "MVCustomizableAlert.h"

#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returned by reference so that setTestResponder can swap the stored function. An empty one means
// that panels are really shown.
MVCustomizableAlert::TestResponder& testResponder()
{
    static MVCustomizableAlert::TestResponder responder;
    return responder;
}

std::function<void(const QString&)>& helpAnchorHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// The default shares the warning case, so a value outside the enumeration still gets an icon.
QStyle::StandardPixmap iconForStyle(MVAlertStyle style)
{
    switch (style) {
    case MVInformationalAlertStyle:
        return QStyle::SP_MessageBoxInformation;
    case MVCriticalAlertStyle:
        return QStyle::SP_MessageBoxCritical;
    case MVWarningAlertStyle:
    default:
        return QStyle::SP_MessageBoxWarning;
    }
}

} // namespace

// Without a parent the panel attaches to the active window, if there is one, so that it opens over
// it.
MVCustomizableAlert::MVCustomizableAlert(QWidget* parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // Kept because updateSize needs the gap between the icon and the text.
    m_top = top;
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    top->addWidget(m_icon, 0, Qt::AlignTop);

    m_textColumn = new QVBoxLayout;
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("messageText"));
    m_message->setWordWrap(true);
    // Plain text, so that a message containing something like "<b>" is shown literally and not
    // read as markup.
    m_message->setTextFormat(Qt::PlainText);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_informative = new QLabel(this);
    m_informative->setObjectName(QStringLiteral("informativeText"));
    m_informative->setWordWrap(true);
    m_informative->setTextFormat(Qt::PlainText);
    m_informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, because updateSize asks isHidden(), which knows this state even before
    // the panel is on screen.
    m_informative->hide();
    m_suppression = new QCheckBox(MVLocalizedString(QStringLiteral("Do not show this message again")), this);
    m_suppression->hide();
    m_textColumn->addWidget(m_message);
    m_textColumn->addWidget(m_informative);
    m_textColumn->addWidget(m_suppression);
    m_textColumn->addStretch(1);
    // The stretch factor gives spare width to the text column while the icon keeps its own.
    top->addLayout(m_textColumn, 1);
    outer->addLayout(top);

    m_buttonRow = new QHBoxLayout;
    m_help = new QPushButton(QStringLiteral("?"), this);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Return could
    // press the help button.
    m_help->setAutoDefault(false);
    m_help->setToolTip(MVLocalizedString(QStringLiteral("Help")));
    m_help->hide();
    // The handler and the anchor are read at the click, so both may be set after the panel is
    // built. Asking for help does not close the panel.
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (helpAnchorHandler())
            helpAnchorHandler()(m_helpAnchor);
    });
    // The help button at index 0 and the stretch at index 1 must stay in this order:
    // addButtonWithTitle inserts at index 2.
    m_buttonRow->addWidget(m_help);
    m_buttonRow->addStretch(1);
    outer->addLayout(m_buttonRow);

    setAlertStyle(MVWarningAlertStyle);
}

MVCustomizableAlert::~MVCustomizableAlert()
{
    // Must happen before the base destructor, which deletes child widgets and would take the
    // caller's accessory with them.
    giveBackAccessoryView();
}

QString MVCustomizableAlert::messageText() const
{
    return m_message->text();
}

void MVCustomizableAlert::setMessageText(const QString& text)
{
    m_message->setText(text);
    // A panel not yet shown needs no sizing here, as showEvent does it.
    if (isVisible())
        updateSize();
}

QString MVCustomizableAlert::informativeText() const
{
    return m_informative->text();
}

void MVCustomizableAlert::setInformativeText(const QString& text)
{
    m_informative->setText(text);
    // Hiding an empty label frees its room in the column and takes it out of the width
    // calculation.
    m_informative->setVisible(!text.isEmpty());
    if (isVisible())
        updateSize();
}

void MVCustomizableAlert::setAlertStyle(MVAlertStyle alertStyle)
{
    m_style = alertStyle;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(iconForStyle(alertStyle), nullptr, this).pixmap(size, size));
}

// Adding "OK" and then "Cancel" leaves the row as help, stretch, Cancel, OK. The panel owns the
// button returned.
QPushButton* MVCustomizableAlert::addButtonWithTitle(const QString& title)
{
    auto* button = new QPushButton(title, this);
    // The first button stands rightmost, each further one to the left of the
    // one before.
    m_buttonRow->insertWidget(2, button);
    // The position in this list decides the answer, so it follows the order of adding and not the
    // order on screen.
    m_buttons << button;
    // Only the first button is default or auto-default, so Return keeps pressing it even when the
    // focus is on another button.
    button->setDefault(m_buttons.size() == 1);
    button->setAutoDefault(m_buttons.size() == 1);
    connect(button, &QPushButton::clicked, this, [this, button] { buttonPressed(button); });
    return button;
}

void MVCustomizableAlert::setAccessoryView(QWidget* view)
{
    // Setting the same widget again must not go on, as handing it back would hide it and take it
    // out of the panel.
    if (view == m_accessory)
        return;
    // The earlier widget goes back to its owner. A null view stops there and leaves the panel
    // without an accessory.
    giveBackAccessoryView();
    m_accessory = view;
    if (view) {
        // Between the informative text and the check box.
        m_textColumn->insertWidget(m_textColumn->indexOf(m_suppression), view);
        // Needed for a widget that was hidden, as one given back by another panel is; a hidden
        // widget gets no room in the layout.
        view->show();
    }
    if (isVisible())
        updateSize();
}

void MVCustomizableAlert::showEvent(QShowEvent* event)
{
    // Sized before the base class handles the event, so that it works with the final size.
    updateSize();
    QDialog::showEvent(event);
}

namespace {

// The width of the text's longest line, unwrapped.
int unwrappedWidth(const QLabel* label)
{
    // isHidden() and not isVisible(), since a label in a panel not yet shown is never visible.
    if (label->isHidden() || label->text().isEmpty())
        return 0;
    // The box is so large that nothing wraps; line breaks in the text still count, so the widest
    // paragraph decides.
    return label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, label->text()).width() + 1;
}

} // namespace

// Settles the text width first, then the panel's width, then the height that follows from it. The
// order matters because wrapped labels grow taller as they get narrower.
void MVCustomizableAlert::updateSize()
{
    // With no screen at all, a 1024 by 768 area stands in.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int screenWidth = available.width();
    // Wider only when the buttons or the accessory need it, up to 1000 and
    // never beyond the screen.
    const int hardLimit = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    // A screen 1920 wide gives a hard limit of 1000 and a soft limit of 500, one of 1280 gives 800
    // and 500, and one of 800 gives 800 and 400.
    const int softLimit = std::min(screenWidth / 2, 500);

    // Applies pending layout changes before anything is measured.
    layout()->activate();
    const QMargins margins = layout()->contentsMargins();
    // The part of the panel's width that the text cannot use: margins, icon and the gap between
    // them. A negative spacing counts as 0.
    const int beside = margins.left() + margins.right() + m_icon->sizeHint().width() + std::max(0, m_top->spacing());
    int text = std::max(unwrappedWidth(m_message), unwrappedWidth(m_informative));
    // With a soft limit of 500 and 80 beside the text, a line of 150 stays at 150 and one of 900
    // wraps at 420.
    text = std::min(text, softLimit - beside);
    // The check box and the accessory come after the soft limit, so they can widen the column past
    // it; only the hard limit below holds them.
    if (!m_suppression->isHidden())
        text = std::max(text, m_suppression->sizeHint().width());
    if (m_accessory)
        text = std::max(text, m_accessory->sizeHint().width());
    text = std::min(text, hardLimit - beside);
    // A word-wrapping label would otherwise accept a narrower shape. The hidden informative label
    // goes back to 0 so that a width from an earlier call does not linger.
    m_message->setMinimumWidth(text);
    m_informative->setMinimumWidth(m_informative->isHidden() ? 0 : text);
    // Activated again so that minimumSize() below reflects the new label widths.
    layout()->activate();
    // A short text still gets a panel of a common width, not a sliver.
    const int least = std::min(softLimit, 320);
    // With 230 for text and icon and a layout that needs 260, the least width of 320 wins; a
    // button row that needs 640 gives 640. The hard limit comes last and overrides them all.
    const int width = std::min(std::max({text + beside, layout()->minimumSize().width(), least}), hardLimit);
    int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalMinimumSize().height();
    height = std::min(height, available.height());
    // A fixed size also keeps the user from resizing the panel; a later call simply replaces it.
    setFixedSize(width, height);
}

void MVCustomizableAlert::giveBackAccessoryView()
{
    // Also covers a caller that has already deleted the widget, since the guarded pointer is then
    // null.
    if (!m_accessory)
        return;
    QWidget* view = m_accessory;
    m_accessory = nullptr;
    m_textColumn->removeWidget(view);
    view->hide();
    // Without a parent the widget is no longer deleted with the panel and belongs to the caller
    // alone.
    view->setParent(nullptr);
}

bool MVCustomizableAlert::showsSuppressionButton() const
{
    // Reads the explicit hidden flag, so the answer still holds after the panel has closed, which
    // is when runContent asks.
    return !m_suppression->isHidden();
}

void MVCustomizableAlert::setShowsSuppressionButton(bool shows)
{
    m_suppression->setVisible(shows);
}

bool MVCustomizableAlert::showsHelp() const
{
    return !m_help->isHidden();
}

void MVCustomizableAlert::setShowsHelp(bool shows)
{
    m_help->setVisible(shows);
}

void MVCustomizableAlert::buttonPressed(QPushButton* button)
{
    // The first button gives MVAlertFirstButtonReturn, the next one that plus 1, and so on. A
    // button not in the list is ignored.
    const qsizetype index = m_buttons.indexOf(button);
    if (index < 0)
        return;
    m_pressed = MVAlertFirstButtonReturn + index;
    // Ends exec(). The code is kept in m_pressed too, because under a test responder there is no
    // exec() to return it.
    done(int(m_pressed));
}

// The base class is not called, since it would close the panel with a result that stands for no
// button.
void MVCustomizableAlert::reject()
{
    // Escape and the window's close box press the "Cancel" button, or the
    // only button; otherwise the panel stays until a button is pressed.
    const QString cancel = MVLocalizedString(QStringLiteral("Cancel"));
    for (QPushButton* button : std::as_const(m_buttons)) {
        // Matches the localized title and the plain English one, so a caller that passed an
        // untranslated "Cancel" is covered too.
        if (button->text() == cancel || button->text() == QLatin1String("Cancel")) {
            // Goes through click() so that Escape takes the same path, and gives the same code, as
            // pressing the button.
            button->click();
            return;
        }
    }
    if (m_buttons.size() == 1)
        m_buttons.first()->click();
}

qint64 MVCustomizableAlert::runModal()
{
    QV_ASSERT_MAIN_THREAD();
    // Comes before the responder is called, so that a test also finds a button to press.
    if (m_buttons.isEmpty())
        addButtonWithTitle(MVLocalizedString(QStringLiteral("OK")));
    // Cleared so that a second run does not report the first run's button; 0 means that none was
    // pressed.
    m_pressed = 0;
    // A copy is called, so a responder that installs another one does not destroy itself while
    // running.
    if (const TestResponder responder = testResponder())
        responder(*this);
    else
        exec();
    // When nothing was pressed, the answer is the first button's code.
    return m_pressed ? m_pressed : MVAlertFirstButtonReturn;
}

std::unique_ptr<MVCustomizableAlert> MVCustomizableAlert::fromContent(const MVAlertPanelContent& content)
{
    // An accessory and a suppression check box exclude each other.
    QV_ASSERT_PARAM(!content.accessoryView || !content.showsSuppressionButton,
                    "(nil == inView) || (nil == inPreferencesKey)");
    auto alert = std::make_unique<MVCustomizableAlert>();
    alert->setMessageText(content.messageText);
    alert->setInformativeText(content.informativeText);
    alert->setAlertStyle(content.alertStyle);
    // Codes follow the order of the titles. An empty list is allowed, as runModal then adds "OK".
    for (const QString& title : content.buttonTitles)
        alert->addButtonWithTitle(title);
    // Only lent: the widget returns to the caller when the panel is destroyed or gets another
    // accessory.
    alert->setAccessoryView(content.accessoryView);
    alert->setShowsSuppressionButton(content.showsSuppressionButton);
    if (!content.helpAnchor.isEmpty()) {
        alert->setShowsHelp(true);
        alert->setHelpAnchor(content.helpAnchor);
    }
    return alert;
}

std::unique_ptr<MVCustomizableAlert>
MVCustomizableAlert::alertWithMessageText(const QString& messageText, const QStringList& buttonTitles,
                                          const QString& informativeText, MVAlertStyle style, QWidget* accessoryView,
                                          const QString& suppressionButtonPreferencesKey, const QString& helpAnchor)
{
    // Checked here on the key itself, because the content built below carries only a flag.
    QV_ASSERT_PARAM(!accessoryView || suppressionButtonPreferencesKey.isNull(),
                    "(nil == inView) || (nil == inPreferencesKey)");
    MVAlertPanelContent content;
    content.messageText = messageText;
    content.informativeText = informativeText;
    content.buttonTitles = buttonTitles;
    content.alertStyle = style;
    content.accessoryView = accessoryView;
    // The key itself stays with the caller.
    content.showsSuppressionButton = !suppressionButtonPreferencesKey.isEmpty();
    content.helpAnchor = helpAnchor;
    return fromContent(content);
}

std::unique_ptr<MVCustomizableAlert>
MVCustomizableAlert::alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                          const QString& alternateButton, const QString& otherButton,
                                          const QString& informativeText, MVAlertStyle style, QWidget* accessoryView,
                                          const QString& suppressionButtonPreferencesKey, const QString& helpAnchor)
{
    // Folds the three titles into a list and leaves the rest to the list overload.
    return alertWithMessageText(messageText, MVAlertButtonTitles(defaultButton, alternateButton, otherButton),
                                informativeText, style, accessoryView, suppressionButtonPreferencesKey, helpAnchor);
}

qint64 MVCustomizableAlert::runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                                         const QString& alternateButton, const QString& otherButton,
                                                         const QString& informativeText, MVAlertStyle style,
                                                         QWidget* accessoryView, const QString& helpAnchor)
{
    // The temporary panel lives until the end of the full expression, so it outlasts runModal and
    // has given the accessory back before the caller gets the answer. The null key means no check
    // box, which is what permits an accessory.
    return alertWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText, style,
                                accessoryView, QString(), helpAnchor)
        ->runModal();
}

qint64 MVCustomizableAlert::runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                                         const QString& alternateButton, const QString& otherButton,
                                                         const QString& informativeText, MVAlertStyle style,
                                                         QWidget* accessoryView)
{
    // An empty help anchor keeps the help button hidden.
    return runAlertPanelWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                        style, accessoryView, QString());
}

qint64 MVCustomizableAlert::runAlertPanelWithMessageText(const QString& messageText, const QStringList& buttonTitles,
                                                         const QString& informativeText, MVAlertStyle style,
                                                         QWidget* accessoryView)
{
    return alertWithMessageText(messageText, buttonTitles, informativeText, style, accessoryView, QString(), QString())
        ->runModal();
}

qint64 MVCustomizableAlert::runWarningAlertPanelWithMessageText(const QString& messageText,
                                                                const QString& defaultButton,
                                                                const QString& alternateButton,
                                                                const QString& otherButton,
                                                                const QString& informativeText,
                                                                QWidget* accessoryView)
{
    return runAlertPanelWithMessageText(messageText, defaultButton, alternateButton, otherButton, informativeText,
                                        MVWarningAlertStyle, accessoryView);
}

qint64 MVCustomizableAlert::runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                                         const QString& alternateButton, const QString& otherButton,
                                                         const QString& informativeText,
                                                         const QString& suppressionButtonPreferencesKey,
                                                         bool* wasSuppressed)
{
    MVAlertPanelContent content;
    content.messageText = messageText;
    content.informativeText = informativeText;
    content.buttonTitles = MVAlertButtonTitles(defaultButton, alternateButton, otherButton);
    // MVRunSuppressibleAlertPanel gets runContent as the function that shows the panel. The style
    // stays at the content's default.
    return MVRunSuppressibleAlertPanel(content, suppressionButtonPreferencesKey, wasSuppressed, &runContent);
}

void MVCustomizableAlert::reenableAllSuppressedAlerts()
{
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    // A copy of the stored values, so removing keys from the defaults does not disturb the loop.
    const QVariantMap stored = defaults.persistentDomain();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.key().startsWith(kMVCustomizableAlertPreferencesKeyPrefix))
            defaults.removeObjectForKey(it.key());
}

qint64 MVCustomizableAlert::runContent(const MVAlertPanelContent& content, bool* suppressionChecked)
{
    // Held in a variable, unlike in the helpers above, because the check box is read after the
    // run.
    const std::unique_ptr<MVCustomizableAlert> alert = fromContent(content);
    const qint64 result = alert->runModal();
    // Without a check box the answer is false. Callers that do not care may pass null.
    if (suppressionChecked)
        *suppressionChecked = alert->showsSuppressionButton() && alert->suppressionButton()->isChecked();
    return result;
}

void MVCustomizableAlert::installAsAlertPanelRunner()
{
    MVSetAlertPanelRunner(&MVCustomizableAlert::runContent);
}

MVCustomizableAlert::TestResponder MVCustomizableAlert::setTestResponder(TestResponder responder)
{
    // After the swap the parameter holds the previous responder, so a test can put it back when
    // done. Passing an empty one makes runModal show panels again.
    std::swap(testResponder(), responder);
    return responder;
}

void MVCustomizableAlert::setHelpAnchorHandler(std::function<void(const QString&)> handler)
{
    // Replaces any earlier handler; with an empty one, a click on help does nothing.
    helpAnchorHandler() = std::move(handler);
}
