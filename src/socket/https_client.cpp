/*
 * Sends one JSON POST through a libcurl easy handle that lives for just that call. The callbacks
 * share a Transfer on the caller's stack: on_header records whether the head of a final answer has
 * come in whole, and on_body collects the body up to a limit. After the transfer https_post_json
 * uses that record to tell a failed request from an answer whose body was lost.
 */
#include "socket/https_client.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <sys/socket.h>
#include <fmt/format.h>

#include "socket/server_origin.h"

namespace velmar {

namespace {

// The global set-up must come before the first easy handle; call_once also makes concurrent first
// callers wait until it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  bool body_too_large = false;
  std::size_t max_body_bytes = 0;
  // True once the head of a final (non-1xx) answer has been read whole.
  bool head_complete = false;
  long head_status = 0;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The limit includes the bytes already held: with a limit of 100 and 90 held, 10 more still fit
  // and 11 do not.
  if (transfer->body.size() + bytes > transfer->max_body_bytes) {
    transfer->body_too_large = true;
    return 0;  // makes the library stop the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // Status line: "HTTP/x.y NNN ...".
    const char* space = static_cast<const char*>(std::memchr(data, ' ', bytes));
    transfer->head_status = space ? std::strtol(space + 1, nullptr, 10) : 0;
    // Each status line starts a new head, so an interim 100 and its blank line leave head_complete
    // false until the 200 that follows has ended its own head.
    transfer->head_complete = false;
  } else if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) {
    if (transfer->head_status >= 200) transfer->head_complete = true;
  }
  return bytes;
}

// libcurl opens its sockets without close-on-exec: a child started meanwhile or a restarted
// program would keep the connection open.
curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpResponse> https_post_json(const std::string& url, const std::string& body,
                                     const HttpLimits& limits) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot create an HTTP client");

  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!headers) return fail("cannot create an HTTP client");

  Transfer transfer;
  transfer.max_body_bytes = limits.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A 3xx answer is handed to the caller with its status, like any other code.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const auto ca = extra_ca_file(); !ca.empty()) {
    // Replaces the bundle file; the system's CA directory stays trusted.
    curl_easy_setopt(h, CURLOPT_CAINFO, std::string(ca).c_str());
  }
  // Keeps libcurl from using signals for its time-outs, which do not go well with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy the body, which therefore has to stay alive until curl_easy_perform
  // returns. The explicit size in the next call lets it contain zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // A transfer that broke after the head is still an answer: a 200 whose body times out yields
  // status_code 200 and no body, whereas a time-out before the head's blank line is a failure.
  if (code != CURLE_OK && !transfer.head_complete) {
    if (error_text[0] != '\0') return fail(fmt::format("{}: {}", curl_easy_strerror(code), error_text));
    return fail(curl_easy_strerror(code));
  }

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status_code);
  if (code == CURLE_OK) response.body = std::move(transfer.body);
  return response;
}

}  // namespace velmar
