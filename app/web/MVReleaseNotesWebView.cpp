#include <updater/MVReleaseNotesView.h>

#include <MVKit/MVWebModule.h>

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <functional>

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

// The offer window's page: the engine's view with a page that shows only what
// the window loads. Views of one parent share its off-the-record profile.
class MVReleaseNotesWebView final : public MVReleaseNotesView
{
public:
    MVReleaseNotesWebView(const Opener& opener, QWidget* parent) : MVReleaseNotesView(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(this);
        m_page = new MVReleaseNotesPage(sharedProfile(parent), opener, m_view);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(m_view);
        connect(m_view, &QWebEngineView::loadFinished, this, &MVReleaseNotesView::loadFinished);
    }
    ~MVReleaseNotesWebView() override
    {
        // The page goes before its profile, which may be this view's own.
        delete m_view;
    }

    void loadOwnHtml(const QString& html) override { m_page->loadOwnHtml(html); }
    void stop() override { m_view->stop(); }
    QWidget* engineView() const override { return m_view; }

private:
    // Off the record: nothing the notes load is kept on disk.
    QWebEngineProfile* sharedProfile(QWidget* parent)
    {
        QObject* owner = parent ? static_cast<QObject*>(parent) : this;
        const QString name = QStringLiteral("releaseNotesProfile");
        if (auto* profile = owner->findChild<QWebEngineProfile*>(name, Qt::FindDirectChildrenOnly))
            return profile;
        auto* profile = new QWebEngineProfile(owner);
        profile->setObjectName(name);
        return profile;
    }

    QWebEngineView* m_view = nullptr;
    MVReleaseNotesPage* m_page = nullptr;
};

} // namespace

// The updater's entry (MVReleaseNotesView::create).
extern "C" Q_DECL_EXPORT MVReleaseNotesView* quorvaneMakeReleaseNotesView(const MVReleaseNotesView::Opener* opener,
                                                                          QWidget* parent)
{
    return new MVReleaseNotesWebView(*opener, parent);
}
