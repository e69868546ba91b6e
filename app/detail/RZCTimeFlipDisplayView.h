#pragma once

#include "RZCFlipDisplayFlipperGroup.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace qv {
class Timer;
}

// A split-flap countdown to an end date: days, hours and minutes with a day
// or more left, else hours, minutes and seconds with leading zeros dimmed and
// the last minute's seconds on red cards; the "RZFD-Expired" plate once the
// end has passed. Ticks every 0.1 s on the platform clock between
// startTimer() and stopTimer(). One painted widget: the groups and cards are
// drawn by it. Main thread only.
class RZCTimeFlipDisplayView : public QWidget
{
    Q_OBJECT
public:
    explicit RZCTimeFlipDisplayView(QWidget* parent = nullptr);
    ~RZCTimeFlipDisplayView() override;

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 82;
    static constexpr double kTickSeconds = 0.1;
    // The day groups hold two digits: further ends show 99 days.
    static constexpr qint64 kMaximumDays = 99;

    bool goodTillCanceled() const { return m_goodTillCanceled; }
    void setGoodTillCanceled(bool gtc) { m_goodTillCanceled = gtc; }
    bool expired() const { return m_expired; }
    void setExpired(bool expired) { m_expired = expired; }
    bool isIn24hMode() const { return m_isIn24hMode; }
    QDateTime localEndTime() const { return m_localEndTime; }
    void setLocalEndTime(const QDateTime& end) { m_localEndTime = end; }

    // The ten groups in index order (days, hours, minutes, seconds, last-minute seconds).
    const std::vector<std::unique_ptr<RZCFlipDisplayFlipperGroup>>& flipperGroups() const { return m_groups; }
    RZCFlipDisplayFlipperGroup& group(int index) const;

    // The window's device pixel ratio, else the primary screen's, else 1.
    virtual double scaleFactor() const;
    double oldScaleFactor() const { return m_oldScaleFactor; }
    // Rebuilds the groups and plates (the digits start again from 0).
    void setupWithFrame(const QRect& frame);
    // Rebuilds when the scale factor changed since the last build.
    void viewDidChangeBackingProperties();

    void startTimer();
    void stopTimer();
    bool isTimerRunning() const;
    void handleSecondsTimer();
    void changeLayout();

    enum class Plate { Expired, GoodTillCanceled, Hours, Days };
    bool isPlateShown(Plate plate) const;

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct PlateLayer
    {
        QImage image;
        bool hidden = true;
    };
    PlateLayer& plate(Plate plate);
    void startAnimationFrames();

    bool m_goodTillCanceled = false;
    bool m_expired = false;
    bool m_isIn24hMode = false;
    QDateTime m_localEndTime;
    std::vector<std::unique_ptr<RZCFlipDisplayFlipperGroup>> m_groups;
    double m_oldScaleFactor = 1;
    QImage m_background;
    PlateLayer m_plates[4];
    QPointer<qv::Timer> m_secondsTimer;
    QPointer<qv::Timer> m_frameTimer;
};
