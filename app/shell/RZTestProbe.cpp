/*
 * Lets an outside test look at and nudge the running program over a local socket. The probe starts
 * only when an environment variable names the socket; a client then sends one line of JSON and
 * gets one line back before the connection is closed. answer picks the command: it describes the
 * widget tree through describe and rowsOf, takes pictures, or triggers the refresh timer or a
 * reachability check. Requests are handled in the event loop, so widgets are read between other
 * events and a large answer holds up the interface. Many of the texts pass through looksSecret,
 * which replaces token-like ones.
 */
#include "RZTestProbe.h"
#include "RZAppDelegate.h"
#include "RZSourceListController.h"

#include <MVKit/MVReachabilityManager.h>
#include <platform/Clock.h>

#include <app/controls/MVKeywordArrayController.h>
#include <app/controls/MVKeywordView.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QBuffer>
#include <QScreen>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QWindow>
#include <cstdio>

namespace {

// One allowance per item view, shared by all levels of its tree, so a huge model can't make the
// answer endless.
constexpr int kMaxRows = 500;

QJsonObject rect(const QRect& r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()}, {QStringLiteral("w"), r.width()},
            {QStringLiteral("h"), r.height()}};
}

// The whole text is replaced, not just the matching part, so a client sees that something was
// there but not what it was.
QString shown(const QString& text)
{
    return RZTestProbe::looksSecret(text) ? QStringLiteral("<hidden>") : text;
}

// Lists column 0 of the rows below parent, depth first. budget is a reference, so nested calls
// draw on the same allowance. It is tested before a row starts and lowered after the row is done:
// with 3 left, a parent with five children lists three of them and is then still added itself,
// which leaves -1 and stops the loop.
QJsonArray rowsOf(QAbstractItemView* view, const QModelIndex& parent, int& budget)
{
    QJsonArray rows;
    QAbstractItemModel* model = view->model();
    if (!model)
        return rows;
    for (int r = 0; r < model->rowCount(parent) && budget > 0; ++r, --budget) {
        const QModelIndex index = model->index(r, 0, parent);
        QJsonObject row{{QStringLiteral("text"), shown(index.data(Qt::DisplayRole).toString())}};
        // Counts and badges of custom rows live in user roles.
        QJsonObject roles;
        // The keys are offsets from Qt::UserRole, so "0" is UserRole itself and "15" the last one
        // looked at. Strings are kept as text and built-in types that convert to a number as
        // integers; custom types and object pointers are left out because JSON has no useful form
        // for them.
        for (int role = Qt::UserRole; role < Qt::UserRole + 16; ++role) {
            const QVariant v = index.data(role);
            if (v.typeId() == QMetaType::QString)
                roles.insert(QString::number(role - Qt::UserRole), shown(v.toString()));
            else if (v.canConvert<qlonglong>() && v.typeId() != QMetaType::QObjectStar && v.typeId() < QMetaType::User)
                roles.insert(QString::number(role - Qt::UserRole), v.toLongLong());
        }
        if (!roles.isEmpty())
            row.insert(QStringLiteral("roles"), roles);
        // visualRect is relative to the viewport, so it is mapped to the screen for a test that
        // clicks there. A row without a valid rectangle, such as a child of a collapsed tree node,
        // is listed without geometry.
        const QRect vr = view->visualRect(index);
        if (vr.isValid())
            row.insert(QStringLiteral("geometry"),
                       rect(QRect(view->viewport()->mapToGlobal(vr.topLeft()), vr.size())));
        // Asked of the model and not of the view, so children of collapsed rows are listed too.
        if (model->hasChildren(index)) {
            const QJsonArray children = rowsOf(view, index, budget);
            if (!children.isEmpty())
                row.insert(QStringLiteral("rows"), children);
        }
        rows.append(row);
    }
    return rows;
}

// Finds a visible top-level window by object name. An empty name means the active window or, when
// none of the program's windows is active, the first visible main window. A name that matches
// nothing gives null and never falls back to another window.
QWidget* windowNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (name.isEmpty() ? w->isActiveWindow() : w->objectName() == name))
            return w;
    if (name.isEmpty())
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QMainWindow*>(w))
                return w;
    return nullptr;
}

