// Draws the pictures of the controls library and the detail segment bar into
// a folder (app/resources/qrc/images): the keyword badges in their six states,
// the overflow chevron and the segment bar's buttons (each also "@2x").
// A badge is 19 points wide: 9 columns of left cap, one stretchable column,
// 9 columns of right cap.
//   g++ -std=c++20 -fPIC DrawControlPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../../app/resources/qrc/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QString g_folder;

void save(const QImage& image, const QString& name)
{
    if (!image.save(g_folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
}

struct Look {
    QColor top, bottom, edge;
};

// A pill 19 x height points at the scale.
QImage pill(int height, const Look& look, int scale)
{
    QImage image(19 * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QRectF r(0.5, 0.5, 18, height - 1);
    QPainterPath path;
    path.addRoundedRect(r, (height - 1) / 2.0, (height - 1) / 2.0);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    p.fillPath(path, g);
    if (look.edge.alpha()) {
        p.setPen(QPen(look.edge, 1.0 / scale * (scale == 1 ? 1 : 1.5)));
        p.drawPath(path);
    }
    return image;
}

void badge(const QString& name, int height, const Look& look)
{
    save(pill(height, look, 1), name);
    save(pill(height, look, 2), name + QStringLiteral("@2x"));
}

QImage chevron(int scale)
{
    QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(QColor(70, 72, 78), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const double x : {4.0, 9.0}) {
        QPainterPath path;
        path.moveTo(x, 4.5);
        path.lineTo(x + 3.5, 8);
        path.lineTo(x, 11.5);
        p.drawPath(path);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw <folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);

    // The keyword bar: grey when off, blue when on.
    badge(QStringLiteral("Keyword0N"), 18, {QColor(252, 252, 252), QColor(226, 226, 228), QColor(0, 0, 0, 70)});
    badge(QStringLiteral("Keyword0-hover"), 18, {QColor(255, 255, 255), QColor(236, 238, 242), QColor(0, 0, 0, 90)});
    badge(QStringLiteral("Keyword0H"), 18, {QColor(200, 200, 204), QColor(184, 184, 188), QColor(0, 0, 0, 110)});
    badge(QStringLiteral("Keyword1N"), 18, {QColor(120, 164, 226), QColor(66, 116, 196), QColor(30, 70, 140)});
    badge(QStringLiteral("Keyword1-hover"), 18, {QColor(138, 180, 236), QColor(84, 134, 212), QColor(30, 70, 140)});
    badge(QStringLiteral("Keyword1H"), 18, {QColor(84, 128, 196), QColor(46, 92, 168), QColor(20, 56, 120)});
    save(chevron(1), QStringLiteral("ToolbarChevron"));
    save(chevron(2), QStringLiteral("ToolbarChevron@2x"));

    // The detail segment bar: a quiet outline, a dark pill when selected.
    const QString prefix = QStringLiteral("itemDetail-toolbarBtn_");
    badge(prefix + QStringLiteral("Keyword0N"), 19, {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)});
    badge(prefix + QStringLiteral("hover"), 19, {QColor(0, 0, 0, 18), QColor(0, 0, 0, 24), QColor(0, 0, 0, 0)});
    badge(prefix + QStringLiteral("pressed"), 19, {QColor(0, 0, 0, 46), QColor(0, 0, 0, 56), QColor(0, 0, 0, 0)});
    badge(prefix + QStringLiteral("selected"), 19, {QColor(104, 108, 116), QColor(88, 92, 100), QColor(0, 0, 0, 0)});
    badge(prefix + QStringLiteral("Keyword1-hover"), 19, {QColor(118, 122, 130), QColor(100, 104, 112), QColor(0, 0, 0, 0)});
    badge(prefix + QStringLiteral("Keyword1H"), 19, {QColor(76, 80, 88), QColor(62, 66, 74), QColor(0, 0, 0, 0)});
    return 0;
}
