#pragma once
// The certificate authorities a TLS client trusts: the system's own store. The platform's
// side lives in tls_kokleri_<platform>.cpp.
#include <openssl/ssl.h>

namespace santral {

// Loads the trusted authorities into `ctx`: OpenSSL's default places (which follow
// SSL_CERT_FILE and SSL_CERT_DIR when set), and on Windows also the system's root store,
// which OpenSSL does not read by itself.
void guvenilenKokleriYukle(SSL_CTX* ctx);

}  // namespace santral
