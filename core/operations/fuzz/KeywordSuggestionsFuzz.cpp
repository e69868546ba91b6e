// Answers of the web search-suggestion service, as the search field's
// suggestions read them.
#include <core/operations/RZCJSONParser.h>

#include <testing/fuzz/FuzzSupport.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::Error error;
    const auto suggestions = RZCJSONParser::recommendationsFromJSONData(qv::fuzz::bytes(data, size), &error);
    if (suggestions)
        (void)suggestions->join(QLatin1Char(' ')).size();
    return 0;
}
