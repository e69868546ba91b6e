/*
 * Makes a P-256 key and a certificate signed with it, entirely in memory, and hands both out as
 * PEM text. selfSigned() fills both fields only when the checked steps succeed, so after a failure
 * they stay empty and isValid() is false.
 */
#include "TestCertificate.h"

#include <QDateTime>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::test {

namespace {

QByteArray readBio(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the caller frees
    // it.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands for issuer and subject alike, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so ext is freed here whether or not that succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

bool TestCertificate::writeCertificate(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(certificatePem) == certificatePem.size();
}

TestCertificate TestCertificate::selfSigned(const QString& commonName)
{
    TestCertificate out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    bool ok = key && cert && certBio && keyBio;
    if (ok) {
        // The field counts from zero: 2 means X.509 version 3, which extensions need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentMSecsSinceEpoch() % 1000000000));
        // Starting an hour back keeps the certificate valid for a peer whose clock is slightly
        // behind.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        const QByteArray cn = commonName.toUtf8();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        // Signing comes after every field and extension is set, since the signature covers them
        // all; a later change would make it invalid.
        ok = addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             X509_sign(cert, key, EVP_sha256()) > 0 && PEM_write_bio_X509(certBio, cert) == 1 &&
             PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    if (ok) {
        out.certificatePem = readBio(certBio);
        out.keyPem = readBio(keyBio);
    }
    // These functions accept null, so this also cleans up when only some of the objects could be
    // made.
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace qv::test
