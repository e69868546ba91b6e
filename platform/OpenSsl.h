#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

// OpenSSL's libcrypto, loaded at its first use instead of linked: it and
// libssl cost every start more than a millisecond before main, while the
// program first needs them on its operations' threads (request signing, a
// transfer). Every call of the program's own code goes through crypto()
// (ossl() below).
namespace qv::openssl {

// clang-format off
#define QV_OPENSSL_FUNCTIONS(X) \
    X(BIO_free) \
    X(BIO_new_mem_buf) \
    X(CRYPTO_memcmp) \
    X(ERR_clear_error) \
    X(ERR_error_string_n) \
    X(ERR_get_error) \
    X(EVP_CIPHER_CTX_free) \
    X(EVP_CIPHER_CTX_new) \
    X(EVP_CipherFinal_ex) \
    X(EVP_CipherInit_ex) \
    X(EVP_CipherUpdate) \
    X(EVP_Digest) \
    X(EVP_DigestFinal_ex) \
    X(EVP_DigestInit_ex) \
    X(EVP_DigestSign) \
    X(EVP_DigestSignInit) \
    X(EVP_DigestUpdate) \
    X(EVP_DigestVerify) \
    X(EVP_DigestVerifyInit) \
    X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) \
    X(EVP_PKEY_CTX_free) \
    X(EVP_PKEY_CTX_new) \
    X(EVP_PKEY_CTX_set_rsa_padding) \
    X(EVP_PKEY_decrypt) \
    X(EVP_PKEY_decrypt_init) \
    X(EVP_PKEY_free) \
    X(EVP_PKEY_get_id) \
    X(EVP_PKEY_get_raw_public_key) \
    X(EVP_PKEY_get_size) \
    X(EVP_PKEY_new_raw_public_key) \
    X(EVP_PKEY_verify_recover) \
    X(EVP_PKEY_verify_recover_init) \
    X(EVP_aes_256_cbc) \
    X(EVP_md5) \
    X(EVP_sha1) \
    X(EVP_sha256) \
    X(EVP_sha512) \
    X(HMAC) \
    X(OPENSSL_init_crypto) \
    X(OPENSSL_sk_num) \
    X(OPENSSL_sk_value) \
    X(PEM_read_bio_PUBKEY) \
    X(PEM_read_bio_PrivateKey) \
    X(PKCS5_PBKDF2_HMAC) \
    X(RAND_bytes) \
    X(X509_STORE_CTX_get0_chain) \
    X(X509_STORE_CTX_set_error) \
    X(X509_verify_cert) \
    X(d2i_AutoPrivateKey) \
    X(d2i_PUBKEY) \
    X(d2i_PublicKey) \
    X(i2d_X509)
// clang-format on

struct Crypto
{
#define QV_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    QV_OPENSSL_FUNCTIONS(QV_OPENSSL_POINTER)
#undef QV_OPENSSL_POINTER
};

// The library, loaded and set up at the first call (any thread). It is a
// dependency of the package: without it, or without one of the functions,
// the program ends with the reason.
const Crypto& crypto();

} // namespace qv::openssl

namespace qv {
// Short for the call sites: ossl().EVP_sha256().
inline const openssl::Crypto& ossl()
{
    return openssl::crypto();
}
} // namespace qv
