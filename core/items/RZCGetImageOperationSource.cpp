/*
 * Picks the pictures of an item that still need fetching and builds the operations that fetch
 * them. The methods taking an item first cast it to RZCItem, and a failed cast yields an empty
 * list, false or null.
 */
#include "RZCGetImageOperationSource.h"

#include "RZCGetImageOperation.h"
#include "RZCItem.h"

// The index passes unchanged from the caller into the operation, so both classes must agree on
// this value.
static_assert(RZCGetImageOperation::GalleryImageIndex == RZCPictureOperationSource::GalleryImageIndex);

QList<bool> RZCGetImageOperationSource::imagesToDownload(const RZCOperationItemPtr& item)
{
    QList<bool> toDownload;
    if (const auto record = std::dynamic_pointer_cast<RZCItem>(item)) {
        // A null entry still adds false, so positions match images(): a cached, a null and an
        // uncached picture with a URL give false, false, true.
        for (const RZCImagePtr& image : record->images())
            toDownload.append(image && image->shouldBeDownloaded());
    }
    return toDownload;
}

bool RZCGetImageOperationSource::galleryImageShouldBeDownloaded(const RZCOperationItemPtr& item)
{
    const auto record = std::dynamic_pointer_cast<RZCItem>(item);
    const RZCImagePtr gallery = record ? record->galleryImage() : nullptr;
    return gallery && gallery->shouldBeDownloaded();
}

qv::OperationPtr RZCGetImageOperationSource::makeImageOperation(const RZCOperationItemPtr& item, int imageIndex,
                                                                bool gallery)
{
    const auto record = std::dynamic_pointer_cast<RZCItem>(item);
    if (!record || record->itemID().isEmpty())
        return nullptr;
    RZCImagePtr image;
    if (gallery) {
        image = record->galleryImage();
    } else {
        const RZCImageList images = record->images();
        // An index out of range leaves image null, which the check below turns into a null
        // operation.
        if (imageIndex >= 0 && imageIndex < images.size())
            image = images.at(imageIndex);
    }
    // The operation asserts a URL; a picture without one is simply not fetched.
    if (!image || image->url().isEmpty())
        return nullptr;
    auto op = std::make_shared<RZCGetImageOperation>(record->itemID(), imageIndex, image);
    op->setKeepOutOfCache(gallery);
    return op;
}

bool RZCGetImageOperationSource::isEqualImageOperation(const qv::Operation& a, const qv::Operation& b)
{
    const auto* picture = dynamic_cast<const RZCGetImageOperation*>(&a);
    return picture && picture->isEqual(b);
}
