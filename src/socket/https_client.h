#pragma once
// One HTTPS POST of a JSON body: a fresh connection per request, the server's certificate and
// host name verified, no redirects followed, bounded in time.

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"

namespace velmar {

struct HttpLimits {
  std::chrono::milliseconds connect{10'000};  // TCP and TLS handshake
  std::chrono::milliseconds total{30'000};    // the whole request
  std::size_t max_body_bytes = 16 << 20;
};

struct HttpResponse {
  long status_code = 0;
  // None when the answer's head arrived but its body could not be read whole (cut off, too
  // large, or the time ran out while reading it).
  std::optional<std::string> body;
};

// POSTs body with the content type application/json. Only https URLs are accepted. Fails with
// the client library's description when no answer's head arrives (refused connection, TLS or
// certificate failure, time-out); any status code is an answer, not a failure.
Result<HttpResponse> https_post_json(const std::string& url, const std::string& body,
                                     const HttpLimits& limits = {});

}  // namespace velmar
