#include "OpenSsl.h"

#include <QtGlobal>
#include <dlfcn.h>

namespace qv::openssl {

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
