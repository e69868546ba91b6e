/*
 * Counts down to an end time with ten flip digits painted between a background and text plates.
 * Each tick of the seconds timer works out the time left, chooses the hours or the days layout and
 * moves the digits at most one card towards their values. A second, faster timer repaints only
 * while cards are folding. Once the time has expired or the item is good till cancelled, the
 * digits are hidden and the seconds timer stops. A changed screen scale rebuilds pictures and
 * digits.
 */
#include "RZCTimeFlipDisplayView.h"

#include "RZCFlipImages.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstdlib>

namespace {

struct GroupSpec
{
    // Six cards for the tens of hours, minutes and seconds, so stepping down from 0 wraps to 5;
    // ten for the other digits.
    qint64 cards;
    int type;
    double hoursX;
    double daysX;
};

// Tens and units of days, hours, minutes, seconds, and of the last minute's seconds.
constexpr GroupSpec kGroups[10] = {
    {10, 0, -200, 28}, {10, 0, -100, 90}, {6, 0, 38, 193},  {10, 0, 100, 255}, {6, 0, 178, 328},
    {10, 0, 240, 390}, {6, 0, 318, 500},  {10, 0, 380, 580}, {6, 2, 318, 500},  {10, 2, 380, 580},
};
constexpr double kGroupY = 3;
constexpr double kGroupWidth = 62;
constexpr double kGroupHeight = 76;
constexpr double kFrameSeconds = 1.0 / 60;

} // namespace

RZCTimeFlipDisplayView::RZCTimeFlipDisplayView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the widget first with this attribute, so paintEvent() must cover the whole
    // rectangle, with or without the background picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kWidth, kHeight);
    m_oldScaleFactor = scaleFactor();
    setupWithFrame(rect());
}

RZCTimeFlipDisplayView::~RZCTimeFlipDisplayView()
{
    stopTimer();
    delete m_frameTimer;
}

RZCFlipDisplayFlipperGroup& RZCTimeFlipDisplayView::group(int index) const
{
    if (index < 0 || index >= int(m_groups.size()))
        qv::raiseAssertion(QStringLiteral("shouldn't get here!"));
    return *m_groups[size_t(index)];
}

double RZCTimeFlipDisplayView::scaleFactor() const
{
    // The window may have no handle before it is first shown; the primary screen then stands in,
    // and showEvent() checks the scale again.
    if (const QWidget* w = window(); w && w->windowHandle())
        return w->windowHandle()->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

void RZCTimeFlipDisplayView::setupWithFrame(const QRect&)
{
    const double scale = m_oldScaleFactor;
    m_background = RZCFlipImageNamed(QStringLiteral("RZFD-backgroundGradient"), scale);
    // New groups start at 0 and get to their digits one card per tick.
    m_groups.clear();
    for (const GroupSpec& spec : kGroups)
        m_groups.push_back(std::make_unique<RZCFlipDisplayFlipperGroup>(spec.cards, spec.type, scale));
    // The order must match the values of Plate, which plate() uses as the index.
    const char* const plates[4] = {"RZFD-Expired", "RZFD-GTC", "RZFD-hours", "RZFD-days"};
    for (int i = 0; i < 4; ++i)
        m_plates[i] = PlateLayer{RZCFlipImageNamed(QString::fromLatin1(plates[i]), scale), true};
    changeLayout();
    startAnimationFrames();
    update();
}

void RZCTimeFlipDisplayView::viewDidChangeBackingProperties()
{
    const double scale = scaleFactor();
    if (scale == m_oldScaleFactor)
        return;
    m_oldScaleFactor = scale;
    setupWithFrame(rect());
}

void RZCTimeFlipDisplayView::startTimer()
{
    if (m_secondsTimer)
        return;
    m_secondsTimer = new qv::Timer(this);
    m_secondsTimer->setInterval(kTickSeconds);
    connect(m_secondsTimer, &qv::Timer::timeout, this, &RZCTimeFlipDisplayView::handleSecondsTimer);
    m_secondsTimer->start();
}

void RZCTimeFlipDisplayView::stopTimer()
{
    if (m_secondsTimer) {
        m_secondsTimer->stop();
        delete m_secondsTimer;
    }
}

bool RZCTimeFlipDisplayView::isTimerRunning() const
{
    return m_secondsTimer && m_secondsTimer->isActive();
}

RZCTimeFlipDisplayView::PlateLayer& RZCTimeFlipDisplayView::plate(Plate p)
{
    return m_plates[int(p)];
}

bool RZCTimeFlipDisplayView::isPlateShown(Plate p) const
{
    return !m_plates[int(p)].hidden;
}

void RZCTimeFlipDisplayView::changeLayout()
{
    plate(Plate::Hours).hidden = !m_isIn24hMode;
    plate(Plate::Days).hidden = m_isIn24hMode;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        // In the hours layout the two days digits lie left of the view: the nearer one spans -100
        // to -38, and the clip in paintEvent() cuts it off.
        const double x = m_isIn24hMode ? kGroups[i].hoursX : kGroups[i].daysX;
        m_groups[i]->setFrame(QRectF(x, kGroupY, kGroupWidth, kGroupHeight));
    }
}

