// Draws the item cards' and the item table's pictures into a folder
// (app/resources): card backgrounds, favourite markers, the unread dot, the
// buy-it-now badge, the expiry clock, the selection backgrounds and the
// source list's search and stage icons (each also "@2x").
//   g++ -std=c++20 -fPIC DrawShellPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../../app/resources/qrc/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

// Paints each picture with QPainter in a function of its own and writes it as a PNG file. The
// drawing functions share one path: canvas() gives a transparent image, the function paints on it,
// and save() writes it under g_folder. main() must set g_folder before the first drawing call,
// because save() builds its path from it. Shapes are plain coordinates and colours in code, so a
// changed picture means changed numbers here and a new run.
QString g_folder;

// Adds the folder and the suffix, so callers pass the bare name; QImage takes the PNG format from
// that suffix. A failed write is reported on stderr and the run goes on with the next picture.
void save(const QImage& image, const QString& name)
{
    if (!image.save(g_folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the areas left unpainted would
    // show random pixels instead of being see-through.
    image.fill(Qt::transparent);
    return image;
}

// A card: a soft paper panel with a faint tint at the top and a thin edge.
void card(int number, const QColor& tint)
{
    QImage image = canvas(208, 268);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide edge on whole pixels: a line centred on 1.5 covers 1 to
    // 2. On the right, 1.5 + 205 = 206.5 covers 206 to 207, which leaves one clear pixel of the
    // 208.
    const QRectF r(1.5, 1.5, 205, 265);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    // Both ends have the same x, so the gradient runs straight down. The tint fades into the
    // neutral paper colour at 0.55 of the height, and the lower part looks alike on each card.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, tint.lighter(104));
    g.setColorAt(0.55, QColor(252, 252, 250));
    g.setColorAt(1, QColor(246, 246, 243));
    p.fillPath(path, g);
    p.setPen(QPen(QColor(0, 0, 0, 38), 1));
    p.drawPath(path);
    // The photo's mat.
    p.setPen(Qt::NoPen);
    // Alpha 200 of 255 lets a little of the card's gradient through. The mat is centred across the
    // card: 12 + 184 = 196, which leaves 12 on the right as well.
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(12, 8, 184, 154), 6, 6);
    save(image, QStringLiteral("card%1").arg(number));
}

// Five-pointed star from ten corners that alternate between the outer and the inner radius, 36
// degrees apart. The start at -90 degrees is the top, since y grows downwards; i = 1 is then an
// inner corner at -54 degrees.
QPainterPath star(const QPointF& c, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? inner : outer;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // Joins the tenth corner to the first, so that a stroked star has no gap.
    path.closeSubpath();
    return path;
}

// A round badge with a white star.
void marker(const QString& name, const QColor& color, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the circle's line, so half of it lies outside. The inset of 1 keeps it
    // in the image: at size 30 the circle spans 1 to 29 and its outline 0.5 to 29.5.
    const QRectF r(1, 1, size - 2, size - 2);
    // The light spot sits up and left of the middle, which makes the badge look domed. At size 30
    // the middle is (15, 15) and the spot (10.5, 9), with a radius of 21.
    QRadialGradient g(r.center() - QPointF(size * 0.15, size * 0.2), size * 0.7);
    g.setColorAt(0, color.lighter(130));
    g.setColorAt(1, color);
    p.setPen(QPen(color.darker(130), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The radii follow the size, so the small table badge keeps the proportions of the large one:
    // 9.6 and 4.2 at size 30, 5.12 and 2.24 at size 16.
    p.drawPath(star(r.center(), size * 0.32, size * 0.14));
    save(image, name);
}

// Blue dot shaded like the badges but without a star. Spot and radius are fractions of the size,
// so the dots of 12 and 14 pixels look the same apart from their scale.
void dot(const QString& name, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(size * 0.38, size * 0.35), size * 0.6);
    g.setColorAt(0, QColor(120, 180, 255));
    g.setColorAt(1, QColor(24, 110, 230));
    p.setPen(QPen(QColor(16, 80, 180), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    save(image, name);
}

void binBadge()
{
    QImage image = canvas(48, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 140, 30));
    p.drawRoundedRect(QRectF(1, 1, 46, 26), 8, 8);
    QFont font;
    // A pixel size, unlike a point size, does not depend on the screen's resolution, so the text
    // keeps its fit in the 28-pixel badge.
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    // Text is drawn with the pen, and the badge was filled with Qt::NoPen; without a new pen no
    // letters would appear.
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 48, 28), Qt::AlignCenter, QStringLiteral("BIN"));
    save(image, QStringLiteral("binIcon"));
}

void clockFace()
{
    QImage image = canvas(28, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 2.4));
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QRectF(2, 2, 24, 24));
    p.setPen(QPen(QColor(110, 110, 110), 2.4, Qt::SolidLine, Qt::RoundCap));
    // The hands start at the centre (14, 14). The long one points straight up and the shorter one
    // to the lower right, so the clock shows about four.
    p.drawLine(QPointF(14, 14), QPointF(14, 7));
    p.drawLine(QPointF(14, 14), QPointF(19, 17));
    save(image, QStringLiteral("expiredClock"));
}

