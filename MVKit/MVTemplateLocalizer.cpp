/*
 * Answers template keys in two steps: a property of the object wins, and otherwise the key becomes
 * a label looked up in the web view table and converted for HTML. The class adds no data members,
 * so an answer depends on the key, the properties and the table.
 */
#include "MVTemplateLocalizer.h"

#include "MVLocalization.h"

#include <QMetaProperty>

MVTemplateLocalizer::MVTemplateLocalizer(QObject* parent) : QObject(parent) {}

QVariant MVTemplateLocalizer::valueForKey(const QString& key) const
{
    const QByteArray name = key.toUtf8();
    // Inherited properties count too, so "objectName" does not reach the table. Property values
    // are returned without HTML conversion.
    const int index = metaObject()->indexOfProperty(name.constData());
    if (index >= 0)
        return metaObject()->property(index).read(this);

    QString label = key;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return htmlStringForString(MVLocalizedStringFromTable(label, kMVWebViewLocalizationTable));
}

QString MVTemplateLocalizer::description() const
{
    return QStringLiteral("<MVTemplateLocalizer: 0x%1>").arg(quintptr(this), 0, 16);
}

QString MVTemplateLocalizer::htmlStringForString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Plain stretches are copied in one go; runStart marks the first unit not yet written. "aé\nb"
    // becomes "a&#233;<br>b". ASCII markup passes through, so "<" and "&" in a label act as HTML.
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            out.append(QStringView(text).mid(runStart, end - runStart));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'\n') {
            flushRun(i);
            out.append(QLatin1String("<br>"));
            runStart = i + 1;
        } else if (unit >= 128) {
            flushRun(i);
            char32_t codePoint = unit;
            // A surrogate pair is one character: one reference for its code
            // point (a reference per surrogate is not valid HTML).
            if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
                // Skips the low half, so that runStart lands behind the pair.
                ++i;
            }
            out.append(QStringLiteral("&#%1;").arg(quint32(codePoint)));
            runStart = i + 1;
        }
    }
    // Writes the text after the last replaced character.
    flushRun(n);
    return out;
}
