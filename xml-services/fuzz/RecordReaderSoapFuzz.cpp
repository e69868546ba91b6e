// The record reader on SOAP answers (Finding): the body's first element
// named "...Response" names the record class, "EF" + its name capitalised.
#include "RecordReaderFuzz.h"

#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>
#include <xml-services/schema/Finding.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer = qv::fuzz::bytes(data, size);
    QString name = qv::fuzz::firstElementName(answer, "Response");
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    const MVClassInfo& cls = qv::fuzz::recordClass(QStringLiteral("EF") + name,
                                                   EFFindItemsAdvancedResponse::staticClassInfo());
    qv::Error error;
    qv::fuzz::writeBack(MVGeneratedObject::requestWithSOAPData(cls, answer, &error));
    return 0;
}
