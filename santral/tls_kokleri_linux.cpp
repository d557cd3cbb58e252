/*
 * Points a TLS context at OpenSSL's default certificate file and folder.
 */
#include "santral/tls_kokleri.h"

namespace santral {

void guvenilenKokleriYukle(SSL_CTX* ctx) { SSL_CTX_set_default_verify_paths(ctx); }

}  // namespace santral
