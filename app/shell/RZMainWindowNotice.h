#pragma once

#include <platform/NotificationCenter.h>

#include <QFrame>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

// The bar at the top of the main window that says why nothing comes: the
// program has no eBay keys (and how to install them), the machine is
// offline, or no eBay account is signed in (with a button to sign in).
// Hidden when none holds. The first reason that holds is shown.
//
// Main thread only. It refreshes itself on the accounts' and the
// reachability's notices; the window refreshes it when it is shown.
class RZMainWindowNotice : public QFrame
{
    Q_OBJECT
public:
    enum class Reason { None, NoCredentials, Offline, NotSignedIn };

    // What the bar asks; an empty function counts as "all is well" (and no
    // sign-in). The defaults ask the application delegate, and say "all is
    // well" while there is none.
    struct Sources
    {
        std::function<bool()> hasCredentials;
        std::function<bool()> isOnline;
        std::function<bool()> isSignedIn;
        std::function<void()> signIn;
    };
    static Sources delegateSources();

    explicit RZMainWindowNotice(QWidget* parent = nullptr);
    ~RZMainWindowNotice() override;
    void setSources(Sources sources);

    void refresh();
    Reason reason() const { return m_reason; }
    QString text() const;
    QPushButton* signInButton() const { return m_signIn; }

private:
    Sources m_sources;
    Reason m_reason = Reason::None;
    QLabel* m_text = nullptr;
    QPushButton* m_signIn = nullptr;
    std::vector<qv::Observation> m_observations;
};
