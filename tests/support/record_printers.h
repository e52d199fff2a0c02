#pragma once
// How gtest shows the settings document and its records when a comparison fails: as the JSON
// text the store writes for them, never as raw bytes. A test that compares records includes this
// header; gtest finds the printers by argument-dependent lookup in the records' namespace.
//
// The document prints as its pretty text does as a string, so that two documents that differ
// come with gtest's line diff, the changed field on a line of its own; a record prints as its
// compact text.

#include <iosfwd>

#include "store/records.h"

namespace velmar {

void PrintTo(const AudioOutputsConfig& config, std::ostream* out);
void PrintTo(const AppSettings& settings, std::ostream* out);
void PrintTo(const AudioOutput& output, std::ostream* out);
void PrintTo(const PlayerOutput& player, std::ostream* out);
void PrintTo(const AdvertisementArea& rule, std::ostream* out);
void PrintTo(const AnnouncementArea& rule, std::ostream* out);
void PrintTo(const DirectoryItem& directory, std::ostream* out);
void PrintTo(const BlackListItem& entry, std::ostream* out);

}  // namespace velmar
