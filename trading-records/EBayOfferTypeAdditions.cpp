// Display texts of offers and users.
#include <trading-records/schema/EBayRecords.h>

#include <QCoreApplication>
#include <QLocale>

// An unset time gives a null string; a set one is shown in local time and in the default locale's
// short form.
QString EBayOfferType::humanReadableTimeBid() const
{
    if (!timeBid().isValid())
        return QString();
    return QLocale().toString(timeBid().toLocalTime(), QLocale::ShortFormat);
}

QString EBayUserType::displayString() const
{
    // Tests for presence, so a real 0 percent still shows. The value is rounded: 99.6 becomes 100.
    if (positiveFeedbackPercentRef().isValid()) {
        const QString percent =
            QLocale().toString(double(positiveFeedbackPercent()), 'f', 0) + QLocale().percent();
        return QStringLiteral("%1 (%2, %3)").arg(userID()).arg(feedbackScore()).arg(percent);
    }
    // Without a percentage, a score of 0 or below is not shown and falls through to the private
    // mark or the bare user ID.
    if (feedbackScore() > 0)
        return QStringLiteral("%1 (%2)").arg(userID()).arg(feedbackScore());
    if (feedbackPrivate())
        return QStringLiteral("%1 (%2)").arg(userID(), QCoreApplication::translate("Localizable", "private"));
    return userID();
}
