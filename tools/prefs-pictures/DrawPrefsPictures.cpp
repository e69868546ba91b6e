// Draws the preferences window's pictures into a folder (app/resources):
// the five pane icons of its tool bar and the account icon of the Accounts
// pane (plain, selected, with a token error, selected with a token error).
//   g++ -std=c++20 -fPIC DrawPrefsPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../../app/resources/qrc/images
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QString g_folder;

// A picture that can't be written is named on stderr, and the run goes on with the next one.
void save(const QImage& image, const QString& name)
{
    if (!image.save(g_folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

QImage canvas()
{
    // There is one size and no scale here, so all coordinates below are pixels and the centre is
    // (32, 32).
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A rounded tile in the pane's colour with a white symbol drawn by symbol().
template <typename F> void paneIcon(const QString& name, const QColor& colour, F symbol)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    // The symbol starts with this round white pen and no brush, so closed shapes come out as
    // outlines. The painter lives for one icon, so what a symbol changes doesn't reach the next.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    symbol(p);
    save(image, name);
}

void accountIcon(bool selected, bool error)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = selected ? QColor(255, 255, 255) : QColor(90, 110, 140);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(QRectF(22, 10, 20, 20));
    QPainterPath shoulders;
    // The radius is half the height of 22, which rounds the ends fully; head and shoulders are
    // both centred on x = 32.
    shoulders.addRoundedRect(QRectF(12, 34, 40, 22), 11, 11);
    p.drawPath(shoulders);
    // The badge is drawn last so that it covers the right shoulder. Its circle is centred on (50,
    // 48).
    if (error) {
        p.setBrush(QColor(220, 50, 40));
        p.drawEllipse(QRectF(38, 36, 24, 24));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 41), QPointF(50, 50));
        // With a round cap a single point becomes a dot as wide as the pen, the dot of the
        // exclamation mark.
        p.drawPoint(QPointF(50, 55.5));
    }
    // The order of the endings is part of the file name: both together give
    // "Preferences_AccountIcon-selected-error".
    QString name = QStringLiteral("Preferences_AccountIcon");
    if (selected)
        name += QStringLiteral("-selected");
    if (error)
        name += QStringLiteral("-error");
    save(image, name);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Without an argument the pictures go to the current folder. A folder that is given must
    // already exist, as nothing here makes it.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    paneIcon(QStringLiteral("PrefsGeneral"), QColor(120, 125, 135), [](QPainter& p) {
        p.drawEllipse(QRectF(20, 20, 24, 24));
        // Eight teeth, 45 degrees apart, around a ring of radius 12. The pen's half width brings
        // the ring's edge to 14, where each tooth starts. Turns add up, so save() and restore()
        // undo each one; at i = 2 the tooth runs from x = 18 to x = 13.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(32, 32);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, 14), QPointF(0, 19));
            p.restore();
        }
    });
    paneIcon(QStringLiteral("PrefsToken"), QColor(60, 130, 200), [](QPainter& p) {
        p.drawEllipse(QRectF(14, 18, 18, 18));
        p.drawLine(QPointF(31, 29), QPointF(50, 40));
        p.drawLine(QPointF(44, 37), QPointF(40, 44));
    });
    paneIcon(QStringLiteral("PrefsNotifications"), QColor(225, 80, 70), [](QPainter& p) {
        QPainterPath bell;
        bell.moveTo(18, 42);
        // The two curves mirror each other about x = 32: the control points at 22 and 20 answer
        // those at 42 and 44. Change them in pairs to keep the bell even.
        bell.cubicTo(22, 38, 20, 18, 32, 16);
        bell.cubicTo(44, 18, 42, 38, 46, 42);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(28, 48), QPointF(36, 48));
    });
    paneIcon(QStringLiteral("PrefsiCalEvents"), QColor(240, 150, 40), [](QPainter& p) {
        p.drawRoundedRect(QRectF(16, 18, 32, 28), 4, 4);
        p.drawLine(QPointF(16, 27), QPointF(48, 27));
        p.drawLine(QPointF(24, 14), QPointF(24, 21));
        p.drawLine(QPointF(40, 14), QPointF(40, 21));
    });
    paneIcon(QStringLiteral("PrefsAdvanced"), QColor(90, 90, 100), [](QPainter& p) {
        for (int i = 0; i < 3; ++i) {
            // The three lines lie at y = 20, 32 and 44, with knobs at x = 22, 32 and 42, so the
            // knobs step down to the right.
            const qreal y = 20 + i * 12;
            p.drawLine(QPointF(16, y), QPointF(48, y));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(22 + i * 10, y), 3, 3);
            p.setBrush(Qt::NoBrush);
        }
    });
    // Draws the four combinations of the two states, each under its own name.
    for (bool selected : {false, true})
        for (bool error : {false, true})
            accountIcon(selected, error);
    return 0;
}
