// OpenSSL's verify and message callbacks, which only look: the verify
// callback passes libcurl's verdict on unchanged.
#include "http/tls_observer.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace http::internal {
namespace {

// Where the observation hangs on an SSL_CTX, for the verify callback,
// which is given no pointer of its own.
int ObservationIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The observation, started afresh when ssl is another connection than the
// one seen last.
TLSObservation& For(TLSObservation& obs, const SSL* ssl) {
  if (obs.handshake != ssl) {
    obs = TLSObservation{};
    obs.handshake = ssl;
  }
  return obs;
}

std::string Text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

std::string AddressText(const ASN1_OCTET_STRING* ip) {
  char buf[INET6_ADDRSTRLEN] = {};
  const unsigned char* data = ASN1_STRING_get0_data(ip);
  int family = ASN1_STRING_length(ip) == 4 ? AF_INET : AF_INET6;
  if (ASN1_STRING_length(ip) != 4 && ASN1_STRING_length(ip) != 16) return "";
  return inet_ntop(family, data, buf, sizeof buf) != nullptr ? buf : "";
}

struct NamesDeleter {
  void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};

// The DNS and IP subject alternative names, else the subject's common
// names, as a host name is matched against them.
std::vector<std::string> CertificateNames(X509* cert) {
  std::vector<std::string> names;
  std::unique_ptr<GENERAL_NAMES, NamesDeleter> alt(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt.get(), i);
    if (name->type == GEN_DNS) names.push_back(Text(name->d.dNSName));
    if (name->type == GEN_IPADD) {
      if (auto ip = AddressText(name->d.iPAddress); !ip.empty()) names.push_back(std::move(ip));
    }
  }
  if (!names.empty()) return names;
  const X509_NAME* subject = X509_get_subject_name(cert);
  for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
    names.push_back(Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i))));
  }
  return names;
}

int OnVerify(int preverify_ok, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return preverify_ok;
  auto* obs =
      static_cast<TLSObservation*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ObservationIndex()));
  if (obs == nullptr) return preverify_ok;
  TLSObservation& seen = For(*obs, ssl);
  if (preverify_ok == 0) seen.chain_verified = false;
  if (X509_STORE_CTX_get_error_depth(store) == 0) {
    if (X509* cert = X509_STORE_CTX_get_current_cert(store); cert != nullptr) {
      seen.leaf_seen = true;
      try {
        seen.names = CertificateNames(cert);
      } catch (const std::bad_alloc&) {
        seen.names.clear();
      }
    }
  }
  return preverify_ok;
}

void OnMessage(int write_p, int, int content_type, const void* buf, std::size_t len, SSL* ssl,
               void* arg) {
  if (write_p != 0 || content_type != SSL3_RT_HEADER || len < 3 || arg == nullptr) return;
  TLSObservation& seen = For(*static_cast<TLSObservation*>(arg), ssl);
  if (seen.record_seen) return;
  const auto* header = static_cast<const unsigned char*>(buf);
  seen.record_seen = true;
  seen.record_is_tls = header[0] >= 20 && header[0] <= 24 && header[1] == 3;
}

}  // namespace

CURLcode ObserveTLS(CURL*, void* ssl_ctx, void* data) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (ObservationIndex() < 0 || SSL_CTX_set_ex_data(ctx, ObservationIndex(), data) != 1) {
    return CURLE_OUT_OF_MEMORY;
  }
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &OnVerify);
  SSL_CTX_set_msg_callback(ctx, &OnMessage);
  SSL_CTX_set_msg_callback_arg(ctx, data);
  return CURLE_OK;
}

}  // namespace http::internal