// The program's delegate, when the application's own is running.
std::shared_ptr<RZAppDelegate> appDelegate()
{
    // Null when the running delegate is of another type; the commands then leave out the parts
    // that need it or answer with an error.
    return std::dynamic_pointer_cast<RZAppDelegate>(RZCAppDelegate());
}

} // namespace

bool RZTestProbe::looksSecret(const QString& text)
{
    // Tokens are long runs without spaces (OAuth access and refresh tokens,
    // the demo's "demo-access-..."); ordinary texts have spaces or are short.
    static const QRegularExpression tokenLike(QStringLiteral("[A-Za-z0-9+/=_#^.-]{32,}"));
    // The two demo prefixes count at any length. Otherwise a run of at least 32 token characters
    // is needed, so 31 letters in a row pass and 32 are hidden. A text containing "://" is exempt
    // from the length rule, since addresses often have runs that long.
    return text.contains(QLatin1String("demo-access-")) || text.contains(QLatin1String("demo-refresh-")) ||
           (tokenLike.match(text).hasMatch() && !text.contains(QLatin1String("://")));
}

RZTestProbe::RZTestProbe(QObject* parent) : QObject(parent) {}

// Null means that no probe is running, either because the variable is unset or empty or because
// listening failed. In both cases the program goes on without one. A probe that did start belongs
// to parent.
RZTestProbe* RZTestProbe::startFromEnvironment(QObject* parent)
{
    const QString path = qEnvironmentVariable("QV_TEST_PROBE");
    if (path.isEmpty())
        return nullptr;
    auto* probe = new RZTestProbe(parent);
    if (!probe->listen(path)) {
        std::fprintf(stderr, "quorvane: the test probe cannot listen on %s\n", qPrintable(path));
        // The server is a child of the probe and goes with it.
        delete probe;
        return nullptr;
    }
    return probe;
}

bool RZTestProbe::listen(const QString& path)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind by a crashed run would make listen fail, so it is removed first.
    // This has to happen before listen, which creates the new one.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    // Comes after listen because the socket file does not exist earlier. It leaves reading and
    // writing to the owner alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting clients, so the queue is emptied
        // each time.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // A request may arrive in pieces. Nothing is read until a line end is there, and
                // the next readyRead tries again with what has been buffered.
                if (!socket->canReadLine())
                    return;
                // At most 65536 bytes are taken. A longer line is cut, no longer parses as JSON
                // and ends up as an unknown command.
                const QByteArray line = socket->readLine(1 << 16);
                socket->write(QJsonDocument(answer(line)).toJson(QJsonDocument::Compact) + '\n');
                // The socket closes only after the answer has been written out, and its
                // disconnected signal then deletes it. The client can simply read to the end, but
                // needs a new connection for its next request.
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

