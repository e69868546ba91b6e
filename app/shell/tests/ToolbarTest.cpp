// The main window's tool bar: its items, their validation and labels,
// forgetting expired favourites, and sharing.
#include "WindowControlsTestSupport.h"

#include <app/detail/RZSearchOptionsViewController.h>
#include <app/shell/RZSharingServiceManager.h>
#include <MVKit/widgets/MVToolbar.h>
#include <MVKit/widgets/MVToolbarItem.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QUrlQuery>

using namespace qv::test;

namespace {

// Fixture for the tests below: the window and source list of the base class, with the two default
// test searches loaded and the tool bar and menus built on top. Tests drive it by choosing a stage
// or a search in the source list, then validating and reading the buttons.
class ToolbarTest : public WindowControlsTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because it makes the window and the source list that the two
        // calls after it work on.
        WindowControlsTest::SetUp();
        startSourceList();
        makeControls();
    }
    void TearDown() override
    {
        // Two tests below write this key into the standard defaults. Removing it here keeps their
        // host out of the next test, even when a test ends early at a failed ASSERT.
        qv::UserDefaults::standard().removeObjectForKey(kRZShareHostKey);
        WindowControlsTest::TearDown();
    }
    // Brings the items up to date at once, so that the checks after it need no turn of the event
    // loop.
    void validate() { toolbar->toolbar()->validateVisibleItems(); }
    QString label(const QString& identifier) const
    {
        MVToolbarItem* item = toolbar->toolbar()->itemWithIdentifier(identifier);
        return item ? item->label() : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(ToolbarTest, AFreshToolbarShowsTheDefaultItemsInOrder)
{
    QStringList shown;
    for (MVToolbarItem* item : toolbar->toolbar()->items())
        shown << item->itemIdentifier();
    // Checked twice: against the controller's own list, and against a written-out one, so that a
    // reordering of the controller's list fails here too.
    EXPECT_EQ(shown, RZMainWindowToolbarController::toolbarDefaultItemIdentifiers());
    EXPECT_EQ(shown, (QStringList{"searchEbay", "flexibleSpace", "toggleFavorite", "share", "space",
                                  "toggleReadItems", "searchOptions"}));
    EXPECT_EQ(toolbar->toolbar()->objectName(), QStringLiteral("mainWindowToolBar"));
    EXPECT_EQ(label(kRZToolbarItemSearch), QStringLiteral("Search eBay"));
    EXPECT_EQ(toolbar->searchFieldField()->placeholderText(), QStringLiteral("Search on United States"))
        << toolbar->searchFieldField()->placeholderText().toStdString();

    // Positions and widths mean something only once the window is laid out, hence the fixed size
    // and the wait. At 1100 pixels wide the fixed items leave the flexible space more than the 200
    // checked below.
    window->resize(1100, 500);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    // From left to right as listed; the flexible space takes what is left.
    int previous = -1;
    for (MVToolbarItem* item : toolbar->toolbar()->items()) {
        QWidget* view = toolbar->toolbar()->widgetForAction(item);
        ASSERT_TRUE(view) << item->itemIdentifier().toStdString();
        // Every view is measured in the window's coordinates so that the values compare. The check
        // is strict: two items with the same left edge fail, while a first item at 0 passes
        // because the start value is -1.
        const int x = view->mapTo(window.get(), QPoint(0, 0)).x();
        EXPECT_GT(x, previous) << item->itemIdentifier().toStdString();
        previous = x;
    }
    EXPECT_GT(toolbar->toolbar()->widgetForAction(toolbar->toolbar()->itemWithIdentifier(kRZToolbarItemFlexibleSpace))
                  ->width(),
              200);
    EXPECT_FALSE(saveScreenshot(toolbar->toolbar(), QStringLiteral("toolbar-default")).isEmpty());
}

TEST_F(ToolbarTest, WithoutASavedSearchTheReadItemsToggleAndTheOptionsAreDisabled)
{
    // One selection in the source list and whether the two search buttons, read items and options,
    // are then enabled.
    struct Case
    {
        const char* selection;
        bool searchButtons;
    } cases[] = {{"stage", false}, {"search", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        // Wrapped in QByteArray to compare the text; two plain char pointers would be compared by
        // address.
        if (QByteArray(c.selection) == "stage")
            sourceList->setSelectedFavoriteStage(kRZCItemStageActive);
        else
            sourceList->selectSearchRequestID(QStringLiteral("A"));
        validate();
        EXPECT_EQ(toolbar->readItemsButton()->isEnabled(), c.searchButtons);
        EXPECT_EQ(toolbar->searchOptionsButton()->isEnabled(), c.searchButtons);
        // Favourite and share stay off in both cases: they depend on an item chosen in the list,
        // and neither a stage nor a search chooses one.
        EXPECT_FALSE(toolbar->favoriteButton()->isEnabled()) << "no item selected";
        EXPECT_FALSE(toolbar->shareToolbarButton()->isEnabled());
    }
}

TEST_F(ToolbarTest, TheViewMenusReadItemsCommandIsEnabledExactlyWhenTheEyeIs)
{
    QAction* command = menus->itemWithAction("hideReadItemsAction");
    ASSERT_TRUE(command);
    QMenu* view = topMenu(QStringLiteral("View"));
    ASSERT_TRUE(view);
    // On, off and on again, so that the command is seen to change both ways. The round that ends
    // the loop has to be a search, because the trigger after it needs an enabled command.
    for (const bool search : {true, false, true}) {
        SCOPED_TRACE(search ? "a search" : "a stage");
        if (search)
            sourceList->selectSearchRequestID(QStringLiteral("B"));
        else
            sourceList->setSelectedFavoriteStage(kRZCItemStageActive);
        validate();
        // As the menu bar opens it.
        emit view->aboutToShow();
        EXPECT_EQ(command->isEnabled(), search);
        EXPECT_EQ(toolbar->readItemsButton()->isEnabled(), search);
        // Closes the menu again, so that each round is a complete opening and closing.
        emit view->aboutToHide();
    }
    // A disabled QAction ignores trigger(), so this works only with the search chosen last. The
    // preference was cleared in SetUp, which is why one trigger turns it on.
    command->trigger();
    EXPECT_TRUE(RZCPreferencesManager::sharedInstance()->shouldHideReadItems());
}

TEST_F(ToolbarTest, TheButtonsFollowASelectionMadeWithoutInputInTheWindow)
{
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    // The item must be a favourite of the active stage before the second case can choose it there.
    makeFavorite(listing(QStringLiteral("11"), 3600), kRZCItemStageActive);
    // Starts with the search buttons on. Otherwise the first case, which expects them off, would
    // pass even if nothing reacted to the selection.
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    validate();
    ASSERT_TRUE(toolbar->readItemsButton()->isEnabled());
    // As the add-favourite sheet's OK or a notification's click choose: no
    // click or key in the main window.
    struct Case
    {
        const char* name;
        // Makes the selection by calling the controllers directly, in place of a click or key.
        std::function<void()> select;
        // The first stands for the read items and options buttons, the second for favourite and
        // share.
        bool searchButtons, itemButtons;
    };
    // The order matters, as each case starts from the selection the one before left: item 11 is
    // chosen within the stage, and going to search B then has to turn the item buttons off again.
    const QList<Case> cases = {
        {"a stage", [&] { sourceList->setSelectedFavoriteStage(kRZCItemStageActive); }, false, false},
        {"an item of it", [&] { window->itemListController()->setSelectedItemWithID(QStringLiteral("11")); }, false,
         true},
        {"a search again", [&] { sourceList->selectSearchRequestID(QStringLiteral("B")); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        // No validate() here, on purpose: the buttons must catch up through the work that the
        // selection itself queued.
        drainMainThread();
        EXPECT_EQ(toolbar->readItemsButton()->isEnabled(), c.searchButtons);
        EXPECT_EQ(toolbar->searchOptionsButton()->isEnabled(), c.searchButtons);
        EXPECT_EQ(toolbar->favoriteButton()->isEnabled(), c.itemButtons);
        EXPECT_EQ(toolbar->shareToolbarButton()->isEnabled(), c.itemButtons);
    }
}

TEST_F(ToolbarTest, TheTogglesLabelsFollowTheSelectionAndThePreference)
{
    const auto favorite = listing(QStringLiteral("11"), 3600);
    makeFavorite(favorite, kRZCItemStageActive);
    // The item chosen is already a favourite, so the button must offer the opposite, to forget it.
    showStageAndSelect(kRZCItemStageActive, QStringLiteral("11"));
    validate();
    EXPECT_TRUE(toolbar->favoriteButton()->isEnabled());
    EXPECT_TRUE(toolbar->shareToolbarButton()->isEnabled());
    EXPECT_EQ(label(kRZToolbarItemFavorite), QStringLiteral("Forget Favorite"));
    EXPECT_EQ(toolbar->favoriteButton()->toolTip(), QStringLiteral("Forget Favorite"));
    EXPECT_EQ(toolbar->favoriteButton()->property("imageName").toString(), QStringLiteral("Toolbar-UnmarkAsFavorite"));

    // The same action marks and forgets. Item 11 is a favourite at this point, so this call
    // forgets it, and the label and picture turn round at the next validation.
    toolbar->markAsFavoriteAction(toolbar->favoriteButton());
    EXPECT_FALSE(favorites->isItemFavorite(*favorite));
    validate();
    EXPECT_EQ(label(kRZToolbarItemFavorite), QStringLiteral("Mark as Favorite"));
    EXPECT_EQ(toolbar->favoriteButton()->property("imageName").toString(), QStringLiteral("Toolbar-MarkAsFavorite"));

    EXPECT_EQ(label(kRZToolbarItemReadItems), QStringLiteral("Hide Read Items"));
    // Called directly, since the button is disabled while a stage is selected. The action still
    // flips the preference, and the label follows the preference and not the enabled state.
    toolbar->hideReadItemsAction(toolbar->readItemsButton());
    EXPECT_TRUE(RZCPreferencesManager::sharedInstance()->shouldHideReadItems());
    validate();
    EXPECT_EQ(label(kRZToolbarItemReadItems), QStringLiteral("Show Read Items"));
    EXPECT_EQ(toolbar->readItemsButton()->toolTip(), QStringLiteral("Show Read Items"));
    EXPECT_EQ(toolbar->readItemsButton()->property("imageName").toString(), QStringLiteral("Toolbar-ShowReadItems"));

    QAction* menuItem = menus->itemWithAction("hideReadItemsAction");
    ASSERT_TRUE(menuItem);
    // The command is valid only for a search, so one is selected first. validateMenuItem() does
    // two things here: it answers whether the command is enabled and brings its text up to date.
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    EXPECT_TRUE(toolbar->validateMenuItem(menuItem));
    EXPECT_EQ(menuItem->text(), QStringLiteral("Show Read Items"));
}

TEST_F(ToolbarTest, ForgettingExpiredFavoritesOnlyFromTheExpiredStage)
{
    // Two expired favourites to be forgotten and, after them, an active one that must survive.
    for (const char* id : {"21", "22"})
        makeFavorite(listing(QString::fromLatin1(id), -3600), kRZCItemStageExpired);
    makeFavorite(listing(QStringLiteral("23"), 3600), kRZCItemStageActive);
    QAction* forget = menus->itemWithAction("forgetAllExpiredFavoritesAction");
    ASSERT_TRUE(forget);
    // Declared before the observer, whose callback appends to it by reference, so that it is
    // destroyed after it.
    QList<QVariantMap> notices;
    const auto watching = qv::NotificationCenter::defaultCenter().observe(
        kRZSelectedFavoriteStageChanged, nullptr, [&](const qv::Notification& n) { notices.append(n.userInfo); });

    sourceList->setSelectedFavoriteStage(kRZCItemStageActive);
    // Outside the expired stage the command is disabled, and calling the action regardless must
    // neither ask nor forget anything.
    EXPECT_FALSE(toolbar->validateMenuItem(forget));
    notices.clear();
    toolbar->forgetAllExpiredFavoritesAction(forget);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(favorites->allFavoriteItemsWithStage(kRZCItemStageExpired).size(), 2);

    sourceList->setSelectedFavoriteStage(kRZCItemStageExpired);
    EXPECT_TRUE(toolbar->validateMenuItem(forget));
    // Cancel changes nothing.
    const auto previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        // Keeps the question in the form "message | explanation", which the comparison further
        // down expects.
        alerts.append(content.messageText + QStringLiteral(" | ") + content.informativeText);
        return qint64(1001);
    });
    // Drops what choosing the stage announced, so that the check for no notices speaks of the
    // cancelled action alone.
    notices.clear();
    toolbar->forgetAllExpiredFavoritesAction(forget);
    EXPECT_EQ(favorites->allFavoriteItemsWithStage(kRZCItemStageExpired).size(), 2);
    EXPECT_TRUE(notices.isEmpty());
    // Puts the fixture's own runner back; with the cancelling one still in place the next call
    // would forget nothing.
    MVSetAlertPanelRunner(previous);

    toolbar->forgetAllExpiredFavoritesAction(forget);
    // One question from the cancelled call and one from this call, which shows that the fixture's
    // runner records into the same list.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.last(),
              QStringLiteral("Forget Expired Favorites? | Are you sure you want to forget all expired favorites?"));
    EXPECT_TRUE(favorites->allFavoriteItemsWithStage(kRZCItemStageExpired).isEmpty());
    EXPECT_EQ(favorites->allFavoriteItemsWithStage(kRZCItemStageActive).size(), 1);
    ASSERT_FALSE(notices.isEmpty()) << "the stage is announced again";
    // The announcement names the expired stage although it is empty now: the selection stays where
    // it was.
    EXPECT_EQ(notices.last().value(QStringLiteral("stage")).toString(), kRZCItemStageExpired);
}

TEST_F(ToolbarTest, TheShareLinkCarriesSiteAndEncodedItemIDOrTheListingsOwnAddress)
{
    // A share host and a listing, with the link they must give. With a usable host the link is
    // built from site and item ID; without one the listing's address is used if it is a web
    // address; a malformed host gives no link, even though the listing has an address.
    struct Case
    {
        const char* name;
        const char* host;
        qint64 site;
        const char* itemID;
        const char* viewItemURL;
        const char* expected; // empty: nothing to share
    } cases[] = {
        {"our host", "share.example", 77, "123", "https://www.ebay.com/itm/123",
         "https://share.example/cgi-bin/viewAuction.cgi?siteID=77&itemID=123"},
        {"an item ID that would add a parameter", "share.example", 0, "1&x=2#y", "https://www.ebay.com/itm/1",
         "https://share.example/cgi-bin/viewAuction.cgi?siteID=0&itemID=1%26x%3D2%23y"},
        {"no host: the listing's address", "", 77, "123", "https://www.ebay.de/itm/123",
         "https://www.ebay.de/itm/123"},
        {"no host and no web address", "", 77, "123", "javascript:alert(1)", ""},
        {"a host that is not one", "bad host/x", 77, "123", "https://www.ebay.com/itm/123", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::UserDefaults::standard().setString(QString::fromLatin1(c.host), kRZShareHostKey);
        const QUrl link = RZSharingServiceManager::shareLink(c.site, QString::fromLatin1(c.itemID),
                                                             QString::fromLatin1(c.viewItemURL));
        // Compared fully encoded, because decoding would hide the point of the second case:
        // "1&x=2#y" must stay one value, "1%26x%3D2%23y". Unescaped, x=2 would become a parameter
        // and y the fragment.
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected));
    }
}

