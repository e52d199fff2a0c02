/*
 * Checks JSON against the record tables and fills records from it, throwing ReadError at the first
 * fault found. A caller wraps its source in TreeView or ValueView and calls read_value; the
 * target's type picks the rule, and lists, optionals and records call read_value again for their
 * parts. RecordTable turns a Fields tuple into arrays and a dispatch table that can be indexed at
 * run time. As a ReadError travels up, each list, map and record level adds its piece of the path.
 * After a throw the target may be part-filled.
 */
#pragma once
// The one set of reading rules for records, written once over a small view of a JSON value. Two
// views serve it: the parse tree of document text (keeps repeated keys, knows byte offsets) and an
// nlohmann::json value (command arguments).

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/json_fields.h"
#include "store/json_tree.h"

namespace velmar::json_reader {

// Other stands for what no rule accepts, such as a binary value, and ends in a type error.
enum class Kind { Null, Bool, Int, Uint, Float, String, Object, Array, Other };

// A read failure on its way up: the innermost fault, the value's offset in document text when known,
// and the path to it, innermost piece first.
struct ReadError {
  std::string message;
  std::optional<size_t> offset;
  std::vector<std::string> path;
};

// Document text view. Strings are moved out of the tree: each is read once.
class TreeView {
 public:
  // Holds a pointer, not a copy: the tree must outlive the view and keep its node list unchanged
  // while views are in use.
  TreeView(json_tree::Tree& tree, size_t index) : tree_(&tree), index_(index) {}

  Kind kind() const {
    switch (node().kind) {
      case json_tree::NodeKind::Null: return Kind::Null;
      case json_tree::NodeKind::Bool: return Kind::Bool;
      case json_tree::NodeKind::Int: return Kind::Int;
      case json_tree::NodeKind::Uint: return Kind::Uint;
      case json_tree::NodeKind::Float: return Kind::Float;
      case json_tree::NodeKind::String: return Kind::String;
      case json_tree::NodeKind::Object: return Kind::Object;
      case json_tree::NodeKind::Array: return Kind::Array;
      case json_tree::NodeKind::Key: return Kind::Other;
    }
    return Kind::Other;
  }
  // The getters do not check the kind; callers test kind() first.
  bool get_bool() const { return node().boolean; }
  int64_t get_int() const { return node().int_value; }
  uint64_t get_uint() const { return node().uint_value; }
  // Can be const because only the pointer is const here, not the tree it points to.
  std::string take_string() const { return std::move(tree_->nodes[index_].text); }
  size_t size() const { return node().count; }
  std::optional<size_t> offset() const { return node().offset; }
  // For a member's value: where its key stands.
  std::optional<size_t> key_offset() const { return tree_->nodes[index_ - 1].offset; }
  std::string number_text() const {
    switch (node().kind) {
      case json_tree::NodeKind::Int: return std::to_string(node().int_value);
      case json_tree::NodeKind::Uint: return std::to_string(node().uint_value);
      default: return node().text;
    }
  }

  // f(std::string_view key, TreeView value), members in the order in which they stand.
  template <class F>
  void for_each_member(F&& f) const {
    // Nodes lie in document order, a key directly before its value. For {"a":[1],"b":2} they are 0
    // object, 1 key a, 2 array, 3 number, 4 key b, 5 number; end is 6 for the object and 4 for the
    // array. The walk takes the value at 2, jumps to 4, takes the value at 5 and stops at 6.
    size_t at = index_ + 1;
    const size_t end = node().end;
    while (at < end) {
      const TreeView value(*tree_, at + 1);
      f(std::string_view(tree_->nodes[at].text), value);
      at = value.next();
    }
  }
  // f(TreeView element)
  template <class F>
  void for_each_element(F&& f) const {
    size_t at = index_ + 1;
    const size_t end = node().end;
    while (at < end) {
      const TreeView element(*tree_, at);
      f(element);
      at = element.next();
    }
  }

 private:
  const json_tree::Node& node() const { return tree_->nodes[index_]; }
  // Skips a whole subtree: a container's end is one past its last descendant, while a scalar takes
  // up one node.
  size_t next() const {
    const auto k = node().kind;
    return (k == json_tree::NodeKind::Object || k == json_tree::NodeKind::Array) ? node().end
                                                                                 : index_ + 1;
  }