void selection(const QString& name, const QColor& color)
{
    QImage image = canvas(220, 280);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(115), 1.5));
    // The alpha goes on a copy, so only the fill turns see-through (110 of 255) while the border
    // stays opaque.
    QColor fill = color;
    fill.setAlpha(110);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1.5, 1.5, 217, 277), 14, 14);
    save(image, name);
}

// A 16-point source-list icon: a star for the stages, a magnifier for the
// searches; white for the selected row.
void sourceListIcon(bool favorite, bool selected)
{
    // Both parts are filled in by one arg() call, for example "Sourcelist-Favorite_selected" or
    // "Sourcelist-Search". The files are looked up by these names, so a new spelling here must be
    // followed there.
    const QString name = QStringLiteral("Sourcelist-%1%2")
                             .arg(favorite ? QStringLiteral("Favorite") : QStringLiteral("Search"),
                                  selected ? QStringLiteral("_selected") : QString());
    // Each size is painted afresh instead of being enlarged, which keeps the edges of the double
    // size sharp.
    for (int scale : {1, 2}) {
        QImage image = canvas(16 * scale, 16 * scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // From here on coordinates are in the 16-unit grid, whatever the image's real size; a pen
        // of 2 becomes 4 pixels wide at scale 2.
        p.scale(scale, scale);
        const QColor ink = selected ? QColor(Qt::white) : QColor(88, 104, 140);
        if (favorite) {
            QPainterPath star;
            // A five-pointed star reaches higher above its centre than below it: here from 1.5 to
            // about 14.2. The centre at 8.5 instead of 8 makes it look level in the 16 units.
            const QPointF c(8, 8.5);
            for (int i = 0; i < 10; ++i) {
                const qreal r = i % 2 ? 3.0 : 7.0;
                const qreal a = qDegreesToRadians(-90.0 + i * 36.0);
                const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
                i ? star.lineTo(pt) : star.moveTo(pt);
            }
            star.closeSubpath();
            p.fillPath(star, ink);
        } else {
            p.setPen(QPen(ink, 2));
            // A new painter has no brush, so the lens stays an open ring.
            p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
            p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
            // The lens has its centre at 6.25 and a radius of 4.25, so its rim lies near (9.3,
            // 9.3) on the diagonal. The handle starts just there and touches the ring without
            // entering it.
            p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        }
        // Releases the image before it is written.
        p.end();
        // "@2x" is the suffix by which Qt finds the picture for high-density screens next to the
        // plain one.
        save(image, scale == 1 ? name : name + QStringLiteral("@2x"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the first picture, because binBadge() needs Qt's font system. It also
    // takes Qt's own options out of argc and argv, so the check below counts only what is left.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    card(1, QColor(236, 243, 252));
    card(2, QColor(240, 248, 238));
    card(3, QColor(252, 244, 234));
    card(4, QColor(246, 240, 250));
    card(5, QColor(238, 246, 246));
    // One set of colours serves both the card markers of 30 pixels and the table markers of 16, so
    // the two views cannot drift apart.
    const QColor negative(214, 62, 52), positive(52, 168, 83), active(40, 120, 220), neutral(150, 150, 156);
    marker(QStringLiteral("markedAsFavorite_negative"), negative, 30);
    marker(QStringLiteral("markedAsFavorite_positive"), positive, 30);
    marker(QStringLiteral("markedAsFavorite_active"), active, 30);
    marker(QStringLiteral("markedAsFavorite_neutral"), neutral, 30);
    marker(QStringLiteral("itemTable_FavoriteNegative"), negative, 16);
    marker(QStringLiteral("itemTable_FavoritePositive"), positive, 16);
    marker(QStringLiteral("itemTable_FavoriteActive"), active, 16);
    marker(QStringLiteral("itemTable_FavoriteNeutral"), neutral, 16);
    dot(QStringLiteral("itemTable-unread"), 12);
    dot(QStringLiteral("unreadDot"), 14);
    binBadge();
    clockFace();
    selection(QStringLiteral("selected"), QColor(70, 140, 235));
    selection(QStringLiteral("selected-disabled"), QColor(170, 170, 176));
    // Four icons in two sizes each, so eight files.
    for (bool favorite : {false, true})
        for (bool selected : {false, true})
            sourceListIcon(favorite, selected);
    return 0;
}
