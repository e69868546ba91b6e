// Draws the demo's listing pictures at build time: lamps and objects in
// warm colours on plain backgrounds, one PNG each, and the resource file
// that lists them. Usage: DrawDemoPictures <folder> <count>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Paints one lamp for each number from 1 to the count, saves it as a PNG named by that number and
// then writes the resource file that lists them. A picture's colours and shape come from its
// number alone, so a rebuild draws the same set. The resource file is written last and a failed
// save ends the run before it, so it lists only pictures that were saved.
QImage draw(int n)
{
    QImage image(500, 500, QImage::Format_RGB32);
    // The hue turns 47 degrees per picture and the shade takes the opposite one: number 8 gives
    // 376 % 360 = 16 for the wall and 196 for the shade.
    const QColor background = QColor::fromHsv((n * 47) % 360, 40, 235);
    const QColor shade = QColor::fromHsv((n * 47 + 180) % 360, 170, 210);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 0, 500);
    wall.setColorAt(0, background.lighter(110));
    wall.setColorAt(1, background.darker(115));
    p.fillRect(image.rect(), wall);
    // A table top.
    p.fillRect(QRect(0, 400, 500, 100), QColor(120, 84, 52));
    // Glow.
    QRadialGradient glow(250, 190, 200);
    glow.setColorAt(0, QColor(255, 240, 180, 170));
    glow.setColorAt(1, QColor(255, 240, 180, 0));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(250, 190), 200, 200);
    // Base and stem.
    p.setBrush(QColor(150, 120, 60));
    p.drawEllipse(QRectF(170, 380, 160, 36));
    p.fillRect(QRectF(240, 240, 20, 150), QColor(170, 140, 70));
    // Shade: a trapezoid whose width changes from picture to picture.
    const qreal top = 60 + (n % 4) * 10, bottom = 120 + (n % 3) * 20;
    QPainterPath path;
    path.moveTo(250 - top, 110);
    path.lineTo(250 + top, 110);
    path.lineTo(250 + bottom, 250);
    path.lineTo(250 - bottom, 250);
    path.closeSubpath();
    QLinearGradient cloth(0, 110, 0, 250);
    cloth.setColorAt(0, shade.lighter(130));
    cloth.setColorAt(1, shade);
    p.setBrush(cloth);
    p.drawPath(path);
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <count>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLatin1(argv[2]).toInt();
    QDir().mkpath(folder);
    QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/demo/pictures\">\n");
    for (int n = 1; n <= count; ++n) {
        const QString name = QStringLiteral("%1.png").arg(n);
        if (!draw(n).save(QDir(folder).filePath(name), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        qrc += QStringLiteral("    <file>%1</file>\n").arg(name);
    }
    qrc += QStringLiteral("  </qresource>\n</RCC>\n");
    QFile out(QDir(folder).filePath(QStringLiteral("pictures.qrc")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) < 0)
        return 1;
    return 0;
}
