/*
 * Exercises a clickable text field, a menu button, a text cell with a shadow and a photo frame, by
 * sending mouse events straight to them or by drawing them into images. The press helper delivers
 * a press and, if wanted, its release, and both are handled before it returns. Small helper
 * objects record what the controls call, and pixels are sampled at positions worked out from the
 * layout.
 */
#include <app/controls/MVClickableTextField.h>
#include <app/controls/MVMenuButton.h>
#include <app/controls/MVPhotoFrame.h>
#include <app/controls/MVShadowTextFieldCell.h>

#include <MVKit/widgets/MVControlExtensions.h>
#include <testing/LogCapture.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

namespace {

// Target for the field's action. The action is given as a name, so openLink must be known to the
// meta-object system, hence Q_OBJECT and Q_INVOKABLE; the moc include at the end of the file
// supplies the generated code.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QObject*> senders;
    Q_INVOKABLE void openLink(QObject* sender) { senders << sender; }
};

// A field whose text is exactly 50 points wide.
class FiftyWideField : public MVClickableTextField
{
protected:
    qreal stringWidth() const override { return 50; }
};

void press(QWidget* widget, QPointF at, bool release = true)
{
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &down);
    if (release) {
        QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &up);
    }
}

class MenuSource : public QObject, public MVMenuButtonDelegate
{
public:
    QMenu menu;
    int asks = 0;
    QMenu* menuForButton(MVMenuButton*) override
    {
        ++asks;
        return &menu;
    }
};

} // namespace

