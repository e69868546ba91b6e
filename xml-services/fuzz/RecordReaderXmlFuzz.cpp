// The record readers (events and document tree) on plain XML answers
// (Shopping): the root element names the record class, "ES" + name + "Type".
#include "RecordReaderFuzz.h"

#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>
#include <xml-services/schema/Shopping.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer = qv::fuzz::bytes(data, size);
    const QString root = qv::fuzz::firstElementName(answer, "");
    const MVClassInfo& cls = qv::fuzz::recordClass(QStringLiteral("ES%1Type").arg(root),
                                                   ESGetMultipleItemsResponseType::staticClassInfo());
    qv::Error error;
    qv::fuzz::writeBack(MVGeneratedObject::requestWithXMLData(cls, answer, &error));
    // The document-tree reader on the same answer.
    const MVGeneratedObjectPtr tree = cls.create();
    if (tree->initWithXMLRequestData(answer, true, &error))
        qv::fuzz::writeBack(tree);
    return 0;
}