// Describes a widget and, by calling itself, all its child widgets. Name, class, state and
// geometry are there for each widget; the other keys appear only when they apply, so a client must
// treat a missing key as empty. Geometry is in screen coordinates and leaves out a window's frame.
QJsonObject RZTestProbe::describe(QWidget* w)
{
    QJsonObject o{{QStringLiteral("name"), w->objectName()},
                  {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                  {QStringLiteral("visible"), w->isVisible()},
                  {QStringLiteral("enabled"), w->isEnabled()},
                  {QStringLiteral("geometry"), rect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))}};
    if (w->isWindow())
        o.insert(QStringLiteral("title"), w->windowTitle());
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString(); // never a password
    else if (auto* box = qobject_cast<QComboBox*>(w))
        text = box->currentText();
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        text = group->title();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        text = plain->toPlainText().left(2000);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        text = rich->toPlainText().left(2000);
    // An empty text adds no key, so a password field looks the same as an empty one.
    if (!text.isEmpty())
        o.insert(QStringLiteral("text"), shown(text));
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->placeholderText().isEmpty())
        o.insert(QStringLiteral("placeholder"), edit->placeholderText());
    if (w->inherits("QWebEngineView")) {
        // Which page a web view shows (its address without the query); read
        // through its properties, so the probe needs no web engine of its own.
        o.insert(QStringLiteral("pageTitle"), shown(w->property("title").toString()));
        o.insert(QStringLiteral("url"),
                 w->property("url").toUrl().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    }
    if (auto* bar = qobject_cast<MVKeywordView*>(w); bar && bar->arrayController()) {
        // A keyword bar (the detail pane's pages): its keywords and the chosen ones.
        o.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(bar->arrayController()->arrangedObjects()));
        o.insert(QStringLiteral("selectedKeywords"),
                 QJsonArray::fromStringList(bar->arrayController()->selectedObjects()));
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        QJsonArray names;
        for (int i = 0; i < tabs->count(); ++i)
            names.append(tabs->tabText(i));
        o.insert(QStringLiteral("tabs"), names);
        o.insert(QStringLiteral("current"), tabs->currentIndex());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        // Each view starts with a fresh allowance, so one long list doesn't shorten the next.
        int budget = kMaxRows;
        o.insert(QStringLiteral("rows"), rowsOf(view, view->rootIndex(), budget));
        // Reported apart from the rows, so the current item is known even when it lies beyond the
        // row limit.
        const QModelIndex current = view->currentIndex();
        if (current.isValid())
            o.insert(QStringLiteral("currentText"), shown(current.data(Qt::DisplayRole).toString()));
    }
    QJsonArray actions;
    auto* menu = qobject_cast<QMenu*>(w);
    auto* bar = qobject_cast<QMenuBar*>(w);
    // These are the actions attached to the widget itself: a menu's entries, but also shortcuts
    // added to a plain widget. Only menus and menu bars know where an action is drawn, so other
    // widgets give an invalid rectangle and no geometry.
    for (QAction* a : w->actions()) {
        if (a->isSeparator())
            continue;
        QJsonObject action{{QStringLiteral("name"), a->objectName()},
                           {QStringLiteral("text"), a->text()},
                           {QStringLiteral("enabled"), a->isEnabled()}};
        if (!a->shortcut().isEmpty())
            action.insert(QStringLiteral("shortcut"), a->shortcut().toString(QKeySequence::PortableText));
        // Where a click lands on a menu's item (a shown menu, the menu bar).
        const QRect r = menu ? menu->actionGeometry(a) : bar ? bar->actionGeometry(a) : QRect();
        if (r.isValid() && w->isVisible())
            action.insert(QStringLiteral("geometry"), rect(QRect(w->mapToGlobal(r.topLeft()), r.size())));
        actions.append(action);
    }
    if (!actions.isEmpty())
        o.insert(QStringLiteral("actions"), actions);
    // children() also holds layouts, actions and other objects, hence the cast to a widget.
    QJsonArray children;
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child))
            children.append(describe(cw));
    if (!children.isEmpty())
        o.insert(QStringLiteral("children"), children);
    return o;
}

