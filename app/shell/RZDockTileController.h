#pragma once

#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QObject>
#include <QString>
#include <functional>

// The launcher's badge: the signal com.canonical.Unity.LauncherEntry.Update
// on the session bus for "application://quorvane.desktop" (what docks and
// panels of the desktop listen to). Without a session bus nothing is sent
// and that is logged once.
class RZLauncherBadge
{
public:
    virtual ~RZLauncherBadge() = default;
    // 0: no badge (count-visible false).
    virtual void setCount(quint64 count);
};

// Keeps the badge at the total of unread results of the saved searches,
// recounted once, 0.5 s after the last of a burst of changes. Also puts
// " (N)" after the main window's title through titleSink.
class RZDockTileController : public QObject
{
    Q_OBJECT
public:
    using UnreadCounts = std::function<QList<quint64>()>;
    using TitleSink = std::function<void(quint64 total)>;

    RZDockTileController(UnreadCounts counts, RZLauncherBadge* badge, QObject* parent = nullptr);
    ~RZDockTileController() override;

    void setTitleSink(TitleSink sink) { m_titleSink = std::move(sink); }

    void registerNotifications();
    void handleUnreadCountChanged(const qv::Notification& notification);
    void updateDockTileBadgeLabel();
    // The badge is empty (at termination, or the setting turned off).
    void clearBadge();
    bool isUpdatePending() const { return m_timer.isActive(); }

private:
    UnreadCounts m_counts;
    RZLauncherBadge* m_badge;
    TitleSink m_titleSink;
    qv::Timer m_timer;
    qv::Observation m_settingsObservation;
    bool m_lastShowSetting = false;
};
