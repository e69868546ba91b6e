// Product pages through the description clean-up. What it keeps must read
// as it was kept: the kept cell, put back into a page and cleaned again,
// gives the same elements, and nothing whose text is raw (a style, a
// script, a CDATA section) is kept.
#include <core/items/RZCProductStorage.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

// The markup without its comments, whose text is kept as it was.
QString withoutComments(QString markup)
{
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return markup.remove(comment);
}

// The elements' names in document order (text and attribute values hold no
// "<": the output escapes it).
QStringList elementsOf(const QString& markup)
{
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z][A-Za-z0-9]*)"));
    QStringList names;
    for (auto it = tag.globalMatch(withoutComments(markup)); it.hasNext();)
        names << it.next().captured(1).toLower();
    return names;
}

[[noreturn]] void fail(const char* what, const QString& kept)
{
    std::fprintf(stderr, "%s:\n%s\n", what, qPrintable(kept));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString page = QString::fromUtf8(qv::fuzz::bytes(data, size));
    const QString kept = RZCProductStorage::innerDescriptionFromEBayDescription(page);
    if (kept.isEmpty())
        return 0;
    // A tag name runs to a blank, "/" or ">": "<script.>" is another element.
    static const QRegularExpression never(QStringLiteral("<(style|script)[\\s/>]|<!\\[CDATA\\["),
                                          QRegularExpression::CaseInsensitiveOption);
    if (never.match(withoutComments(kept)).hasMatch())
        fail("the clean-up kept a style, a script or a CDATA section", kept);
    const QString again =
        RZCProductStorage::innerDescriptionFromEBayDescription(QStringLiteral("<table><tr>%1</tr></table>").arg(kept));
    if (elementsOf(again) != elementsOf(kept))
        fail("the kept cell reads as other elements", kept + QStringLiteral("\n---\n") + again);
    return 0;
}
