/*
 * Returns two values set by preprocessor definitions; a build without an origin stops, while the
 * CA file is optional.
 */
#include "socket/server_origin.h"

#ifndef VELMAR_SERVER_ORIGIN
#error "VELMAR_SERVER_ORIGIN must be defined by the build"
#endif
#ifndef VELMAR_SERVER_CA_FILE
#define VELMAR_SERVER_CA_FILE ""
#endif

namespace velmar {

std::string_view api_base_url() { return VELMAR_SERVER_ORIGIN; }

std::string_view extra_ca_file() { return VELMAR_SERVER_CA_FILE; }

}  // namespace velmar