void RZCTimeFlipDisplayView::handleSecondsTimer()
{
    // This may replace every group, so it runs before any of them is used.
    viewDidChangeBackingProperties();
    if (!m_localEndTime.isValid() && !m_expired && !m_goodTillCanceled)
        return; // nothing to count down to yet
    // Whole seconds towards zero, so the last part second still reads 00:00:00.
    const qint64 seconds =
        m_localEndTime.isValid() ? (m_localEndTime.toMSecsSinceEpoch() - qv::nowMSecs()) / 1000 : 0;
    // The division drops the fraction on both sides of zero: 999 ms past the end still gives 0,
    // and only 1000 ms past gives -1 and expires.
    if (seconds < 0)
        m_expired = true;

    const auto hideAll = [this] {
        plate(Plate::Hours).hidden = true;
        plate(Plate::Days).hidden = true;
        for (auto& g : m_groups)
            g->setHidden(true);
        stopTimer();
        update();
    };
    // Expiry is tested first and so wins over good till cancelled when both are set.
    if (m_expired) {
        plate(Plate::Expired).hidden = false;
        hideAll();
        return;
    }
    plate(Plate::Expired).hidden = true;
    if (m_goodTillCanceled) {
        plate(Plate::GoodTillCanceled).hidden = false;
        hideAll();
        return;
    }
    plate(Plate::GoodTillCanceled).hidden = true;

    // For example, 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds.
    qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 secs = seconds % 60;
    const bool hoursLayout = days == 0;
    if (hoursLayout != m_isIn24hMode) {
        m_isIn24hMode = hoursLayout;
        changeLayout();
    } else {
        // An earlier hideAll() may have hidden both plates, and without a layout change
        // changeLayout() does not run to bring one back.
        plate(Plate::Hours).hidden = !m_isIn24hMode;
        plate(Plate::Days).hidden = m_isIn24hMode;
    }
    // The cap comes after the layout choice and bounds the tens digit, as flipToNumber() raises
    // for a number its group has no card for.
    days = std::min(days, kMaximumDays);
    const auto tens = [](qint64 v) { return std::abs(v) / 10; };
    const auto units = [](qint64 v) { return std::abs(v) % 10; };

    for (auto& g : m_groups) {
        g->setHidden(false);
        // The opacity must be final before flipToNumber(), which compares it with that of the last
        // step. Going to 1.0 and back to 0.5 in between therefore causes no step.
        g->setOpacity(1.0);
    }
    // From 59 seconds down, groups 8 and 9 with the red background replace 6 and 7 at the same
    // place.
    const bool lastMinute = m_isIn24hMode && hours == 0 && minutes == 0;
    group(lastMinute ? 6 : 8).setHidden(true);
    group(lastMinute ? 7 : 9).setHidden(true);

    group(0).flipToNumber(tens(days));
    group(1).flipToNumber(units(days));
    // Leading zeros are dimmed until the first digit that counts: at 00:05:30 groups 2, 3 and 4
    // are at half opacity and the 5 is at full.
    if (m_isIn24hMode) {
        if (tens(hours) == 0)
            group(2).setOpacity(0.5);
        if (hours == 0)
            group(3).setOpacity(0.5);
        if (hours == 0 && tens(minutes) == 0)
            group(4).setOpacity(0.5);
        if (hours == 0 && minutes == 0)
            group(5).setOpacity(0.5);
    }
    group(2).flipToNumber(tens(hours));
    group(3).flipToNumber(units(hours));
    group(4).flipToNumber(tens(minutes));
    group(5).flipToNumber(units(minutes));
    if (m_isIn24hMode) {
        group(lastMinute ? 8 : 6).flipToNumber(tens(secs));
        group(lastMinute ? 9 : 7).flipToNumber(units(secs));
    }
    startAnimationFrames();
    update();
}

void RZCTimeFlipDisplayView::startAnimationFrames()
{
    // Repaints while a fold runs; stops itself when every card has settled.
    if (m_frameTimer)
        return;
    m_frameTimer = new qv::Timer(this);
    m_frameTimer->setInterval(kFrameSeconds);
    connect(m_frameTimer, &qv::Timer::timeout, this, [this] {
        // Repainting before the check makes sure the settled cards are drawn once before the timer
        // ends.
        update();
        const qint64 now = qv::nowMSecs();
        for (const auto& g : m_groups)
            if (g->isAnimatingAt(now))
                return;
        qv::Timer* timer = m_frameTimer.data();
        // Cleared first, so that the next startAnimationFrames() makes a new timer; the old one is
        // deleted later because its own signal is still being delivered.
        m_frameTimer = nullptr;
        timer->stop();
        timer->deleteLater();
    });
    m_frameTimer->start();
}

void RZCTimeFlipDisplayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewDidChangeBackingProperties();
}

void RZCTimeFlipDisplayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    if (!m_background.isNull())
        painter.drawImage(QRectF(rect()), m_background);
    else
        painter.fillRect(rect(), QColor(60, 62, 66));
    // One time for all groups keeps folds that started together at the same angle.
    const qint64 now = qv::nowMSecs();
    for (const auto& g : m_groups)
        g->paint(painter, now);
    for (const PlateLayer& p : m_plates)
        if (!p.hidden && !p.image.isNull())
            painter.drawImage(QRectF(rect()), p.image);
}