QJsonObject RZTestProbe::answer(const QByteArray& requestLine)
{
    // Input that is not a JSON object gives an empty object here, so cmd is empty and the request
    // reaches the unknown-command answer at the end.
    const QJsonObject request = QJsonDocument::fromJson(requestLine.trimmed()).object();
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("tree")) {
        // Main windows are listed even while hidden, so a test can tell a hidden main window from
        // one that was never made. Other top-level widgets, such as dialogs and open menus, appear
        // only while visible.
        QJsonArray windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() || qobject_cast<QMainWindow*>(w))
                windows.append(describe(w));
        QWidget* active = QApplication::activeWindow();
        QJsonObject tree{{QStringLiteral("windows"), windows},
                         {QStringLiteral("active"), active ? active->objectName() : QString()},
                         // What the program itself goes by (a push in front is an alert).
                         {QStringLiteral("applicationActive"),
                          QGuiApplication::applicationState() == Qt::ApplicationActive}};
        // The host whose reachability decides "online", as the launch set it up.
        const auto delegate = appDelegate();
        // Each step tolerates a null from the one before. The local shared pointer keeps the
        // delegate alive while the raw pointers taken from it are in use.
        const MVReachabilityManager* watcher = delegate ? delegate->reachabilityManager() : nullptr;
        if (const MVNetworkReachability* handle = watcher ? watcher->networkReachability() : nullptr)
            tree.insert(QStringLiteral("reachability"),
                        QJsonObject{{QStringLiteral("host"), handle->host()}, {QStringLiteral("port"), int(handle->port())},
                                    {QStringLiteral("status"), qint64(watcher->networkReachabilityStatus())},
                                    {QStringLiteral("online"), delegate->isOnline()}});
        // These two values show where the refresh cycle stands: how many searches are still
        // running, and whether a timer exists for the next round.
        if (const auto sourceList = delegate ? delegate->sourceListController() : nullptr)
            tree.insert(QStringLiteral("refreshCycle"),
                        QJsonObject{{QStringLiteral("running"), qint64(sourceList->searchRequestIDsWithFindingOperationsRunning().size())},
                                    {QStringLiteral("timerPending"), sourceList->timer() != nullptr}});
        return tree;
    }
    if (cmd == QLatin1String("fireRefreshCycle")) {
        // The timer itself fires (on the next pass of the event loop), so the
        // cycle runs exactly as it does when its 180 s are up.
        const auto delegate = appDelegate();
        const auto sourceList = delegate ? delegate->sourceListController() : nullptr;
        qv::Timer* timer = sourceList ? sourceList->timer() : nullptr;
        // No timer means there is nothing to fire, so the client gets an error and can ask again
        // later.
        if (!timer)
            return {{QStringLiteral("error"), QStringLiteral("no refresh timer pending")}};
        timer->start(0);
        return {{QStringLiteral("fired"), true}};
    }
    if (cmd == QLatin1String("checkReachability")) {
        const auto delegate = appDelegate();
        MVReachabilityManager* watcher = delegate ? delegate->reachabilityManager() : nullptr;
        MVNetworkReachability* handle = watcher ? watcher->networkReachability() : nullptr;
        if (!handle)
            return {{QStringLiteral("error"), QStringLiteral("no reachability watcher")}};
        // The answer doesn't carry the outcome; the status and online values in a later tree
        // answer do.
        handle->checkNow();
        return {{QStringLiteral("checking"), true}};
    }
    // Stands before the general grab so that "screen" is not looked up as a window name. It takes
    // no notice of the format field and always answers with PNG; without a screen the png text is
    // empty.
    if (cmd == QLatin1String("grab") && request.value(QStringLiteral("window")).toString() == QLatin1String("screen")) {
        // The whole screen as the display shows it: window frames, pop-ups, other programs.
        QScreen* screen = QGuiApplication::primaryScreen();
        QByteArray image;
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        if (screen)
            screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG");
        return {{QStringLiteral("name"), QStringLiteral("screen")}, {QStringLiteral("png"), QString::fromLatin1(image.toBase64())}};
    }
    if (cmd == QLatin1String("grab")) {
        // A missing window field reads as an empty name, which windowNamed takes as the active
        // window.
        QWidget* w = windowNamed(request.value(QStringLiteral("window")).toString());
        if (!w)
            return {{QStringLiteral("error"), QStringLiteral("no such window")}};
        // PNG for the screenshots kept; PPM (raw RGB) for the test to read pixels without an image library.
        const bool ppm = request.value(QStringLiteral("format")).toString() == QLatin1String("ppm");
        QByteArray image;
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        // grab renders the widget and its children themselves, so window frames and anything lying
        // on top are not in the picture. The conversion to RGB888 drops transparency and gives
        // three bytes per pixel.
        w->grab().toImage().convertToFormat(QImage::Format_RGB888).save(&buffer, ppm ? "PPM" : "PNG");
        return {{QStringLiteral("name"), w->objectName()},
                {ppm ? QStringLiteral("ppm") : QStringLiteral("png"), QString::fromLatin1(image.toBase64())}};
    }
    // Also reached by an empty or unreadable request, so a client gets an answer in any case.
    return {{QStringLiteral("error"), QStringLiteral("unknown command")}};
}
