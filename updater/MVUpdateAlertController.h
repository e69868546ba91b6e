#pragma once

#include "MVReleaseNotesView.h"
#include "MVUpdaterRelease.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class MVUpdateAlertController;

class MVUpdateAlertControllerDelegate
{
public:
    virtual ~MVUpdateAlertControllerDelegate() = default;
    // 0 install, 1 later, 2 skip.
    virtual void updateAlertFinishedWithChoice(MVUpdateAlertController* alert, qint32 choice) = 0;
    virtual QString updateButtonTitleForUpdateAlert(MVUpdateAlertController* alert) = 0;
};

// The offer window: the release's title, its release notes and update
// conditions, and the buttons install (tag 0), later (1) and skip (2).
// The notes come from the feed, so they are shown without scripts or plugins;
// only the initial load runs, and a clicked http or https link opens in the
// browser while nothing else navigates. Main thread.
class MVUpdateAlertController : public QDialog
{
    Q_OBJECT
public:
    explicit MVUpdateAlertController(MVUpdaterReleasePtr release, QWidget* parent = nullptr);
    ~MVUpdateAlertController() override;

    // The delegate must outlive the window or be cleared.
    void setDelegate(MVUpdateAlertControllerDelegate* delegate) { m_delegate = delegate; }
    // Opens a clicked link (the default browser unless replaced).
    void setOpenURLHandler(std::function<bool(const QUrl&)> handler) { m_openURL = std::move(handler); }

    // Fills the window: title, notes, the install button's title.
    void windowDidLoad();
    void displayReleaseNotes();
    // Loads data into the view, inside the wrapper page when it exists.
    void loadData(const QByteArray& data, MVReleaseNotesView* view, const QString& htmlWrapperResourceName);
    // The three buttons' action.
    void endWithSenderTag(qint32 tag);

    MVUpdaterReleasePtr releaseItem() const { return m_release; }
    QString titleText() const { return m_titleText; }
    bool webViewFinishedLoading() const { return m_webViewFinishedLoading; }
    MVReleaseNotesView* releaseWebView() const { return m_releaseWebView; }
    MVReleaseNotesView* updateConditionsWebView() const { return m_updateConditionsWebView; }
    QPushButton* startUpdateButton() const { return m_startUpdateButton; }
    QPushButton* buttonWithTag(qint32 tag) const;

    // The release-notes wrapper's text, or empty when it is missing.
    static QString htmlWrapper(const QString& resourceName);

private:
    void openLink(const QUrl& url);

    MVUpdaterReleasePtr m_release;
    MVUpdateAlertControllerDelegate* m_delegate = nullptr;
    std::function<bool(const QUrl&)> m_openURL;
    QString m_titleText;
    bool m_webViewFinishedLoading = false;
    QLabel* m_titleLabel;
    MVReleaseNotesView* m_releaseWebView;
    MVReleaseNotesView* m_updateConditionsWebView;
    QProgressBar* m_releaseNotesSpinner;
    QPushButton* m_startUpdateButton;
    QPushButton* m_laterButton;
    QPushButton* m_skipButton;
};
