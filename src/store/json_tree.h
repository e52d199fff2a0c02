#pragma once
// Document text parsed into a flat tree that keeps every object member in the order in which it
// stands, repeated keys included, and the byte offset of every value, so that the record reader
// can refuse repeated keys and point at the place of a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velmar::json_tree {

enum class NodeKind : uint8_t { Null, Bool, Int, Uint, Float, String, Object, Array, Key };

struct Node {
  NodeKind kind = NodeKind::Null;
  bool boolean = false;
  int64_t int_value = 0;    // Int
  uint64_t uint_value = 0;  // Uint
  size_t end = 0;           // Object, Array: index one past the subtree
  size_t count = 0;         // Object: members, Array: elements
  size_t offset = 0;        // byte offset of the value's (or key's) first character
  std::string text;         // String value, Key name, Float literal
};

// Pre-order: an object is followed by its members, each a Key node and then its value's subtree;
// an array by its elements' subtrees. nodes[0] is the root.
struct Tree {
  std::string_view source;
  std::vector<Node> nodes;
};

// Deeper nesting than this is refused; the settings document needs six levels.
inline constexpr size_t kMaxDepth = 256;

// One JSON value with nothing but JSON whitespace around it. A leading byte-order mark and any text
// after the value fail, as does nesting deeper than kMaxDepth. Errors give line and column.
Result<Tree> parse(std::string_view text);

// "line L, column C" of a byte offset, both counted from 1, columns in characters.
std::string describe_position(std::string_view text, size_t offset);

}  // namespace velmar::json_tree
