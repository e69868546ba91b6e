/*
 * Gives each encoding and decoding operation a body that raises an assertion naming that
 * operation. A coder without its own version of an operation thus fails loudly at the call,
 * instead of losing a value on writing or making one up on reading.
 */
#include "Coder.h"

#include "Assert.h"

namespace qv {

Coding::~Coding() = default;
Coder::~Coder() = default;

// Must not return: the decoders below have no return statement after this call, and running off
// the end of a function that owes a result is undefined behaviour.
void Coder::notAvailable(const char* operation) const
{
    raiseAssertion(QStringLiteral("%1 is not available on this coder").arg(QLatin1String(operation)));
}

void Coder::encodeObject(const QVariant&, const QString&) { notAvailable("encodeObject"); }
void Coder::encodeConditionalObject(const QVariant&, const QString&) { notAvailable("encodeConditionalObject"); }
void Coder::encodeBool(bool, const QString&) { notAvailable("encodeBool"); }
void Coder::encodeInt(int, const QString&) { notAvailable("encodeInt"); }
void Coder::encodeInt32(qint32, const QString&) { notAvailable("encodeInt32"); }
void Coder::encodeInt64(qint64, const QString&) { notAvailable("encodeInt64"); }
void Coder::encodeFloat(float, const QString&) { notAvailable("encodeFloat"); }
void Coder::encodeDouble(double, const QString&) { notAvailable("encodeDouble"); }
void Coder::encodeBytes(const QByteArray&, const QString&) { notAvailable("encodeBytes"); }

// The name is passed by hand and must follow a rename; here the message reads "decodeObjectForKey
// is not available on this coder".
QVariant Coder::decodeObjectForKey(const QString&) { notAvailable("decodeObjectForKey"); }
bool Coder::decodeBoolForKey(const QString&) { notAvailable("decodeBoolForKey"); }
int Coder::decodeIntForKey(const QString&) { notAvailable("decodeIntForKey"); }
qint32 Coder::decodeInt32ForKey(const QString&) { notAvailable("decodeInt32ForKey"); }
qint64 Coder::decodeInt64ForKey(const QString&) { notAvailable("decodeInt64ForKey"); }
float Coder::decodeFloatForKey(const QString&) { notAvailable("decodeFloatForKey"); }
double Coder::decodeDoubleForKey(const QString&) { notAvailable("decodeDoubleForKey"); }
QByteArray Coder::decodeBytesForKey(const QString&) { notAvailable("decodeBytesForKey"); }
bool Coder::containsValueForKey(const QString&) { notAvailable("containsValueForKey"); }

} // namespace qv
