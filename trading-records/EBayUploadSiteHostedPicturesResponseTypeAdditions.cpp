// The largest picture of an uploaded picture set.
#include <trading-records/schema/EBayRemainderRecords.h>

QString EBayUploadSiteHostedPicturesResponseType::URLOfLargestImage() const
{
    const auto details = siteHostedPictureDetails();
    if (!details || !details->pictureSetMembers())
        return {};
    const MVArrayPtr& members = details->pictureSetMembers();
    std::shared_ptr<EBayPictureSetMemberType> largest;
    quint64 largestArea = 0;
    for (qsizetype i = 0; i < members->count(); ++i) {
        const auto member = members->objectAt<EBayPictureSetMemberType>(i);
        if (!member)
            continue;
        // An unset size counts as 0; a later picture must be strictly larger to win.
        const quint64 area = quint64(member->pictureHeight()) * quint64(member->pictureWidth());
        if (area > largestArea) {
            largestArea = area;
            largest = member;
        }
    }
    return largest ? largest->memberURL() : QString();
}
