#pragma once
// Pairs what a screen sends (list rows, settings rules) with the stored records they were read
// from, so that a save keeps what changed in the store since the screen read it. Each stored
// record answers one sent item: items that carry the same key take the stored records of that
// key in order.

#include <cstddef>
#include <optional>
#include <vector>

namespace velmar {

class StoredPairing {
 public:
  explicit StoredPairing(std::size_t stored_count) : taken_(stored_count, false) {}

  // The place of the first stored record not taken yet for which matches(place) holds, now
  // taken; none when there is no such record.
  template <class Matches>
  std::optional<std::size_t> take_first(Matches matches) {
    for (std::size_t at = 0; at < taken_.size(); ++at) {
      if (taken_[at] || !matches(at)) continue;
      taken_[at] = true;
      return at;
    }
    return std::nullopt;
  }

 private:
  std::vector<bool> taken_;
};

}  // namespace velmar
