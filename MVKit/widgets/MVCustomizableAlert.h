#pragma once

#include <MVKit/MVAlertPanel.h>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal alert panel: icon by style, headline, informative text, an optional
// accessory widget, an optional suppression check box and help button, and
// buttons that answer 1000, 1001, 1002 in the order they were added (the
// first is the default button and stands rightmost).
class MVCustomizableAlert : public QDialog
{
    Q_OBJECT

public:
    explicit MVCustomizableAlert(QWidget* parent = nullptr);
    ~MVCustomizableAlert() override;

    QString messageText() const;
    void setMessageText(const QString& text);
    QString informativeText() const;
    void setInformativeText(const QString& text);
    MVAlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(MVAlertStyle style);

    QPushButton* addButtonWithTitle(const QString& title);
    QList<QPushButton*> buttons() const { return m_buttons; }

    // The caller keeps the accessory widget: the panel gives it back (without
    // a parent, hidden) when it goes away.
    QWidget* accessoryView() const { return m_accessory; }
    void setAccessoryView(QWidget* view);

    bool showsSuppressionButton() const;
    void setShowsSuppressionButton(bool shows);
    QCheckBox* suppressionButton() const { return m_suppression; }

    bool showsHelp() const;
    void setShowsHelp(bool shows);
    QString helpAnchor() const { return m_helpAnchor; }
    void setHelpAnchor(const QString& anchor) { m_helpAnchor = anchor; }
    QPushButton* helpButton() const { return m_help; }

    // Runs the panel modally (or hands it to the test responder) and answers
    // the pressed button's code. Without buttons it gets the single "OK".
    qint64 runModal();

    // Builds, does not run. A view together with a suppression key raises.
    static std::unique_ptr<MVCustomizableAlert>
    alertWithMessageText(const QString& messageText, const QStringList& buttonTitles, const QString& informativeText,
                         MVAlertStyle style, QWidget* accessoryView, const QString& suppressionButtonPreferencesKey,
                         const QString& helpAnchor);
    static std::unique_ptr<MVCustomizableAlert>
    alertWithMessageText(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
                         const QString& otherButton, const QString& informativeText, MVAlertStyle style,
                         QWidget* accessoryView, const QString& suppressionButtonPreferencesKey,
                         const QString& helpAnchor);

    static qint64 runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                               const QString& alternateButton, const QString& otherButton,
                                               const QString& informativeText, MVAlertStyle style,
                                               QWidget* accessoryView, const QString& helpAnchor);
    static qint64 runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                               const QString& alternateButton, const QString& otherButton,
                                               const QString& informativeText, MVAlertStyle style,
                                               QWidget* accessoryView);
    static qint64 runAlertPanelWithMessageText(const QString& messageText, const QStringList& buttonTitles,
                                               const QString& informativeText, MVAlertStyle style,
                                               QWidget* accessoryView);
    static qint64 runWarningAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                                      const QString& alternateButton, const QString& otherButton,
                                                      const QString& informativeText, QWidget* accessoryView);
    // Suppressible warning panel; *wasSuppressed tells whether it was skipped.
    static qint64 runAlertPanelWithMessageText(const QString& messageText, const QString& defaultButton,
                                               const QString& alternateButton, const QString& otherButton,
                                               const QString& informativeText,
                                               const QString& suppressionButtonPreferencesKey, bool* wasSuppressed);

    // Forgets every ticked suppression check box.
    static void reenableAllSuppressedAlerts();

    // Makes the MVRunAlertPanel family show these panels (call at start-up).
    static void installAsAlertPanelRunner();
    // The runner that installAsAlertPanelRunner installs.
    static qint64 runContent(const MVAlertPanelContent& content, bool* suppressionChecked);

    // Test hook: while set, runModal hands the built panel to the responder
    // instead of showing it; the responder presses a button (click()) and may
    // tick the check box. A panel whose responder pressed nothing answers 1000.
    using TestResponder = std::function<void(MVCustomizableAlert& alert)>;
    static TestResponder setTestResponder(TestResponder responder);

    // Opens a help anchor; the application sets it.
    static void setHelpAnchorHandler(std::function<void(const QString& anchor)> handler);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the panel to its texts as the desktop's message boxes are: one
    // line up to about half the screen (at most 500), wrapped beyond it;
    // at least 320 wide; wider only for the buttons or the accessory, never
    // beyond the screen.
    void updateSize();
    static std::unique_ptr<MVCustomizableAlert> fromContent(const MVAlertPanelContent& content);
    void buttonPressed(QPushButton* button);
    void giveBackAccessoryView();

    MVAlertStyle m_style = MVWarningAlertStyle;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_informative = nullptr;
    QHBoxLayout* m_top = nullptr;
    QVBoxLayout* m_textColumn = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QCheckBox* m_suppression = nullptr;
    QPushButton* m_help = nullptr;
    QList<QPushButton*> m_buttons;
    QPointer<QWidget> m_accessory;
    QString m_helpAnchor;
    qint64 m_pressed = 0;
};
