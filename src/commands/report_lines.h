#pragma once
// How the settings commands log the outcome of the reports they wait for.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace velmar {

// Compact JSON for a log line: keys in byte order, non-ASCII as it is, bad UTF-8 as U+FFFD.
std::string log_json(const nlohmann::json& value);

// One line by the outcome: "{tag} başarılı: {result}" on standard output when the result's
// status is true; "{tag} gönderim başarısız ama {done}: {result}" for any other result and
// "{tag} socket/API yok veya hata var ama {done}: {error}" for an error, both on standard error.
// `done` says what holds anyway ("kayıt yapıldı", "player cihazdan silindi").
void print_report_outcome(std::string_view tag, std::string_view done, const Result<nlohmann::json>& outcome);

}  // namespace velmar