TEST_F(ToolbarTest, SharingOffersTitleAndLinkAndMailsThem)
{
    // With a host set, the link offered is the one built from site and item ID.
    qv::UserDefaults::standard().setString(QStringLiteral("share.example"), kRZShareHostKey);
    const auto item = listing(QStringLiteral("123"), 3600);
    item->setSite(QStringLiteral("77"));
    item->setTitle(QStringLiteral("Brass lamp & shade"));
    const QVariantList items = RZMainWindowToolbarController::sharingItemsForItem(*item);
    ASSERT_EQ(items.size(), 2) << "no cached picture: title and link";
    EXPECT_EQ(items.at(0).toString(), QStringLiteral("Brass lamp & shade"));
    EXPECT_EQ(QUrlQuery(items.at(1).toUrl()).query(), QStringLiteral("siteID=77&itemID=123"));

    // Without a title nothing is offered, not even the link. The list taken before is a separate
    // value and still serves the services below.
    item->setTitle(QString());
    EXPECT_TRUE(RZMainWindowToolbarController::sharingItemsForItem(*item).isEmpty());

    RZSharingServiceManager sharing;
    EXPECT_EQ(sharing.services(), (QStringList{"email", "copyLink"}));
    sharing.performService(QStringLiteral("email"), items);
    // The test services record the address opened, so it can be examined here.
    ASSERT_EQ(services.opened.size(), 1);
    const QUrl mail = services.opened.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(mail);
    // Both texts contain an ampersand, which has to be escaped inside the mail address. Unescaped,
    // the subject would end at "Brass lamp " and the body would lose "&itemID=123".
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Brass lamp & shade"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("https://share.example/cgi-bin/viewAuction.cgi?siteID=77&itemID=123"));
    sharing.performService(QStringLiteral("copyLink"), items);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://share.example/cgi-bin/viewAuction.cgi?siteID=77&itemID=123"));
}

