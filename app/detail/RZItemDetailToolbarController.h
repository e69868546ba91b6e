#pragma once

#include <app/controls/MVKeywordView.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

class RZItemDetailToolbarView;

// Feeds the detail segment bar its three keywords ("Description", "Details",
// "Images", localised), keeps the selected segment and tells its target of
// every selection: the action is the name of a method of the target taking
// the controller ("segmentedControlAction"). Main thread only.
class RZItemDetailToolbarController : public QObject, public MVKeywordViewDelegate
{
    Q_OBJECT
public:
    explicit RZItemDetailToolbarController(QObject* parent = nullptr);

    // Once the bar is set: gives it the keywords, becomes its delegate and
    // selects segment 0.
    void awakeFromNib();

    // The keywords of segments 0, 1 and 2.
    QStringList toolbarButtons() const;
    // Raises "unhandled toolbar segment <n>" for a segment other than 0-2.
    QString keywordForSegment(qint64 segment) const;
    // 0 for a keyword that is no segment's.
    qint64 segmentForKeyword(const QString& keyword) const;

    qint64 selectedSegment() const { return m_selectedSegment; }
    // Selects the segment's keyword on the bar (which reports the selection
    // once, when it changes) and keeps the number.
    void setSelectedSegment(qint64 segment);

    void keywordViewDidSelectKeyword(MVKeywordView* view, const QString& keyword) override;

    QObject* target() const { return m_target.data(); }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    RZItemDetailToolbarView* toolbar() const { return m_toolbar.data(); }
    void setToolbar(RZItemDetailToolbarView* toolbar) { m_toolbar = toolbar; }
    std::shared_ptr<MVKeywordArrayController> arrayController() const { return m_arrayController; }
    void setArrayController(std::shared_ptr<MVKeywordArrayController> controller)
    {
        m_arrayController = std::move(controller);
    }

private:
    qint64 m_selectedSegment = 0;
    QPointer<QObject> m_target;
    QByteArray m_action;
    QPointer<RZItemDetailToolbarView> m_toolbar;
    std::shared_ptr<MVKeywordArrayController> m_arrayController;
};
