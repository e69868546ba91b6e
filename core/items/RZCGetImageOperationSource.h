#pragma once

#include <core/operations/RZCPictureOperationSource.h>

// The pictures of RZCItems for the operation manager's picture triggers:
// which of an item's pictures still need a download, and the
// RZCGetImageOperations that fetch them. Installed on the shared operation
// manager when it is made. Main thread.
class RZCGetImageOperationSource : public RZCPictureOperationSource
{
public:
    // An item that is no RZCItem has no pictures here.
    QList<bool> imagesToDownload(const RZCOperationItemPtr& item) override;
    bool galleryImageShouldBeDownloaded(const RZCOperationItemPtr& item) override;
    // Null when the item has no ID or no picture with a URL at that place.
    qv::OperationPtr makeImageOperation(const RZCOperationItemPtr& item, int imageIndex, bool gallery) override;
    bool isEqualImageOperation(const qv::Operation& a, const qv::Operation& b) override;
};
