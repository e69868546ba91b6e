/*
 * Reads separated text by recursive descent over one shared cursor, m_pos. parseFile takes the
 * optional header and then record after record, passing each row to deliver, which hands it to the
 * receiver or the row list. The two public entry points rewind the cursor, install their
 * destination, run parseFile and remove the destination again. m_fieldNames is replaced by a
 * header and extended by rows wider than it, and it outlives the run.
 */
#include "MVCSVParser.h"

#include "MVStringExtensions.h"

#include <platform/Assert.h>

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

const QString kQuote = QStringLiteral("\"");
const QString kTwoQuotes = QStringLiteral("\"\"");

} // namespace

MVCSVParser::MVCSVParser(QString csvString, QString separator, bool hasHeader, QStringList fieldNames)
    : m_csvString(std::move(csvString)), m_separator(std::move(separator)), m_hasHeader(hasHeader),
      m_fieldNames(std::move(fieldNames))
{
    // endsText reads the separator's first character, so it must not be empty. A quote or line
    // break in it would clash with the characters that end a field or a record.
    bool bad = m_separator.isEmpty() || m_separator.contains(QLatin1Char('"'));
    for (QChar c : m_separator)
        bad = bad || isNewline(c);
    QV_ASSERT_TEXT(!bad, QStringLiteral("CSV separator string must not be empty and must not contain the double "
                                        "quote character or newline characters."));
    m_separatorIsSingleChar = m_separator.size() == 1;
}

std::optional<QList<MVCSVParser::Row>> MVCSVParser::arrayOfParsedRows()
{
    QList<Row> rows;
    // m_rows borrows the local list during the parse. It is cleared before returning, or a later
    // parseRowsForReceiver would append to a list that is gone.
    m_rows = &rows;
    m_pos = 0;
    const bool ok = parseFile();
    m_rows = nullptr;
    if (!ok)
        return std::nullopt;
    return rows;
}

void MVCSVParser::parseRowsForReceiver(const std::function<void(const Row&)>& receiver)
{
    m_receiver = receiver;
    m_pos = 0;
    parseFile();
    // Dropping the copy releases whatever the receiver captured and keeps a later
    // arrayOfParsedRows from calling it.
    m_receiver = nullptr;
}

void MVCSVParser::deliver(const Row& row)
{
    if (m_receiver)
        m_receiver(row);
    if (m_rows)
        m_rows->append(row);
}

bool MVCSVParser::parseFile()
{
    if (m_hasHeader) {
        const auto header = parseHeader();
        if (!header || !parseLineSeparator())
            return false;
        m_fieldNames = *header;
    }
    auto record = parseRecord();
    if (!record)
        return false;
    // parseLineSeparator takes a whole run of breaks, so "a\n\nb" gives two rows and a trailing
    // break adds none. The loop also stops at text it can't read, and the rows delivered so far
    // stand.
    while (record) {
        deliver(*record);
        if (!parseLineSeparator())
            break;
        record = parseRecord();
    }
    return true;
}

std::optional<QStringList> MVCSVParser::parseHeader()
{
    const qsizetype start = m_pos;
    QStringList names;
    auto name = parseName();
    if (!name) {
        m_pos = start;
        return std::nullopt;
    }
    names << *name;
    while (parseSeparator()) {
        name = parseName();
        if (!name)
            break;
        names << *name;
    }
    return names;
}

std::optional<MVCSVParser::Row> MVCSVParser::parseRecord()
{
    // parseField accepts an empty field at the end of the text, so without this check a trailing
    // line break would produce an extra row.
    if (atEnd() || atLineBreak())
        return std::nullopt;
    Row row;
    qsizetype index = 0;
    // Fields are named by position. With three names known, a fourth field becomes "FIELD_4", and
    // that name stays for later rows. Rows that are too short lack the remaining keys; of two
    // fields with the same name, the later one wins.
    const auto store = [&](const QString& text) {
        if (index >= m_fieldNames.size())
            m_fieldNames << QStringLiteral("FIELD_%1").arg(index + 1);
        row.insert(m_fieldNames.at(index), text);
        ++index;
    };
    auto field = parseField();
    if (!field)
        return std::nullopt;
    store(*field);
    while (parseSeparator()) {
        field = parseField();
        if (!field)
            break;
        store(*field);
    }
    return row;
}

