// Makes the demo's credentials at build time: a fresh RSA key of the demo
// (never a real one) and the demo account's credentials property list
// enciphered for it as the program reads "ebay.enc" (PKCS #1 v1.5, blocks of
// key size - 11 bytes). The consent-page address gets its port at run time.
// Usage: MakeDemoCredentials <folder>   writes ebay.enc and demo-key.der
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Makes a key pair, writes the private key as DER, then cuts the property list into pieces and
// encrypts each with the public half, joining the results into one file. The key file is written
// first, and the run ends with status 1 at the first step that fails, so a build can notice it.
// The two outputs of one run belong together: each run makes a new key, which cannot read an
// ebay.enc from an earlier one.
const char* kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>AppID</key><string>QuorvaneDemo-App-PRD-0000demo</string>\n"
    "<key>CertID</key><string>PRD-demo-cert-0000</string>\n"
    "<key>DevID</key><string>demo-developer-0000</string>\n"
    "<key>Runame</key><string>Quorvane_Demo-RuName</string>\n"
    "<key>OAuthAuthorizeURL</key><string>http://127.0.0.1/oauth2/authorize</string>\n"
    "<key>sandboxAppID</key><string>QuorvaneDemo-App-SBX-0000demo</string>\n"
    "<key>sandboxCertID</key><string>SBX-demo-cert-0000</string>\n"
    "<key>sandboxDevID</key><string>demo-developer-0000</string>\n"
    "<key>sandboxRuname</key><string>Quorvane_Demo-RuName</string>\n"
    "<key>sandboxOAuthAuthorizeURL</key><string>http://127.0.0.1/oauth2/authorize</string>\n"
    "<key>tokenScopes</key><array>"
    "<string>https://api.ebay.com/oauth/api_scope</string>"
    "<string>https://api.ebay.com/oauth/api_scope/buy.offer.auction</string>"
    "</array>\n"
    "</dict></plist>\n";

bool writeFile(const std::string& path, const unsigned char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // The stream's state covers both steps, since writing to a stream that did not open leaves it
    // failed too.
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        return 1;
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, so it has to be given back with
    // OPENSSL_free.
    const int derSize = i2d_PrivateKey(key, &der);
    if (derSize <= 0 || !writeFile(folder + "/demo-key.der", der, size_t(derSize)))
        return 1;
    OPENSSL_free(der);

    const std::string plain = kPlist;
    // The padding takes at least 11 bytes of each block: a 2048-bit key is 256 bytes, which leaves
    // 245 for the text.
    const size_t block = size_t(EVP_PKEY_get_size(key)) - 11;
    std::vector<unsigned char> cipher;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx || EVP_PKEY_encrypt_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0)
        return 1;
    for (size_t at = 0; at < plain.size(); at += block) {
        // The last piece may be shorter: a text of 500 bytes goes in as 245, 245 and 10.
        const size_t n = std::min(block, plain.size() - at);
        size_t outSize = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(plain.data() + at);
        // Without an output buffer the call only tells the largest size it may need; the second
        // call encrypts and sets outSize to the bytes written.
        if (EVP_PKEY_encrypt(ctx, nullptr, &outSize, in, n) <= 0)
            return 1;
        std::vector<unsigned char> out(outSize);
        if (EVP_PKEY_encrypt(ctx, out.data(), &outSize, in, n) <= 0)
            return 1;
        cipher.insert(cipher.end(), out.begin(), out.begin() + long(outSize));
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return writeFile(folder + "/ebay.enc", cipher.data(), cipher.size()) ? 0 : 1;
}
