#include "MVUpdateAlertController.h"

#include "MVUpdaterStrings.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

static void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace {

bool isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A page that shows only what the window loads into it. Every navigation the
// content starts is refused; a clicked web link goes to the opener.
class MVReleaseNotesPage : public QWebEnginePage
{
public:
    MVReleaseNotesPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> opener, QObject* parent)
        : QWebEnginePage(profile, parent), m_opener(std::move(opener))
    {
        QWebEngineSettings* s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    }

    // Lets exactly one load through: the one the window starts next.
    void loadOwnHtml(const QString& html)
    {
        m_allowedLoads = 1;
        setHtml(html);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && m_allowedLoads > 0 && type != NavigationTypeLinkClicked) {
            --m_allowedLoads;
            return true;
        }
        if (type == NavigationTypeLinkClicked && isWebLink(url))
            m_opener(url);
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        // A link meant for a new window: catch its first navigation.
        return new LinkCatcher(profile(), m_opener, this);
    }

private:
    class LinkCatcher : public QWebEnginePage
    {
    public:
        LinkCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> opener, QObject* parent)
            : QWebEnginePage(profile, parent), m_opener(std::move(opener))
        {
            settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        }

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
        {
            if (isWebLink(url))
                m_opener(url);
            deleteLater();
            return false;
        }

    private:
        std::function<void(const QUrl&)> m_opener;
    };

    std::function<void(const QUrl&)> m_opener;
    int m_allowedLoads = 0;
};

} // namespace

MVUpdateAlertController::MVUpdateAlertController(MVUpdaterReleasePtr release, QWidget* parent)
    : QDialog(parent), m_release(std::move(release))
{
    initUpdaterResources();
    setObjectName(QStringLiteral("updaterAlertPanel"));
    setWindowTitle(QStringLiteral("Quorvane"));
    m_openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // Off the record: nothing the notes load is kept on disk.
    m_profile = new QWebEngineProfile(this);
    auto opener = [this](const QUrl& url) { openLink(url); };

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleText"));
    QFont heading = m_titleLabel->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    m_titleLabel->setFont(heading);
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_releaseWebView = new QWebEngineView(this);
    m_releaseWebView->setObjectName(QStringLiteral("releaseWebView"));
    m_releaseWebView->setPage(new MVReleaseNotesPage(m_profile, opener, m_releaseWebView));
    m_releaseWebView->setContextMenuPolicy(Qt::NoContextMenu);
    m_updateConditionsWebView = new QWebEngineView(this);
    m_updateConditionsWebView->setObjectName(QStringLiteral("updateConditionsWebView"));
    m_updateConditionsWebView->setPage(new MVReleaseNotesPage(m_profile, opener, m_updateConditionsWebView));
    m_updateConditionsWebView->setContextMenuPolicy(Qt::NoContextMenu);
    m_updateConditionsWebView->setMaximumHeight(120);
    m_updateConditionsWebView->hide();

    m_releaseNotesSpinner = new QProgressBar(this);
    m_releaseNotesSpinner->setRange(0, 0);
    m_releaseNotesSpinner->setTextVisible(false);
    m_releaseNotesSpinner->setFixedSize(32, 32);
    m_releaseNotesSpinner->hide();

    m_startUpdateButton = new QPushButton(MVUpdaterLocalizedString("Install Update"), this);
    m_laterButton = new QPushButton(MVUpdaterLocalizedString("Remind Me Later"), this);
    m_skipButton = new QPushButton(MVUpdaterLocalizedString("Skip This Version"), this);
    m_startUpdateButton->setDefault(true);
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

    connect(m_releaseWebView, &QWebEngineView::loadFinished, this, [this](bool) {
        m_webViewFinishedLoading = true;
        m_releaseNotesSpinner->hide();
        m_releaseWebView->update();
    });
}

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
    loadData(m_release->updateConditions, m_updateConditionsWebView, QStringLiteral("updaterReleaseNotes"));
    m_updateConditionsWebView->setVisible(!m_release->updateConditions.isEmpty());
}

QString MVUpdateAlertController::htmlWrapper(const QString& resourceName)
{
    initUpdaterResources();
    QFile file(QStringLiteral(":/updater/%1.html").arg(resourceName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void MVUpdateAlertController::loadData(const QByteArray& data, QWebEngineView* view,
                                       const QString& htmlWrapperResourceName)
{
    if (data.isEmpty() || !view)
        return;
    QString html = htmlWrapper(htmlWrapperResourceName);
    if (html.isEmpty())
        html = QString::fromUtf8(data);
    else
        html.replace(QLatin1String("__RELEASE_NOTES__"), QString::fromUtf8(data));
    static_cast<MVReleaseNotesPage*>(view->page())->loadOwnHtml(html);
}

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
