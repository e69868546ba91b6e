// Keyed archives from disk (the stores' files): the archive is read with a
// self-coding class registered, and what reads is archived again.
#include <platform/KeyedArchiver.h>
#include <testing/fuzz/FuzzSupport.h>

namespace {

// Decodes one field of every kind, as the stores' records do.
class Record : public qv::Object, public qv::Coding
{
public:
    QString name;
    int count = 0;
    qint64 big = 0;
    double score = 0;
    bool flag = false;
    QVariant child;

    // The keys and kinds here must match those make() reads. A field renamed on one side alone
    // would no longer survive being archived and read again.
    void encodeWithCoder(qv::Coder& c) const override
    {
        c.encodeObject(name, QStringLiteral("name"));
        c.encodeInt(count, QStringLiteral("count"));
        c.encodeInt64(big, QStringLiteral("big"));
        c.encodeDouble(score, QStringLiteral("score"));
        c.encodeBool(flag, QStringLiteral("flag"));
        c.encodeObject(child, QStringLiteral("child"));
    }
    // The unarchiver calls this through the registration in LLVMFuzzerInitialize. Fields are taken
    // over unchecked, so a record may hold whatever the input said.
    static qv::ObjectPtr make(qv::Coder& c)
    {
        auto r = std::make_shared<Record>();
        r->name = c.decodeStringForKey(QStringLiteral("name"));
        r->count = c.decodeIntForKey(QStringLiteral("count"));
        r->big = c.decodeInt64ForKey(QStringLiteral("big"));
        r->score = c.decodeDoubleForKey(QStringLiteral("score"));
        r->flag = c.decodeBoolForKey(QStringLiteral("flag"));
        r->child = c.decodeObjectForKey(QStringLiteral("child"));
        // Both results are dropped. encodeWithCoder() writes neither key, so these calls are here
        // only to run the byte decoding and the key lookup on the input's data.
        c.decodeBytesForKey(QStringLiteral("bytes"));
        c.containsValueForKey(QStringLiteral("missing"));
        return r;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    // Must come before the first input, so that archives naming "Record" reach make().
    qv::KeyedUnarchiver::registerClass(QStringLiteral("Record"), &Record::make);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::Error error;
    const QVariant root = qv::KeyedUnarchiver::unarchiveObjectWithData(qv::fuzz::bytes(data, size), &error);
    // Input that does not decode ends here. The outcome of archiving is ignored too, as only a
    // crash counts.
    if (root.isValid())
        qv::KeyedArchiver::archivedDataWithRootObject(root, &error);
    return 0;
}
