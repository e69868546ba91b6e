// The typed JSON archive (saved searches from the cloud server): read with a
// self-coding class on the allow-list, and what reads is archived again.
#include <MVKit/MVJSONArchiver.h>
#include <MVKit/MVJSONUnarchiver.h>
#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>

namespace {

// Has one field for each kind of typed coder call (string, bool, 32-bit and 64-bit integer, float,
// double and free-form object), so one input can reach all of these decoders and encoders.
class Search : public qv::Object, public qv::Coding
{
public:
    QString title;
    bool active = false;
    qint32 maxCount = 0;
    qint64 since = 0;
    float ratio = 0;
    double price = 0;
    QVariant filters;

    void encodeWithCoder(qv::Coder& c) const override
    {
        c.encodeObject(title, QStringLiteral("title"));
        c.encodeBool(active, QStringLiteral("active"));
        c.encodeInt32(maxCount, QStringLiteral("max_count"));
        c.encodeInt64(since, QStringLiteral("since"));
        c.encodeFloat(ratio, QStringLiteral("ratio"));
        c.encodeDouble(price, QStringLiteral("price"));
        c.encodeObject(filters, QStringLiteral("filters"));
    }
    // Factory the unarchiver is given for this class. It reads the keys encodeWithCoder() writes,
    // so a key renamed in one place must be renamed in the other.
    static qv::ObjectPtr make(qv::Coder& c)
    {
        auto s = std::make_shared<Search>();
        s->title = c.decodeStringForKey(QStringLiteral("title"));
        s->active = c.decodeBoolForKey(QStringLiteral("active"));
        s->maxCount = c.decodeInt32ForKey(QStringLiteral("max_count"));
        s->since = c.decodeInt64ForKey(QStringLiteral("since"));
        s->ratio = c.decodeFloatForKey(QStringLiteral("ratio"));
        s->price = c.decodeDoubleForKey(QStringLiteral("price"));
        s->filters = c.decodeObjectForKey(QStringLiteral("filters"));
        // No field takes this value and encodeWithCoder() writes no such key; the call is there to
        // run the plain integer decoder as well.
        c.decodeIntForKey(QStringLiteral("count"));
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    MVJSONUnarchiver::registerClass(QStringLiteral("Search"), &Search::make);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVariant root = MVJSONUnarchiver::unarchiveObjectWithData(qv::fuzz::bytes(data, size));
    // An invalid QVariant means that nothing was read, so there is nothing to archive.
    if (root.isValid())
        MVJSONArchiver::archivedDataWithRootObject(root);
    return 0;
}
