// Constructors and texts of the amount and the measure.
#include <trading-records/schema/EBayRecords.h>

#include <xml-services/MVXMLValues.h>

#include <QHash>
#include <QLocale>
#include <charconv>

namespace {

// "%.2f" in the C locale, whatever locale the process runs in.
QString twoDecimals(double value)
{
    // Large enough for each finite value: the largest double has 309 digits before the point, and
    // with sign, point and two decimals that makes 313 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return QStringLiteral("0.00");
    // to_chars writes no closing zero, so the length comes from the end pointer.
    return QString::fromLatin1(buf, r.ptr - buf);
}

// The symbol a locale using the currency writes for it (the euro sign for "EUR"),
// else the code itself.
QString currencySymbolFor(const QString& code)
{
    // Built once, on the first call, because it walks through all locales Qt knows.
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> h;
        const auto all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale& l : all) {
            const QString iso = l.currencySymbol(QLocale::CurrencyIsoCode);
            // Many locales share a currency; the first one met decides its symbol.
            if (!iso.isEmpty() && !h.contains(iso))
                h.insert(iso, l.currencySymbol(QLocale::CurrencySymbol));
        }
        return h;
    }();
    // The user's own locale goes first, since its symbol for a currency can differ from the one in
    // the table.
    const QLocale locale;
    if (locale.currencySymbol(QLocale::CurrencyIsoCode) == code)
        return locale.currencySymbol(QLocale::CurrencySymbol);
    return symbols.value(code, code);
}

} // namespace

std::shared_ptr<EBayAmountType> EBayAmountType::zeroAmountWithCurrencyID(const QString& currencyID)
{
    auto a = std::make_shared<EBayAmountType>();
    a->setContents(0.0);
    a->setCurrencyID(currencyID);
    return a;
}

std::shared_ptr<EBayAmountType> EBayAmountType::amountTypeWithStringContents(const QString& text)
{
    auto a = std::make_shared<EBayAmountType>();
    // A null text leaves the contents unset, which is not the same as an amount of 0.
    if (!text.isNull())
        a->setContents(mvxml::leadingNumber(text.toUtf8(), MVScalar::Double).toDouble());
    return a;
}

std::optional<QString> EBayAmountType::stringContents() const
{
    return twoDecimals(contents());
}

// With a currency the locale sets the symbol, its place and the grouping. Without one only the
// number is written: 1234.5 becomes "1234,50" in a German locale.
QString EBayAmountType::formattedValue() const
{
    const QLocale locale;
    if (!currencyID().isNull())
        return locale.toCurrencyString(contents(), currencySymbolFor(currencyID()));
    // "###0.00": two decimals, the locale's decimal separator, no grouping.
    QString s = twoDecimals(contents());
    // twoDecimals() writes no grouping, so the only point in the text is the decimal one.
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    return s;
}

std::shared_ptr<EBayMeasureType> EBayMeasureType::measureTypeWithContents(const QString& contents, const QString& unit,
                                                                          const QString& measurementSystem)
{
    auto m = std::make_shared<EBayMeasureType>();
    m->setContents(contents);
    m->setUnit(unit);
    m->setMeasurementSystem(measurementSystem);
    return m;
}

std::shared_ptr<EBayMeasureType> EBayMeasureType::measureTypeWithFloatContents(float contents, const QString& unit,
                                                                               const QString& measurementSystem)
{
    return measureTypeWithContents(twoDecimals(double(contents)), unit, measurementSystem);
}
