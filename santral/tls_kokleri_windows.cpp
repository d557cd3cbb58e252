/*
 * Fills a TLS context from OpenSSL's default places, then copies in the Windows root store.
 */
#include "santral/tls_kokleri.h"

#include <openssl/x509.h>

#include "santral/win32.h"
#include <wincrypt.h>

namespace santral {

void guvenilenKokleriYukle(SSL_CTX* ctx) {
  SSL_CTX_set_default_verify_paths(ctx);
  HCERTSTORE depo = ::CertOpenSystemStoreW(0, L"ROOT");
  if (!depo) return;
  X509_STORE* kokler = SSL_CTX_get_cert_store(ctx);
  // Each call frees the previous context, so running to the end leaves none to free.
  for (PCCERT_CONTEXT s = nullptr; (s = ::CertEnumCertificatesInStore(depo, s)) != nullptr;) {
    // d2i_X509 advances the pointer it gets, hence a copy.
    const unsigned char* p = s->pbCertEncoded;
    if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(s->cbCertEncoded))) {
      X509_STORE_add_cert(kokler, x);  // one already there is refused, harmlessly
      X509_free(x);
    }
  }
  ::CertCloseStore(depo, 0);
}

}  // namespace santral
