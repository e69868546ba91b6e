// Constructors and texts of the amount and the measure.
#include <trading-records/schema/EBayRecords.h>

#include <xml-services/MVXMLValues.h>

#include <QHash>
#include <QLocale>
#include <cstdio>

namespace {

// printf's "%.2f" in the C locale, whatever the process locale is.
QString twoDecimals(double value)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

// The symbol a locale using the currency writes for it (the euro sign for "EUR"),
// else the code itself.
QString currencySymbolFor(const QString& code)
{
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> h;
        const auto all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale& l : all) {
            const QString iso = l.currencySymbol(QLocale::CurrencyIsoCode);
            if (!iso.isEmpty() && !h.contains(iso))
                h.insert(iso, l.currencySymbol(QLocale::CurrencySymbol));
        }
        return h;
    }();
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
    if (!text.isNull())
        a->setContents(mvxml::leadingNumber(text.toUtf8(), MVScalar::Double).toDouble());
    return a;
}

std::optional<QString> EBayAmountType::stringContents() const
{
    return twoDecimals(contents());
}

QString EBayAmountType::formattedValue() const
{
    const QLocale locale;
    if (!currencyID().isNull())
        return locale.toCurrencyString(contents(), currencySymbolFor(currencyID()));
    // "###0.00": two decimals, the locale's decimal separator, no grouping.
    QString s = twoDecimals(contents());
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
