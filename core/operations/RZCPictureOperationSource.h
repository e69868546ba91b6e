#pragma once

#include "RZCOperationItem.h"

#include <platform/Operation.h>

#include <QList>

// What the picture triggers of the operation manager need of the pictures:
// which of an item's pictures still need a download, and the picture
// operations themselves with their equality. The picture download
// implements it; the manager holds the one installed with
// RZCOperationManager::setPictureOperationSource().
//
// Called on the main thread.
class RZCPictureOperationSource
{
public:
    // The index of the gallery picture's operation.
    static constexpr int GalleryImageIndex = 100;

    virtual ~RZCPictureOperationSource();

    // One entry per picture of the item's `images`, in order: the picture's
    // `shouldBeDownloaded`. Empty when the item has no pictures.
    virtual QList<bool> imagesToDownload(const RZCOperationItemPtr& item) = 0;
    // The item has a gallery picture whose `shouldBeDownloaded` holds.
    virtual bool galleryImageShouldBeDownloaded(const RZCOperationItemPtr& item) = 0;
    // A new picture operation for the item's picture at imageIndex of its
    // `images`; with gallery, for its gallery picture (imageIndex is then
    // GalleryImageIndex and the file is kept out of the item's picture list).
    virtual qv::OperationPtr makeImageOperation(const RZCOperationItemPtr& item, int imageIndex,
                                                bool gallery) = 0;
    // Two picture operations fetch the same picture for the same place (same
    // index, item ID and picture URL). False when either is no picture
    // operation.
    virtual bool isEqualImageOperation(const qv::Operation& a, const qv::Operation& b) = 0;
};
