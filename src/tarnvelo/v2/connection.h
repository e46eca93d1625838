// What the client's connection to the platform is made with, for callers
// that show it (the check command): the URL as the client reads it, the CA
// trust and proxy it uses, and the details that tell its failures apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"
#include "http/sender.h"
#include "tarnvelo/v2/auth.h"
#include "tarnvelo/v2/client.h"

namespace tarnvelo::v2 {

// The details of an exchange that ended without an answer because the
// server's certificate was not accepted, or because the two ends did not
// speak the same protocol.
using CertificateNotVerified = http::CertificateNotVerified;
using ProtocolMismatch = http::ProtocolMismatch;

// The URL with the password of its user information masked.
std::string RedactURL(std::string_view url);

// The scheme and host of an http(s) URL, and whether a host is loopback.
using http::IsLoopbackHost;
using http::ParseURL;
using http::URLParts;

// What the platform's certificate is verified with: "ca_cert_file /path",
// "SSL_CERT_FILE /path", "system bundle /path" and the like; fails when
// nothing is found (every https exchange then fails unsent).
base::Result<std::string> DescribeTrust(const Client& client);

// Whether the client trusts only a configured ca_cert_file.
bool HasCACertFile(const Client& client);

struct ProxyChoice {
  // The proxy variable for the URL's scheme is set.
  bool VariableSet = false;
  // The proxy URL with its password masked, "" to connect directly;
  // nullopt when the variable's value is no usable proxy.
  std::optional<std::string> Proxy;
};

// The proxy that every request to url goes through, chosen from the
// environment as the client chooses it.
ProxyChoice ProxyFor(std::string_view url);

}  // namespace tarnvelo::v2
