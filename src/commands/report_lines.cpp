#include "commands/report_lines.h"

#include <iostream>

#include <fmt/format.h>

namespace velmar {

std::string log_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print_report_outcome(std::string_view tag, std::string_view done, const Result<nlohmann::json>& outcome) {
  if (!outcome) {
    std::cerr << fmt::format("{} socket/API yok veya hata var ama {}: {}\n", tag, done, outcome.error())
              << std::flush;
    return;
  }
  const nlohmann::json& result = *outcome;
  const auto status = result.is_object() ? result.find("status") : result.end();
  if (result.is_object() && status != result.end() && status->is_boolean() && status->get<bool>()) {
    std::cout << fmt::format("{} başarılı: {}\n", tag, log_json(result)) << std::flush;
  } else {
    std::cerr << fmt::format("{} gönderim başarısız ama {}: {}\n", tag, done, log_json(result)) << std::flush;
  }
}

}  // namespace velmar