  json_tree::Tree* tree_;
  size_t index_;
};

// Parsed value view (each object key occurs once there).
class ValueView {
 public:
  explicit ValueView(const nlohmann::json& value) : value_(&value) {}

  Kind kind() const {
    using T = nlohmann::json::value_t;
    switch (value_->type()) {
      case T::null: return Kind::Null;
      case T::boolean: return Kind::Bool;
      case T::number_integer: return Kind::Int;
      case T::number_unsigned: return Kind::Uint;
      case T::number_float: return Kind::Float;
      case T::string: return Kind::String;
      case T::object: return Kind::Object;
      case T::array: return Kind::Array;
      default: return Kind::Other;
    }
  }
  // On a mismatch get_ref throws the library's own type_error, which the codec does not catch as a
  // ReadError, so kind() must be tested first.
  bool get_bool() const { return value_->get_ref<const nlohmann::json::boolean_t&>(); }
  int64_t get_int() const { return value_->get_ref<const nlohmann::json::number_integer_t&>(); }
  uint64_t get_uint() const { return value_->get_ref<const nlohmann::json::number_unsigned_t&>(); }
  std::string take_string() const { return value_->get_ref<const std::string&>(); }
  size_t size() const { return value_->size(); }
  std::optional<size_t> offset() const { return std::nullopt; }
  std::optional<size_t> key_offset() const { return std::nullopt; }
  std::string number_text() const { return value_->dump(); }

  template <class F>
  void for_each_member(F&& f) const {
    // nlohmann::json keeps members sorted by key, so among several faults the first one reported
    // follows key order, not source order.
    for (auto it = value_->begin(); it != value_->end(); ++it) {
      f(std::string_view(it.key()), ValueView(*it));
    }
  }
  template <class F>
  void for_each_element(F&& f) const {
    for (const auto& element : *value_) f(ValueView(element));
  }

 private:
  const nlohmann::json* value_;
};

// Strings and containers are named by kind only, which keeps the message short whatever their
// size.
template <class View>
std::string describe_found(const View& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.get_bool() ? "true" : "false";
    case Kind::Int:
    case Kind::Uint:
    case Kind::Float: return v.number_text();
    case Kind::String: return "a string";
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
    case Kind::Other: break;
  }
  return "an unsupported value";
}

// The path starts empty and is filled by the outer levels. Because this never returns, the rules
// below can go on as if the kind were right.
template <class View>
[[noreturn]] void fail_type(const View& v, std::string_view expected) {
  throw ReadError{fmt::format("expected {}, found {}", expected, describe_found(v)), v.offset(), {}};
}

// ---- type rules -------------------------------------------------------------------------------

template <class View>
void read_value(const View& v, std::string& out) {
  if (v.kind() != Kind::String) fail_type(v, "text (a string)");
  out = v.take_string();
}

template <class View>
void read_value(const View& v, bool& out) {
  if (v.kind() != Kind::Bool) fail_type(v, "bool (true or false)");
  out = v.get_bool();
}

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8 (an integer from 0 to 255)";
  if constexpr (std::is_same_v<T, uint16_t>) return "u16 (an integer from 0 to 65535)";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32 (an integer from 0 to 4294967295)";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64 (an integer from 0 to 18446744073709551615)";
  if constexpr (std::is_same_v<T, int64_t>)
    return "i64 (an integer from -9223372036854775808 to 9223372036854775807)";
}

