/*
 * Sends concurrent callers through one once_flag, so latecomers wait until xmlInitParser has
 * returned.
 */
#include "MVXMLParserInit.h"

#include <libxml/parser.h>

#include <mutex>

void MVInitXMLParser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}
