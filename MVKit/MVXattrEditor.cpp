/*
 * Reads, writes and removes short texts kept in a file's extended attributes. The three operations
 * map the name in the same way, so a value is found again under the name it was set with. An empty
 * path or name breaks their precondition; a failing system call shows only as no value or false.
 */
#include "MVXattrEditor.h"

#include <platform/Assert.h>

#include <QFile>
#include <QStringDecoder>

#include <sys/xattr.h>

namespace {

constexpr size_t kMaximumValueLength = 1024;

// Linux keeps ordinary programs' attributes in the "user." namespace, so "color" becomes
// "user.color", while "user.color" stays as it is.
QByteArray attributeName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return utf8.startsWith("user.") ? utf8 : QByteArrayLiteral("user.") + utf8;
}

} // namespace

std::optional<QString> MVXattrEditor::valueForName(const QString& name, const QString& path)
{
    QV_ASSERT_PARAM(!path.isEmpty(), "0 < [inPath length]");
    QV_ASSERT_PARAM(!name.isEmpty(), "0 < [inName length]");
    char buffer[kMaximumValueLength];
    // A longer value fails with ERANGE and reads as none.
    const ssize_t n = getxattr(QFile::encodeName(path).constData(), attributeName(name).constData(), buffer,
                               sizeof buffer);
    // An attribute that exists but is empty reads as none too, which fits setValue's demand for a
    // non-empty value.
    if (n <= 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(buffer, n));
    // Bytes that are not valid UTF-8 read as none, not as text with replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool MVXattrEditor::setValue(const QString& value, const QString& name, const QString& path)
{
    QV_ASSERT_PARAM(!path.isEmpty(), "0 < [inPath length]");
    QV_ASSERT_PARAM(!name.isEmpty(), "0 < [inName length]");
    QV_ASSERT_PARAM(!value.isEmpty(), "0 < [inValue length]");
    const QByteArray utf8 = value.toUtf8();
    // Flags of 0 create the attribute or replace an existing one.
    return setxattr(QFile::encodeName(path).constData(), attributeName(name).constData(), utf8.constData(),
                    size_t(utf8.size()), 0) == 0;
}

bool MVXattrEditor::removeValueForName(const QString& name, const QString& path)
{
    QV_ASSERT_PARAM(!path.isEmpty(), "0 < [inPath length]");
    QV_ASSERT_PARAM(!name.isEmpty(), "0 < [inName length]");
    // Removing an attribute that is not there also gives false.
    return removexattr(QFile::encodeName(path).constData(), attributeName(name).constData()) == 0;
}