// Integers without fraction or exponent, in range. The parser gives non-negative literals as
// unsigned and negative ones as signed; a literal too large for both arrives as a float.
template <class View, class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void read_value(const View& v, T& out) {
  constexpr auto max = std::numeric_limits<T>::max();
  constexpr auto min = std::numeric_limits<T>::min();
  switch (v.kind()) {
    case Kind::Uint: {
      const uint64_t value = v.get_uint();
      // For uint8_t, 255 passes and 300 breaks out to the type error.
      if (value <= static_cast<uint64_t>(max)) {
        out = static_cast<T>(value);
        return;
      }
      break;
    }
    case Kind::Int: {
      const int64_t value = v.get_int();
      // The lower bound refuses -1 for an unsigned T, whose min is 0. Testing value < 0 before the
      // cast matters for signed T: -5 cast to uint64_t would be huge and fail the upper bound.
      if (value >= static_cast<int64_t>(min) &&
          (value < 0 || static_cast<uint64_t>(value) <= static_cast<uint64_t>(max))) {
        out = static_cast<T>(value);
        return;
      }
      break;
    }
    // Floats end here too, so 1.0 and 1e3 are refused although their values are whole.
    default: break;
  }
  fail_type(v, integer_type_name<T>());
}

template <class View, class T>
void read_value(const View& v, std::optional<T>& out) {
  if (v.kind() == Kind::Null) {
    out.reset();
    return;
  }
  // Read into a temporary, so out changes only once the value has been accepted.
  T value{};
  read_value(v, value);
  out = std::move(value);
}

template <class View, class T>
void read_value(const View& v, std::vector<T>& out);

template <class View>
void read_value(const View& v, std::map<std::string, uint64_t>& out);

template <class View, json_fields::JsonRecord R>
void read_value(const View& v, R& out);

template <class View, class T>
void read_value(const View& v, std::vector<T>& out) {
  if (v.kind() != Kind::Array) fail_type(v, "a list (an array)");
  // A list that is present replaces whatever the target held; it is not merged with it.
  out.clear();
  out.reserve(v.size());
  size_t index = 0;
  v.for_each_element([&](const View& element) {
    try {
      read_value(element, out.emplace_back());
    } catch (ReadError& e) {
      // Pieces are added from the inside out: a bad volume_level in the third player gives
      // .volume_level, then [2], then .players.
      e.path.push_back(fmt::format("[{}]", index));
      throw;
    }
    ++index;
  });
}

// A repeated label keeps its last value.
template <class View>
void read_value(const View& v, std::map<std::string, uint64_t>& out) {
  if (v.kind() != Kind::Object) fail_type(v, "a map of text to u64 (an object)");
  out.clear();
  v.for_each_member([&](std::string_view key, const View& value) {
    try {
      uint64_t number = 0;
      read_value(value, number);
      out.insert_or_assign(std::string(key), number);
    } catch (ReadError& e) {
      // The quotes tell a label from a list index: ["2"] against [2].
      e.path.push_back(fmt::format("[\"{}\"]", key));
      throw;
    }
  });
}

// ---- records ----------------------------------------------------------------------------------

template <class R>
struct RecordTable {
  static constexpr size_t count = std::tuple_size_v<decltype(json_fields::Fields<R>::list)>;
  // Shifting a 64-bit one by 64 or more is undefined, so a longer table must not compile.
  static_assert(count <= 64, "the seen-set is one 64-bit mask");

  // A tuple cannot be indexed by a run-time number, so keys and flags are copied into arrays with
  // the same positions.
  static constexpr std::array<std::string_view, count> keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, count>{f.key...}; },
      json_fields::Fields<R>::list);
  static constexpr std::array<bool, count> required = std::apply(
      [](const auto&... f) { return std::array<bool, count>{f.required...}; },
      json_fields::Fields<R>::list);
  // In AudioOutput only id, at position 0, is optional, so bits 1 to 6 are set and the mask is
  // 126.
  static constexpr uint64_t required_mask = [] {
    uint64_t mask = 0;
    for (size_t i = 0; i < count; ++i)
      if (required[i]) mask |= uint64_t{1} << i;
    return mask;
  }();
  // The shortest array form: up to and including the last required field.
  static constexpr size_t min_array = [] {
    // AudioOutput gives 7, as its last required field is at position 6; a table with no required
    // field gives 0.
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
      if (required[i]) n = i + 1;
    return n;
  }();

  // Returns the key's position in the table, or -1 if it is undeclared. The map is built once for
  // each R, on the first call.
  static int index_of(std::string_view key) {
    static const std::unordered_map<std::string_view, int> index = [] {
      std::unordered_map<std::string_view, int> map;
      for (size_t i = 0; i < count; ++i) map.emplace(keys[i], static_cast<int>(i));
      return map;
    }();
    const auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
  }

  // i must be below count, since it indexes the reader array unchecked.
  template <class View>
  static void read_field(R& record, size_t i, const View& v) {
    read_field_at(record, i, v, std::make_index_sequence<count>{});
  }

 private:
  template <class View, size_t... I>
  static void read_field_at(R& record, size_t i, const View& v, std::index_sequence<I...>) {
    using Reader = void (*)(R&, const View&);
    static constexpr Reader readers[] = {[](R& r, const View& value) {
      try {
        read_value(value, r.*(std::get<I>(json_fields::Fields<R>::list).member));
      } catch (ReadError& e) {
        e.path.push_back(fmt::format(".{}", keys[I]));
        throw;
      }
    }...};
    readers[i](record, v);
  }
};

