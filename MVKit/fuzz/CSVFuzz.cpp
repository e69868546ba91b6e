// The CSV parser. The first byte chooses the separator and whether a
// header line names the fields; the rest is the text (UTF-8).
#include <MVKit/MVCSVParser.h>
#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const separators[] = {",", ";", "\t", "||", " | "};
    const QString separator = QString::fromLatin1(separators[(data[0] >> 1) % 5]);
    const bool header = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    MVCSVParser(text, separator, header).arrayOfParsedRows();
    int rows = 0;
    MVCSVParser(text, separator, header, {QStringLiteral("id")}).parseRowsForReceiver([&](const auto&) { ++rows; });
    MVCSVSaveValueTransformer().transformedValue(text);
    return 0;
}
