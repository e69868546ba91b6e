#pragma once

#include <QByteArray>
#include <QString>

namespace qv::test {

// A self-signed certificate with its key, made fresh by the test that needs a
// TLS peer: valid for the IP address 127.0.0.1 and the name localhost, for a
// day from now. PEM texts.
struct TestCertificate
{
    QByteArray certificatePem;
    QByteArray keyPem;

    bool isValid() const { return !certificatePem.isEmpty() && !keyPem.isEmpty(); }
    // Writes the certificate (PEM) to path; false on failure.
    bool writeCertificate(const QString& path) const;

    static TestCertificate selfSigned(const QString& commonName = QStringLiteral("127.0.0.1"));
};

} // namespace qv::test