TEST(ClickableTextFieldTest, OnlyClicksOnTheTextPlusSevenPointsAct)
{
    FiftyWideField field;
    field.resize(200, 20);
    field.setStringValue(QStringLiteral("open"));
    Receiver receiver;
    mvSetTargetAndAction(&field, &receiver, "openLink");
    EXPECT_EQ(field.cursorRectForString(), QRectF(0, 0, 57, 20));
    struct {
        qreal x;
        bool acts;
    } cases[] = {{1, true}, {30, true}, {56.5, true}, {57.5, false}, {150, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        receiver.senders.clear();
        press(&field, QPointF(c.x, 10));
        EXPECT_EQ(receiver.senders.size(), c.acts ? 1 : 0);
        if (c.acts) {
            EXPECT_EQ(receiver.senders.first(), &field);
        }
    }
    // The pointer follows the link area.
    QMouseEvent over(QEvent::MouseMove, QPointF(20, 10), field.mapToGlobal(QPointF(20, 10)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(&field, &over);
    EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent away(QEvent::MouseMove, QPointF(120, 10), field.mapToGlobal(QPointF(120, 10)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(&field, &away);
    EXPECT_NE(field.cursor().shape(), Qt::PointingHandCursor);
}

// The area of 57 is cut to the field's width of 40. Both presses land inside it, so the missing
// half of the target and action pair is what keeps the receiver silent.
TEST(ClickableTextFieldTest, TheLinkAreaNeverOutgrowsTheFieldAndNeedsTargetAndAction)
{
    FiftyWideField field;
    field.resize(40, 20);
    EXPECT_EQ(field.cursorRectForString().width(), 40);
    Receiver receiver;
    mvSetTarget(&field, &receiver); // no action
    press(&field, QPointF(5, 5));
    mvSetTarget(&field, nullptr);
    mvSetAction(&field, "openLink"); // no target
    press(&field, QPointF(5, 5));
    EXPECT_TRUE(receiver.senders.isEmpty());
}

TEST(MenuButtonTest, WithoutAMenuTheClickIsAnOrdinaryButtonClick)
{
    MVMenuButton button;
    button.resize(80, 24);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    press(&button, QPointF(10, 12));
    EXPECT_EQ(clicked.count(), 1);
    // A delegate that has none changes nothing.
    struct None : QObject, MVMenuButtonDelegate {
    } none;
    // This delegate keeps the interface's default answer, and the press still counts as a click.
    button.setDelegate(&none);
    press(&button, QPointF(10, 12));
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(button.openMenu(), nullptr);
}

// The menu point is 5 in from the right edge and at half the height: 80 - 5 = 75 and 24 / 2 = 12.
TEST(MenuButtonTest, OwnMenuOrTheDelegatesPopsUpNearTheRightEdgeHalfwayUp)
{
    MVMenuButton button;
    button.resize(80, 24);
    EXPECT_EQ(button.menuPoint(), QPoint(75, 12));
    MenuSource source;
    source.menu.addAction(QStringLiteral("One"));
    button.setDelegate(&source);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // The menu is still open when this returns. The button stays down until it closes, and no
    // click is emitted, as the press has gone to the menu.
    press(&button, QPointF(10, 12));
    EXPECT_EQ(source.asks, 1);
    ASSERT_EQ(button.openMenu(), &source.menu);
    EXPECT_TRUE(source.menu.isVisible());
    EXPECT_TRUE(button.isDown());
    EXPECT_EQ(clicked.count(), 0);
    source.menu.close();
    EXPECT_FALSE(button.isDown());

    QMenu own;
    own.addAction(QStringLiteral("Mine"));
    // The button's own menu wins over the delegate, which is why asks stays at 1 below.
    button.setButtonMenu(&own);
    button.setMenuControlSize(MVMenuButton::Small);
    press(&button, QPointF(10, 12));
    EXPECT_EQ(source.asks, 1);
    EXPECT_EQ(button.openMenu(), &own);
    EXPECT_EQ(own.font().pixelSize(), 11);
    own.close();

    // The own menu is closed by now, so a null openMenu() shows that the disabled button did not
    // react.
    button.setEnabled(false);
    press(&button, QPointF(10, 12));
    EXPECT_EQ(button.openMenu(), nullptr);
}

TEST(ShadowTextFieldCellTest, DrawsAWhiteShadowOnePointRightAndDownWithoutBlur)
{
    MVShadowTextFieldCell cell(QStringLiteral("I"));
    EXPECT_EQ(cell.shadow().color, QColor(255, 255, 255, 255));
    EXPECT_EQ(cell.shadow().blurRadius, 0);
    EXPECT_EQ(cell.shadow().offset, QPointF(1, 1));

    // A black bar of text on grey: a lighter copy shows just right of it, never left.
    QFont font = cell.font();
    font.setPixelSize(30);
    font.setBold(true);
    cell.setFont(font);
    QPalette palette = cell.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    cell.setPalette(palette);
    cell.resize(40, 40);
    QImage image(cell.size(), QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    // DrawChildren alone leaves out the window background, so the grey fill stays visible behind
    // the text.
    cell.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int whiteRight = 0, blackLeft = 0;
    // The grey of 128 lies between 60 and 140, so it counts as neither dark nor light. A light
    // pixel right after a dark one is the shadow; the reverse would be a shadow on the left. The
    // scan looks one pixel back, so x starts at 1.
    for (int y = 0; y < 40; ++y)
        for (int x = 1; x < 40; ++x) {
            const int here = qGray(image.pixel(x, y)), left = qGray(image.pixel(x - 1, y));
            if (here > 140 && left < 60)
                ++whiteRight;
            if (here < 60 && left > 140)
                ++blackLeft;
        }
    EXPECT_GT(whiteRight, 5);
    EXPECT_EQ(blackLeft, 0);
    qv::test::saveScreenshot(&cell, QStringLiteral("shadow-text"));
}

TEST(PhotoFrameTest, FitsThePhotoCentredOnAWhiteMatInsideTheMargins)
{
    // The photo covers x 10 to 110 and y 35 to 85, and the mat reaches 4 further, to 6 to 114 and
    // 31 to 89. The samples lie just inside two photo corners, in the mat and, at y = 92, just
    // below the mat where the shadow shows.
    QImage photo(200, 100, QImage::Format_ARGB32);
    photo.fill(QColor(200, 30, 30));
    // Room: 120 - 2 * 2 * (3 + 2) = 100 wide, 100 high: scale 0.5, a 100 x 50 photo.
    const QImage framed = photoFrameWithMaxSize(photo, QSizeF(120, 120), 3, 2);
    ASSERT_EQ(framed.size(), QSize(120, 120));
    EXPECT_EQ(framed.pixelColor(60, 60), QColor(200, 30, 30));
    EXPECT_EQ(framed.pixelColor(11, 36), QColor(200, 30, 30));
    EXPECT_EQ(framed.pixelColor(108, 84), QColor(200, 30, 30));
    // The mat: 4 points around the photo.
    EXPECT_EQ(framed.pixelColor(8, 60), QColor(Qt::white));
    EXPECT_EQ(framed.pixelColor(60, 32), QColor(Qt::white));
    // Far from the frame nothing is drawn; the shadow falls right and down.
    EXPECT_EQ(framed.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(framed.pixelColor(60, 20).alpha(), 0);
    EXPECT_GT(framed.pixelColor(60, 92).alpha(), 0);
    EXPECT_LT(framed.pixelColor(60, 92).red(), 200);
}

TEST(PhotoFrameTest, ATinyMaximumSizeIsLoggedAndAnEmptyPhotoGivesNothing)
{
    QImage photo(10, 10, QImage::Format_ARGB32);
    photo.fill(Qt::blue);
    // 0.5 - 2 * 2 * (1 + 1) = -7.5, so no width is left for a photo; the log is what counts here.
    const std::string log = qv::test::loggedBy([&] { photoFrameWithMaxSize(photo, QSizeF(0.5, 20), 1, 1); });
    EXPECT_NE(log.find("photo frame of size 0.5"), std::string::npos) << log;
    EXPECT_TRUE(photoFrameWithMaxSize(QImage(), QSizeF(50, 50), 1, 1).isNull());
}

#include "SmallControlsTest.moc"
