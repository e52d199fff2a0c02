#pragma once
// The one server this device talks to. Both values are fixed when the program is built; nothing
// at run time (settings, environment, server answers) can change them.

#include <string_view>

namespace velmar {

// The server's https origin without a trailing slash, e.g. "https://host:8443"; every path
// appended to it starts with "/".
std::string_view api_base_url();

// A PEM file with one more CA that the server's certificate may chain to, for test builds;
// empty in a production build, where only the system's CAs are trusted.
std::string_view extra_ca_file();

}  // namespace velmar
