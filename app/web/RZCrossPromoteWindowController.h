#pragma once

#include <app/detail/RZCrossPromotePage.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The maker's page about its mobile application, run application-modal at
// launch; "App Store" closes it and opens the store page in the browser,
// "Close" and the window's close button only close it. Links of the page
// open in the browser, never in the window. The addresses are settings
// (RZCrossPromotePage), empty by default: without a page there is no window.
// Main thread.

class RZCrossPromoteWindowController : public QObject
{
    Q_OBJECT
public:
    // Shows the window and returns once it was closed (window: not used).
    static void runCrossPromoteSheetForWindow(QWidget* window);
    // Tests: told the controller once its window is up, inside the modal run.
    static void setShownObserver(std::function<void(RZCrossPromoteWindowController*)> observer);

    RZCrossPromoteWindowController();
    ~RZCrossPromoteWindowController() override;

    void windowDidLoad();
    void cancelAction();
    void appStoreAction();
    QDialog* window() const;
    QWebEngineView* webView() const;
    bool isRunning() const { return m_running; }

private:
    void run();
    void endModal();

    QPointer<QDialog> m_window;
    QPointer<QWebEngineView> m_webView;
    QWebEngineProfile* m_profile = nullptr;
    bool m_running = false;
};
