// The pictures kept on the item itself, as the program installs them for
// the item updater: listing pictures in order, one gallery picture.
#include <core/items/RZCImage.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemUpdater.h>
#include <core/items/RZCItemUpdaterServices.h>

#include <gtest/gtest.h>

namespace {

// Runs on the real picture keeper instead of a double, so what the updater and the service do can
// be read back from the item itself.
class ItemsOwnPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override { RZCItemUpdaterServices::setPictures(RZCItemUpdaterServices::itemsOwnPictures()); }
    // The slot is process-wide; emptying it keeps this service from staying installed for later
    // tests.
    void TearDown() override { RZCItemUpdaterServices::setPictures(nullptr); }
};

} // namespace

TEST_F(ItemsOwnPicturesTest, TheGalleryPictureIsSetOnceFromTheListingsDetails)
{
    RZCItem item;
    item.setItemID(QStringLiteral("320000000001"));
    // The result tells whether the picture was set: true here, false for the second call, which
    // finds a gallery picture already there.
    EXPECT_TRUE(RZCItemUpdater::updateGalleryImageForItem(item, QStringLiteral("http://127.0.0.1:1/pictures/1.png")));
    ASSERT_NE(item.galleryImage(), nullptr);
    EXPECT_EQ(item.galleryImage()->url(), QStringLiteral("http://127.0.0.1:1/pictures/1.png"));
    EXPECT_TRUE(item.galleryImage()->fromEBayPictureDetails());
    EXPECT_TRUE(item.images().isEmpty()); // the gallery picture is not a listing picture
    // A second answer keeps the first gallery picture.
    EXPECT_FALSE(RZCItemUpdater::updateGalleryImageForItem(item, QStringLiteral("http://127.0.0.1:1/pictures/2.png")));
    EXPECT_EQ(item.galleryImage()->url(), QStringLiteral("http://127.0.0.1:1/pictures/1.png"));
}

TEST_F(ItemsOwnPicturesTest, ListingPicturesAreAddedInOrderAndTheDealPictureOnlyOnce)
{
    RZCItem item;
    item.setItemID(QStringLiteral("320000000002"));
    const auto pictures = RZCItemUpdaterServices::pictures();
    // The last argument comes back as the picture's fromEBayPictureDetails mark, so the two calls
    // pass different values.
    pictures->addImageObjectWithURLString(item, QStringLiteral("http://127.0.0.1:1/pictures/1.png"), true);
    pictures->addImageObjectWithURLString(item, QStringLiteral("http://127.0.0.1:1/pictures/2.png"), false);
    ASSERT_EQ(item.images().size(), 2);
    EXPECT_TRUE(item.images().at(0)->fromEBayPictureDetails());
    EXPECT_FALSE(item.images().at(1)->fromEBayPictureDetails());
    EXPECT_TRUE(pictures->hasImageWithURL(item, QStringLiteral("http://127.0.0.1:1/pictures/2.png")));
    // The deal picture is the last one in the list, here the second of two.
    EXPECT_EQ(pictures->dealImageURLString(item), QStringLiteral("http://127.0.0.1:1/pictures/2.png"));
    // This URL is already listed, so no third picture is added.
    pictures->setDealImageURLString(item, QStringLiteral("http://127.0.0.1:1/pictures/1.png"));
    EXPECT_EQ(item.images().size(), 2);
    // Listing pictures do not count as a gallery picture, however many there are.
    EXPECT_FALSE(pictures->hasGalleryImage(item));
}
