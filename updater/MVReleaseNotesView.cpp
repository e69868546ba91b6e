/*
 * Gives a window its page view: the one the web module makes, or a plain label with the reason
 * when the module's entry cannot be had. Both share one interface, so callers need no special
 * case.
 */
#include "MVReleaseNotesView.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVWebModule.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Without the web module: the window still offers the update, and says why
// its notes are missing.
class UnavailableNotesView final : public MVReleaseNotesView
{
public:
    UnavailableNotesView(const QString& why, QWidget* parent) : MVReleaseNotesView(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QCoreApplication::translate("MVUpdater", "The release notes cannot be shown: %1").arg(why),
                                 this);
        label->setObjectName(QStringLiteral("releaseNotesFailure"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    void loadOwnHtml(const QString&) override
    {
        // Emitted from the event loop, so loadOwnHtml returns first. With this as context, a view
        // deleted before then emits nothing.
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    }
    void stop() override {}
    QWidget* engineView() const override { return nullptr; }
};

} // namespace

MVReleaseNotesView* MVReleaseNotesView::create(Opener opener, QWidget* parent)
{
    QString why;
    // make gets the address of this function's own parameter, which is valid only until create
    // returns.
    if (const auto make = MV_WEB_MODULE_ENTRY(quorvaneMakeReleaseNotesView, &why))
        return make(&opener, parent);
    MVLog("The release notes cannot be shown: %@", why);
    return new UnavailableNotesView(why, parent);
}
