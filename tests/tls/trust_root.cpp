// Adds a certificate to, or removes it from, the current user's trusted root store: the
// Windows download tests trust their test authority for one run only.
// Usage: trust_root add|remove FILE.der
#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "trust_root: %s failed (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trust_root add|remove FILE.der\n");
    return 2;
  }
  const std::wstring action = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<unsigned char> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (der.empty()) return Fail("reading the certificate");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return Fail("CertOpenStore");
  PCCERT_CONTEXT cert = nullptr;
  const bool added =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                       CERT_STORE_ADD_REPLACE_EXISTING, &cert);
  if (!added) return Fail("CertAddEncodedCertificateToStore");
  // Removing goes through the store's own copy, which adding just returned.
  if (action == L"remove" && !CertDeleteCertificateFromStore(cert)) return Fail("CertDeleteCertificateFromStore");
  if (action != L"remove") CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return 0;
}
