/*
 * Builds the offer window and turns its buttons into one choice for the delegate. The constructor
 * makes the widgets but leaves them without content; windowDidLoad then fills in the title, the
 * pages and the install button's text, so the delegate should be set before it. Page text passes
 * through loadData, which puts it into a wrapper page from the program's resources. A finished
 * load hides the spinner, and a button press ends in endWithSenderTag.
 */
#include "MVUpdateAlertController.h"

#include "MVUpdaterStrings.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

static void initUpdaterResources()
{
    // Q_INIT_RESOURCE must stand outside a namespace, hence this global function. It registers
    // resources that a static library would otherwise leave out.
    Q_INIT_RESOURCE(updater);
}

MVUpdateAlertController::MVUpdateAlertController(MVUpdaterReleasePtr release, QWidget* parent)
    : QDialog(parent), m_release(std::move(release))
{
    initUpdaterResources();
    setObjectName(QStringLiteral("updaterAlertPanel"));
    setWindowTitle(QStringLiteral("Quorvane"));
    m_openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // Going through openLink reads m_openURL at click time, so a handler set after the views were
    // made still takes effect.
    auto opener = [this](const QUrl& url) { openLink(url); };

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleText"));
    QFont heading = m_titleLabel->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    m_titleLabel->setFont(heading);
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_releaseWebView = MVReleaseNotesView::create(opener, this);
    m_releaseWebView->setObjectName(QStringLiteral("releaseWebView"));
    m_updateConditionsWebView = MVReleaseNotesView::create(opener, this);
    m_updateConditionsWebView->setObjectName(QStringLiteral("updateConditionsWebView"));
    m_updateConditionsWebView->setMaximumHeight(120);
    m_updateConditionsWebView->hide();

    m_releaseNotesSpinner = new QProgressBar(this);
    // An empty range makes the bar a busy indicator with no percentage.
    m_releaseNotesSpinner->setRange(0, 0);
    m_releaseNotesSpinner->setTextVisible(false);
    m_releaseNotesSpinner->setFixedSize(32, 32);
    m_releaseNotesSpinner->hide();

    m_startUpdateButton = new QPushButton(MVUpdaterLocalizedString("Install Update"), this);
    m_laterButton = new QPushButton(MVUpdaterLocalizedString("Remind Me Later"), this);
    m_skipButton = new QPushButton(MVUpdaterLocalizedString("Skip This Version"), this);
    m_startUpdateButton->setDefault(true);
    // The tags double as the choice values the delegate receives: 0 install, 1 later, 2 skip.
    // buttonWithTag uses the same numbers, so the two must change together.
    const std::pair<QPushButton*, qint32> tagged[] = {
        {m_startUpdateButton, 0}, {m_laterButton, 1}, {m_skipButton, 2}};
    for (const auto& entry : tagged) {
        QPushButton* const button = entry.first;
        const qint32 tag = entry.second;
        button->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag = tag] { endWithSenderTag(tag); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_skipButton);
    buttons->addStretch(1);
    buttons->addWidget(m_laterButton);
    buttons->addWidget(m_startUpdateButton);
    auto* notes = new QVBoxLayout;
    notes->addWidget(m_releaseNotesSpinner, 0, Qt::AlignCenter);
    notes->addWidget(m_releaseWebView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addLayout(notes, 1);
    layout->addWidget(m_updateConditionsWebView);
    layout->addLayout(buttons);
    resize(620, 460);

    // The result is ignored: a failed load also ends the waiting, since the fallback view reports
    // false and shows its reason itself.
    connect(m_releaseWebView, &MVReleaseNotesView::loadFinished, this, [this](bool) {
        m_webViewFinishedLoading = true;
        m_releaseNotesSpinner->hide();
        m_releaseWebView->update();
    });
}

// Both views share a profile owned by this window. Left to the base destructor, the children would
// go in its order, which could take the profile before a view. A child deleted here leaves the
// parent's list, so it is not deleted twice.
MVUpdateAlertController::~MVUpdateAlertController()
{
    // Pages go before their profile.
    delete m_releaseWebView;
    delete m_updateConditionsWebView;
}

QPushButton* MVUpdateAlertController::buttonWithTag(qint32 tag) const
{
    switch (tag) {
    case 0:
        return m_startUpdateButton;
    case 1:
        return m_laterButton;
    case 2:
        return m_skipButton;
    default:
        return nullptr;
    }
}

void MVUpdateAlertController::windowDidLoad()
{
    m_titleText = m_release ? m_release->title : QString();
    m_titleLabel->setText(m_titleText);
    displayReleaseNotes();
    // Without a delegate the button keeps the constructor's "Install Update".
    if (m_delegate)
        m_startUpdateButton->setText(m_delegate->updateButtonTitleForUpdateAlert(this));
}

void MVUpdateAlertController::displayReleaseNotes()
{
    m_releaseNotesSpinner->show();
    m_webViewFinishedLoading = false;
    if (!m_release)
        return;
    loadData(m_release->releaseNotes, m_releaseWebView, QStringLiteral("updaterReleaseNotes"));
    // The conditions use the same wrapper as the notes. When they are empty, loadData loads
    // nothing and the next line keeps the view hidden.
    loadData(m_release->updateConditions, m_updateConditionsWebView, QStringLiteral("updaterReleaseNotes"));
    m_updateConditionsWebView->setVisible(!m_release->updateConditions.isEmpty());
}

QString MVUpdateAlertController::htmlWrapper(const QString& resourceName)
{
    // This method is static and may run before any window exists, so it cannot rely on the
    // constructor's call.
    initUpdaterResources();
    QFile file(QStringLiteral(":/updater/%1.html").arg(resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MVUpdateAlertController::loadData(const QByteArray& data, MVReleaseNotesView* view,
                                       const QString& htmlWrapperResourceName)
{
    if (data.isEmpty() || !view)
        return;
    // With a wrapper of <body>__RELEASE_NOTES__</body> and data <p>Fixed</p>, the page becomes
    // <body><p>Fixed</p></body>. A wrapper that is missing or empty leaves the data as the whole
    // page.
    QString html = htmlWrapper(htmlWrapperResourceName);
    if (html.isEmpty())
        html = QString::fromUtf8(data);
    else
        html.replace(QLatin1String("__RELEASE_NOTES__"), QString::fromUtf8(data));
    view->loadOwnHtml(html);
}

// The delegate comes last, so the page has been stopped and the window closed before it acts on
// the choice.
void MVUpdateAlertController::endWithSenderTag(qint32 tag)
{
    m_releaseWebView->stop();
    close();
    if (m_delegate)
        m_delegate->updateAlertFinishedWithChoice(this, tag);
}

void MVUpdateAlertController::openLink(const QUrl& url)
{
    if (m_openURL)
        m_openURL(url);
}
