/*
 * Serialises report results for the log and sorts an outcome into error, success or failed
 * delivery, one line each.
 */
#include "commands/report_lines.h"

#include "common/log.h"

namespace velmar {

std::string log_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print_report_outcome(std::string_view tag, std::string_view done, const Result<nlohmann::json>& outcome) {
  if (!outcome) {
    log_err("{} socket/API yok veya hata var ama {}: {}", tag, done, outcome.error());
    return;
  }
  const nlohmann::json& result = *outcome;
  // Only an object is searched; null, an array or a string takes end() and falls through to the
  // failure line.
  const auto status = result.is_object() ? result.find("status") : result.end();
  if (result.is_object() && status != result.end() && status->is_boolean() && status->get<bool>()) {
    log_out("{} başarılı: {}", tag, log_json(result));
  } else {
    log_err("{} gönderim başarısız ama {}: {}", tag, done, log_json(result));
  }
}

}  // namespace velmar
