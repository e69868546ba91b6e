#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// Reads separated text into rows (field name -> field text): fields
// optionally quoted, doubled quotes inside quotes, separators and line
// breaks inside quotes, an optional header line naming the fields.
class MVCSVParser
{
public:
    using Row = QVariantMap;

    // A separator that is empty or holds a double quote or a line break raises.
    MVCSVParser(QString csvString, QString separator, bool hasHeader, QStringList fieldNames = {});

    // The rows, or nothing when the text has no readable first record (or a
    // header that no line break follows).
    std::optional<QList<Row>> arrayOfParsedRows();
    // Hands each row to the receiver as soon as it is read.
    void parseRowsForReceiver(const std::function<void(const Row&)>& receiver);

    QStringList fieldNames() const { return m_fieldNames; }

    // The grammar; each consumes input only on success.
    bool parseFile();
    std::optional<QStringList> parseHeader();
    std::optional<Row> parseRecord();
    std::optional<QString> parseName();
    std::optional<QString> parseField();
    std::optional<QString> parseEscaped();
    std::optional<QString> parseNonEscaped();
    std::optional<QString> parseTextData();
    std::optional<QString> parseSeparator();
    std::optional<QString> parseLineSeparator();
    std::optional<QString> parseDoubleQuote();
    std::optional<QString> parseTwoDoubleQuotes();

private:
    bool atEnd() const { return m_pos >= m_csvString.size(); }
    bool atLineBreak() const;
    bool atSeparator() const;
    bool endsText(qsizetype at) const;
    std::optional<QString> take(const QString& literal);
    // The longest run from the position whose characters belong; none when empty.
    std::optional<QString> takeWhile(const std::function<bool(qsizetype)>& belongs);
    void deliver(const Row& row);

    QString m_csvString;
    QString m_separator;
    bool m_hasHeader;
    QStringList m_fieldNames;
    bool m_separatorIsSingleChar;
    qsizetype m_pos = 0;
    std::function<void(const Row&)> m_receiver;
    QList<Row>* m_rows = nullptr;
};

// Makes any text safe to be written as one CSV field; other values give none.
class MVCSVSaveValueTransformer
{
public:
    static bool allowsReverseTransformation() { return false; }
    // The kind of value it answers: "text".
    static QString transformedValueClass() { return QStringLiteral("text"); }
    QVariant transformedValue(const QVariant& value) const;
};