std::optional<QString> MVCSVParser::parseName()
{
    return parseField();
}

std::optional<QString> MVCSVParser::parseField()
{
    // The quoted form goes first and rewinds if its closing quote is missing. An empty field, as
    // between the separators of "a,,b", is a present but empty text, while nullopt means
    // unreadable input.
    if (auto escaped = parseEscaped())
        return escaped;
    if (auto plain = parseNonEscaped())
        return plain;
    if (atEnd() || atSeparator() || atLineBreak())
        return QString();
    return std::nullopt;
}

std::optional<QString> MVCSVParser::parseEscaped()
{
    const qsizetype start = m_pos;
    if (!parseDoubleQuote())
        return std::nullopt;
    QString text;
    // The quoted field "a ""b"", c" yields a "b", c: each doubled quote becomes one, and the
    // separator is kept as text. A lone quote or the end of the text leaves the loop.
    for (;;) {
        if (auto t = parseTextData()) {
            text += *t;
        } else if (auto s = parseSeparator()) {
            text += *s;
        } else if (auto l = parseLineSeparator()) {
            text += *l;
        } else if (parseTwoDoubleQuotes()) {
            text += kQuote;
        } else {
            break;
        }
    }
    if (!parseDoubleQuote()) {
        m_pos = start;
        return std::nullopt;
    }
    return text;
}

std::optional<QString> MVCSVParser::parseNonEscaped()
{
    return parseTextData();
}

bool MVCSVParser::atLineBreak() const
{
    return !atEnd() && isNewline(m_csvString.at(m_pos));
}

bool MVCSVParser::atSeparator() const
{
    return QStringView(m_csvString).mid(m_pos).startsWith(m_separator);
}

bool MVCSVParser::endsText(qsizetype at) const
{
    const QChar c = m_csvString.at(at);
    if (isNewline(c) || c == QLatin1Char('"'))
        return true;
    // Comparing one character first spares the longer comparison in most places. With the
    // separator "::", the single colon in "a:b" stays part of the field.
    if (c != m_separator.at(0))
        return false;
    return m_separatorIsSingleChar || QStringView(m_csvString).mid(at).startsWith(m_separator);
}

std::optional<QString> MVCSVParser::takeWhile(const std::function<bool(qsizetype)>& belongs)
{
    qsizetype end = m_pos;
    while (end < m_csvString.size() && belongs(end))
        ++end;
    // An empty run counts as failure, which guarantees that the loop in parseEscaped moves forward
    // with each piece it accepts.
    if (end == m_pos)
        return std::nullopt;
    QString text = m_csvString.mid(m_pos, end - m_pos);
    m_pos = end;
    return text;
}

std::optional<QString> MVCSVParser::parseTextData()
{
    return takeWhile([this](qsizetype at) { return !endsText(at); });
}

std::optional<QString> MVCSVParser::take(const QString& literal)
{
    if (!QStringView(m_csvString).mid(m_pos).startsWith(literal))
        return std::nullopt;
    m_pos += literal.size();
    return literal;
}

std::optional<QString> MVCSVParser::parseSeparator()
{
    return take(m_separator);
}

std::optional<QString> MVCSVParser::parseLineSeparator()
{
    return takeWhile([this](qsizetype at) { return isNewline(m_csvString.at(at)); });
}

std::optional<QString> MVCSVParser::parseDoubleQuote()
{
    return take(kQuote);
}

std::optional<QString> MVCSVParser::parseTwoDoubleQuotes()
{
    return take(kTwoQuotes);
}

QVariant MVCSVSaveValueTransformer::transformedValue(const QVariant& value) const
{
    // The test is on the exact type, so a number is turned away although toString() could convert
    // it.
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return stringByRemovingCSVUnsafeCharacters(value.toString());
}
