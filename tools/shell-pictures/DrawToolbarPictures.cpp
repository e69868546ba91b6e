// Draws the main window's tool bar pictures and the offline picture into a
// folder (app/resources/qrc/images), each also "@2x".
//   g++ -std=c++20 -fPIC DrawToolbarPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw-toolbar
//   QT_QPA_PLATFORM=offscreen ./draw-toolbar ../../app/resources/qrc/images
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Paints each picture from a small function handed to draw(), which runs it once for the plain
// size and once for "@2x" and saves both files. main() sets g_folder first, since draw() builds
// its paths from it, and then lists the pictures one after the other. The painting functions work
// in the picture's own units, 24 or 16 to a side, and need not know about the scale. star() and
// eye() hold the shapes that two pictures share.
QString g_folder;
const QColor kInk(72, 80, 96);

// Calls paint twice, each time with a new painter, so pens and brushes set in one pass do not leak
// into the next. paint must therefore draw the same thing on each call and set the pen and brush
// it needs. A failed write is reported and the next file is tried.
void draw(const QString& name, int size, const std::function<void(QPainter&)>& paint)
{
    for (int scale : {1, 2}) {
        QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the picture's units to pixels: at scale 2 a point at (12, 12) of a 24-unit picture
        // lands on (24, 24) of the 48-pixel image.
        p.scale(scale, scale);
        paint(p);
        p.end();
        const QString file = g_folder + QLatin1Char('/') + name + (scale == 1 ? QString() : QStringLiteral("@2x")) +
                             QStringLiteral(".png");
        if (!image.save(file))
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    }
}

// Ten corners, 36 degrees apart, starting at the top; even ones lie on the outer radius, odd ones
// on the inner.
QPainterPath star(const QPointF& c, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

void eye(QPainter& p, bool crossed)
{
    QPainterPath lid;
    // Two curves from corner to corner. A curve only goes halfway to its control point: with the
    // ends at y 12 and the control at 2 its top is at 7, and the lower one reaches 17.
    lid.moveTo(2, 12);
    lid.quadTo(12, 2, 22, 12);
    lid.quadTo(12, 22, 2, 12);
    p.setPen(QPen(kInk, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    // Set only after the lid is drawn, so the lid stays hollow and just the pupil is filled. The
    // pen is still on and widens the pupil from 3.2 to 4.1.
    p.setBrush(kInk);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
    if (crossed) {
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    draw(QStringLiteral("Toolbar-MarkAsFavorite"), 24, [](QPainter& p) {
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The star spans 2.8 to about 20.9, so a centre at 12.8 instead of 12 makes it look level.
        // The unmark picture uses the same numbers, so that the star does not jump when one
        // replaces the other.
        p.drawPath(star(QPointF(12, 12.8), 10, 4.4));
    });
    draw(QStringLiteral("Toolbar-UnmarkAsFavorite"), 24, [](QPainter& p) {
        p.setPen(QPen(QColor(200, 140, 20), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(245, 190, 40));
        p.drawPath(star(QPointF(12, 12.8), 10, 4.4));
    });
    draw(QStringLiteral("Toolbar-HideReadItems"), 24, [](QPainter& p) { eye(p, false); });
    // The crossed eye belongs to "show", the open one to "hide".
    draw(QStringLiteral("Toolbar-ShowReadItems"), 24, [](QPainter& p) { eye(p, true); });
    draw(QStringLiteral("Toolbar-SearchOptions"), 24, [](QPainter& p) {
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            // Three lines at y 6, 12 and 18; the knobs sit at x 8, 15 and 8.
            const double y = 6 + i * 6;
            p.drawLine(QPointF(3, y), QPointF(21, y));
            p.setBrush(Qt::white);
            // Drawn after its line, so that the white fill covers the line inside the knob.
            p.drawEllipse(QPointF(i == 1 ? 15 : 8, y), 2.4, 2.4);
        }
    });
    draw(QStringLiteral("Toolbar-Share"), 24, [](QPainter& p) {
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath box;
        // The box stays open at the top: the path ends at x 16 and is not closed, which leaves a
        // gap from 8 to 16 for the arrow at x 12.
        box.moveTo(8, 10);
        box.lineTo(5, 10);
        box.lineTo(5, 21);
        box.lineTo(19, 21);
        box.lineTo(19, 10);
        box.lineTo(16, 10);
        p.drawPath(box);
        p.drawLine(QPointF(12, 15), QPointF(12, 3));
        p.drawLine(QPointF(8, 7), QPointF(12, 3));
        p.drawLine(QPointF(16, 7), QPointF(12, 3));
    });
    draw(QStringLiteral("offline"), 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(214, 62, 52));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    });
    return 0;
}
