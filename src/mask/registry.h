// The run's secrets, one registry per process: every error text and log line
// passes through Redact before it leaves the process.
//
// One per process on purpose: a run is one process, and every text that
// leaves it, from any layer, must be masked with every secret any layer has
// learnt (the configuration's password and runner token, the bootstrap
// record's instance token, the bearer token the login hands out). A registry
// handed from layer to layer could miss one path; the layers that learn a
// secret register it here, those that write a text mask it here, and the
// logger masks every line through the hook the entry installs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mask {

// The process's secrets: the password (with the user name for its Basic
// form) and the runner token when the credentials are read, the instance
// token from the bootstrap record, the bearer token when the login returns
// it.
void RegisterSecret(std::string_view secret);
void RegisterLogin(std::string_view username, std::string_view password);
// text with the process's secrets masked.
std::string Redact(std::string text);
void RedactInPlace(std::string& text, std::size_t from = 0);

}  // namespace mask
