// Draws the place-bid panel's status bar backgrounds into a folder
// (app/resources/qrc/images): "placeBid-statusPositive" (green) and
// "placeBid-statusNegative" (red), each also "@2x". Stretched over the bar
// by nine-part insets of 4 points.
//   g++ -std=c++20 -fPIC DrawBidPictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../../app/resources/qrc/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

namespace {

bool bar(const QString& folder, const QString& name, const QColor& top, const QColor& bottom)
{
    bool ok = true;
    for (int scale : {1, 2}) {
        QImage image(24 * scale, 30 * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 30);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(QRectF(0, 0, 24, 30), g);
        p.setPen(QPen(bottom.darker(140), 1));
        p.drawLine(QPointF(0, 29.5), QPointF(24, 29.5));
        p.setPen(QPen(top.lighter(130), 1));
        p.drawLine(QPointF(0, 0.5), QPointF(24, 0.5));
        p.end();
        const QString file = folder + QLatin1Char('/') + name + (scale == 2 ? QStringLiteral("@2x") : QString()) +
                             QStringLiteral(".png");
        ok = image.save(file) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = bar(folder, QStringLiteral("placeBid-statusPositive"), QColor(92, 184, 76), QColor(46, 132, 38));
    ok = bar(folder, QStringLiteral("placeBid-statusNegative"), QColor(226, 72, 60), QColor(168, 24, 20)) && ok;
    return ok ? 0 : 1;
}