template <class View, json_fields::JsonRecord R>
void read_value(const View& v, R& out) {
  using Table = RecordTable<R>;
  constexpr std::string_view name = json_fields::Fields<R>::name;
  // `out` arrives default-constructed: an absent key keeps its default.
  if (v.kind() == Kind::Object) {
    const auto repeated = [&](std::string_view key, const View& value) {
      return ReadError{fmt::format("repeated key \"{}\" in {}", key, name), value.key_offset(), {}};
    };
    uint64_t seen = 0;
    std::vector<std::string_view> other_keys;  // undeclared keys, only to refuse their repeats
    v.for_each_member([&](std::string_view key, const View& value) {
      const int i = Table::index_of(key);
      if (i < 0) {
        // Undeclared keys are skipped without looking into their values, but a repeat is still
        // refused. The stored views stay valid because take_string empties value nodes, not key
        // nodes.
        if (std::find(other_keys.begin(), other_keys.end(), key) != other_keys.end()) {
          throw repeated(key, value);
        }
        other_keys.push_back(key);
        return;
      }
      const uint64_t bit = uint64_t{1} << i;
      // Tested before reading, so a repeat does not overwrite the first value.
      if (seen & bit) throw repeated(key, value);
      seen |= bit;
      Table::read_field(out, static_cast<size_t>(i), value);
    });
    // For a DirectoryItem with only path, seen is 2 and the mask is 3, so the loop names formula.
    // The offset is that of the whole object, as a missing key has none.
    if ((seen & Table::required_mask) != Table::required_mask) {
      for (size_t i = 0; i < Table::count; ++i) {
        if (Table::required[i] && !(seen & (uint64_t{1} << i))) {
          throw ReadError{fmt::format("missing required key \"{}\" in {}", Table::keys[i], name),
                          v.offset(), {}};
        }
      }
    }
    return;
  }
  if (v.kind() == Kind::Array) {
    const size_t length = v.size();
    // This check also keeps i below count in the walk that follows.
    if (length < Table::min_array || length > Table::count) {
      // DirectoryItem gives "2", PlayerOutput "9 to 42".
      const std::string expected =
          Table::min_array == Table::count ? fmt::format("{}", Table::count)
                                           : fmt::format("{} to {}", Table::min_array, Table::count);
      throw ReadError{fmt::format("wrong length {} for {} as an array: the record has {} fields, "
                                  "{} elements expected",
                                  length, name, Table::count, expected),
                      v.offset(), {}};
    }
    // Position alone picks the field; if the array is shorter than the table, the trailing fields
    // keep their defaults.
    size_t i = 0;
    v.for_each_element([&](const View& element) { Table::read_field(out, i++, element); });
    return;
  }
  fail_type(v, fmt::format("{} (an object or an array)", name));
}

// Joins the path pieces, outermost first, into "players[2].volume_level".
inline std::string join_path(const std::vector<std::string>& innermost_first) {
  std::string path;
  // Record pieces start with a dot, so a path that begins at a record loses its first character
  // below; one that begins at a list starts with [ and stays whole.
  for (auto it = innermost_first.rbegin(); it != innermost_first.rend(); ++it) path += *it;
  if (path.starts_with('.')) path.erase(0, 1);
  return path;
}

}  // namespace velmar::json_reader