TEST_F(ToolbarTest, TheSearchOptionsOpenOnlyForASearchAndCloseOnTheSecondClick)
{
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    sourceList->setSelectedFavoriteStage(kRZCItemStageActive);
    // With a stage selected this opens nothing. The check after it accepts either no popover at
    // all or a hidden one.
    toolbar->showSearchOptions(toolbar->searchOptionsButton());
    EXPECT_FALSE(toolbar->searchOptionsPopover() && toolbar->searchOptionsPopover()->isVisible());
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    toolbar->showSearchOptions(toolbar->searchOptionsButton());
    ASSERT_TRUE(toolbar->searchOptionsPopover());
    EXPECT_TRUE(toolbar->searchOptionsPopover()->isVisible());
    // The same call closes an open popover. The object outlives its closing, as the next line
    // still asks it.
    toolbar->showSearchOptions(toolbar->searchOptionsButton());
    EXPECT_FALSE(toolbar->searchOptionsPopover()->isVisible());
}

TEST_F(ToolbarTest, TheSearchOptionsBuiltAtTheirFirstOpeningShowTheSearchSelectedBefore)
{
    // Built when first opened, not with the window; what was selected
    // before is what they show.
    EXPECT_EQ(toolbar->searchOptionsViewController()->querySearchField(), nullptr);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    sourceList->selectSearchRequestID(QStringLiteral("B"));
    const RZCSearchRequestPtr selected = sourceList->selectedSearchRequest();
    ASSERT_TRUE(selected);
    // Changed after the selection but before the first opening, so the field must take its text
    // from the request when it is built.
    selected->setQuery(QStringLiteral("tele lens"));
    toolbar->showSearchOptions(toolbar->searchOptionsButton());
    RZSearchOptionsViewController* options = toolbar->searchOptionsViewController();
    // The field was null before the first opening; it must exist now, or the text check below
    // would dereference null.
    ASSERT_NE(options->querySearchField(), nullptr);
    EXPECT_EQ(options->search(), selected);
    EXPECT_EQ(options->querySearchField()->text(), QStringLiteral("tele lens"));

    // And they follow the selection from then on.
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    // The popover has not been opened a second time, so the controller has to take up the new
    // selection by itself.
    EXPECT_EQ(options->search(), sourceList->selectedSearchRequest());
}
