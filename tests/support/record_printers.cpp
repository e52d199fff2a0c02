/*
 * Renders the settings document and its records as JSON text for gtest's failure messages, the
 * document through write_document and the records through write_compact.
 */
#include "support/record_printers.h"

#include <ostream>

#include <gtest/gtest.h>

#include "store/json_codec.h"

namespace velmar {

void PrintTo(const AudioOutputsConfig& config, std::ostream* out) {
  // As a string prints: quoted, with escaped line feeds, which gtest splits for its diff.
  *out << ::testing::PrintToString(write_document(config));
}

// Written straight to the stream, without the quoting and escaping the document gets, so a
// record's quotes stay readable inside a printed vector.
void PrintTo(const AppSettings& settings, std::ostream* out) { *out << write_compact(settings); }
void PrintTo(const AudioOutput& output, std::ostream* out) { *out << write_compact(output); }
void PrintTo(const PlayerOutput& player, std::ostream* out) { *out << write_compact(player); }
void PrintTo(const AdvertisementArea& rule, std::ostream* out) { *out << write_compact(rule); }
void PrintTo(const AnnouncementArea& rule, std::ostream* out) { *out << write_compact(rule); }
void PrintTo(const DirectoryItem& directory, std::ostream* out) { *out << write_compact(directory); }
void PrintTo(const BlackListItem& entry, std::ostream* out) { *out << write_compact(entry); }

}  // namespace velmar
