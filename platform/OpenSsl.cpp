#include "OpenSsl.h"

#include <QtGlobal>
#include <dlfcn.h>

namespace qv::openssl {

namespace {

// A program that links libcrypto itself (the tests, for their TLS fakes) may
// use it before crypto() does: OpenSSL stays to the end there too, set as
// the program loads. The program proper does not have it loaded yet.
void keepALinkedOpenSslToTheEnd()
{
    void* linked = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (!linked)
        return;
    if (const auto init = reinterpret_cast<decltype(&::OPENSSL_init_crypto)>(::dlsym(linked, "OPENSSL_init_crypto")))
        init(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ::dlclose(linked);
}
Q_CONSTRUCTOR_FUNCTION(keepALinkedOpenSslToTheEnd)

} // namespace

const Crypto& crypto()
{
    static const Crypto library = [] {
        Crypto lib;
        void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            qFatal("OpenSSL's libcrypto.so.3 cannot be loaded: %s", ::dlerror());
#define QV_OPENSSL_RESOLVE(name)                                                                             \
    lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, #name));                                 \
    if (!lib.name)                                                                                           \
        qFatal("OpenSSL's libcrypto.so.3 lacks " #name);
        QV_OPENSSL_FUNCTIONS(QV_OPENSSL_RESOLVE)
#undef QV_OPENSSL_RESOLVE
        // Transfers run on operations' threads, which may still be inside
        // OpenSSL (libcurl's set-up, a handshake) when the process exits;
        // OpenSSL's own clean-up at exit would free its state under them.
        // The memory goes with the process anyway. Before any other use.
        lib.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return lib;
    }();
    return library;
}

} // namespace qv::openssl
