// Draws the flip countdown's pictures ("RZFD-" names, each also "@2x") from a
// font into a folder (the core's resource bundle). The build runs it:
//   QT_QPA_PLATFORM=offscreen draw_flip_pictures <folder> [font.ttf]
// Card halves are 56 x 29 points: the top half of a digit ("RZFD-top<n>")
// and its bottom half ("RZFD-bottom<n>"), plain, "red" (red digits) and
// "-redBG" (white digits on red). The group background is 62 x 76, the
// background and the plates 480 x 82.
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QString g_folder;
// main() must choose the family before the first drawing, since font() reads it for every digit
// and label.
QString g_family;
// Once set it stays set: a failed write doesn't stop the remaining pictures, but makes the exit
// code 1.
bool g_failed = false;

// Sizes are in points, and canvas() turns them into pixels. A whole card is two halves, so 58
// points high.
constexpr int kCardWidth = 56;
constexpr int kHalfHeight = 29;
constexpr int kViewWidth = 480;
constexpr int kViewHeight = 82;

void save(const QImage& image, const QString& name)
{
    if (!image.save(g_folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
        g_failed = true;
    }
}

// The device pixel ratio lets callers draw in points at either scale. A 56 x 58 card at scale 2
// has 112 x 116 pixels, yet its right edge is still x = 56. It must be set before a painter opens
// on the image.
QImage canvas(int w, int h, qreal scale)
{
    QImage image(qRound(w * scale), qRound(h * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

QFont font(qreal pixelSize, int weight = QFont::Bold)
{
    QFont f(g_family);
    // The size is in the canvas's points, so font(50) fills 100 pixels at scale 2. Using a pixel
    // size keeps the pictures independent of the screen's resolution setting.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// One whole card (both halves) of the digit; the halves are cut from it.
QImage wholeCard(int digit, int type, qreal scale)
{
    // The type is an index that must match typeSuffix in cards(): 0 is plain, 1 has red digits, 2
    // has a red card.
    QImage image = canvas(kCardWidth, 2 * kHalfHeight, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The half-point inset keeps the outline inside the picture: a pen 1 wide centred on 0.5
    // covers 0 to 1.
    const QRectF r(0.5, 0.5, kCardWidth - 1, 2 * kHalfHeight - 1);
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    // The gradient runs over both halves, so their colours meet at the cut instead of starting
    // again.
    QLinearGradient fill(0, 0, 0, 2 * kHalfHeight);
    if (type == 2) {
        fill.setColorAt(0, QColor(214, 38, 32));
        fill.setColorAt(1, QColor(150, 12, 10));
    } else {
        fill.setColorAt(0, QColor(58, 58, 62));
        fill.setColorAt(1, QColor(22, 22, 24));
    }
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.drawPath(path);
    p.setFont(font(50));
    p.setPen(type == 1 ? QColor(236, 46, 40) : QColor(244, 244, 240));
    // The digit is centred on the whole card, so the cut at 29 points goes through its box's
    // middle and the two pictures join up again.
    p.drawText(QRectF(0, 0, kCardWidth, 2 * kHalfHeight), Qt::AlignCenter, QString::number(digit));
    // The hinge: a dark slit between the halves.
    p.fillRect(QRectF(0, kHalfHeight - 0.75, kCardWidth, 1.5), QColor(0, 0, 0, 200));
    return image;
}

void cards(qreal scale, const QString& suffix)
{
    static const char* const typeSuffix[] = {"", "red", "-redBG"};
    for (int type = 0; type < 3; ++type) {
        for (int digit = 0; digit < 10; ++digit) {
            const QImage whole = wholeCard(digit, type, scale);
            // copy() counts in pixels, not points, so the cut must be scaled: 29 at scale 1 and 58
            // at scale 2. The bottom half takes the remaining rows, so no row is lost or doubled.
            const int half = qRound(kHalfHeight * scale);
            QImage top = whole.copy(0, 0, whole.width(), half);
            QImage bottom = whole.copy(0, half, whole.width(), whole.height() - half);
            top.setDevicePixelRatio(scale);
            bottom.setDevicePixelRatio(scale);
            // Digit 3 of type 2 at double scale gives "RZFD-top3-redBG@2x" and
            // "RZFD-bottom3-redBG@2x".
            const QString name = QString::number(digit) + QLatin1String(typeSuffix[type]) + suffix;
            save(top, QStringLiteral("RZFD-top") + name);
            save(bottom, QStringLiteral("RZFD-bottom") + name);
        }
    }
}

void flipperBackground(qreal scale, const QString& suffix)
{
    QImage image = canvas(62, 76, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The dark plate ends at y = 61, leaving the lowest 15 of the 76 points transparent.
    path.addRoundedRect(QRectF(1, 1, 60, 60), 7, 7);
    p.fillPath(path, QColor(12, 12, 14));
    save(image, QStringLiteral("RZFD-flipperBackground") + suffix);
}

void background(qreal scale, const QString& suffix)
{
    QImage image = canvas(kViewWidth, kViewHeight, scale);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, kViewHeight);
    g.setColorAt(0, QColor(96, 98, 104));
    g.setColorAt(1, QColor(48, 50, 54));
    p.fillRect(QRectF(0, 0, kViewWidth, kViewHeight), g);
    save(image, QStringLiteral("RZFD-backgroundGradient") + suffix);
}

// The labels under the digit pairs and the colons between them.
void layoutPlate(const QString& name, const QList<QPair<int, QString>>& labels, const QList<int>& colons, qreal scale,
                 const QString& suffix)
{
    // Only text is drawn, so the plate stays transparent around it.
    QImage image = canvas(kViewWidth, kViewHeight, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(230, 230, 226));
    p.setFont(font(12));
    // Each number is the left edge of a box 124 wide, so a label at 38 is centred on x = 100.
    for (const auto& [x, text] : labels)
        p.drawText(QRectF(x, 64, 124, 16), Qt::AlignCenter, text);
    p.setFont(font(40));
    // Colon boxes are 16 wide and end where the next label's box begins. On the hours plate the
    // first label covers 38 to 162, the colon 162 to 178, and the next label starts at 178. Moving
    // a label means moving its colon too.
    for (const int x : colons)
        p.drawText(QRectF(x, 3, 16, 58), Qt::AlignCenter, QStringLiteral(":"));
    save(image, name + suffix);
}

void messagePlate(const QString& name, const QString& text, const QColor& color, qreal scale, const QString& suffix)
{
    QImage image = canvas(kViewWidth, kViewHeight, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath path;
    // The box is inset by 28 and 6 points, leaving 424 x 70. The text is neither wrapped nor
    // shrunk, so a new message must fit that width at size 34.
    path.addRoundedRect(QRectF(28, 6, kViewWidth - 56, kViewHeight - 12), 8, 8);
    p.fillPath(path, QColor(12, 12, 14));
    p.setPen(color);
    p.setFont(font(34));
    p.drawText(QRectF(28, 6, kViewWidth - 56, kViewHeight - 12), Qt::AlignCenter, text);
    save(image, name + suffix);
}

// The suffix goes into the file names unchecked, so the caller must pair it with the scale.
void all(qreal scale, const QString& suffix)
{
    cards(scale, suffix);
    flipperBackground(scale, suffix);
    background(scale, suffix);
    layoutPlate(QStringLiteral("RZFD-hours"),
                {{38, QStringLiteral("HOURS")}, {178, QStringLiteral("MINUTES")}, {318, QStringLiteral("SECONDS")}},
                {162, 302}, scale, suffix);
    layoutPlate(QStringLiteral("RZFD-days"),
                {{28, QStringLiteral("DAYS")}, {193, QStringLiteral("HOURS")}, {328, QStringLiteral("MINUTES")}},
                {312}, scale, suffix);
    messagePlate(QStringLiteral("RZFD-Expired"), QStringLiteral("ENDED"), QColor(236, 46, 40), scale, suffix);
    messagePlate(QStringLiteral("RZFD-GTC"), QStringLiteral("GOOD 'TIL CANCELLED"), QColor(244, 244, 240), scale,
                 suffix);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before fonts are used. It also takes Qt's own options out
    // of argc and argv, so the arguments are counted after it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [font.ttf]\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // A folder that already exists counts as success.
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "could not make %s\n", argv[1]);
        return 1;
    }
    g_family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // An empty second argument counts as none, and the system's general font stays in use.
    if (argc > 2 && argv[2][0]) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
        // A font that fails to load has the ID -1, which gives an empty list, so one test covers
        // both a bad file and a font without families. The run then goes on with the system font
        // and can still succeed.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            std::fprintf(stderr, "could not load the font %s; using %s\n", argv[2], qPrintable(g_family));
        else
            g_family = families.first();
    }
    all(1.0, QString());
    all(2.0, QStringLiteral("@2x"));
    return g_failed ? 1 : 0;
}
