#include "store/json_tree.h"

#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmar::json_tree {
namespace {

// A byte iterator that publishes how far the parser has read, so that each parse event can be
// given the offset of its token.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char** published) : at_(at), published_(published) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *published_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** published_ = nullptr;
};

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_separator(char c) { return is_whitespace(c) || c == ':' || c == ','; }

// The library's parse error without its tag, its own line and column (in bytes), and the text it
// last read, which may hold a piece of a secret or bytes that are not UTF-8:
// "[json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing
// object key - invalid literal; last read: '...'; expected string literal".
std::string syntax_error_description(std::string_view message) {
  if (const auto start = message.find(": syntax error"); start != std::string_view::npos) {
    message.remove_prefix(start + 2);
  }
  const auto last_read = message.find("; last read: '");
  if (last_read == std::string_view::npos) return std::string(message);
  std::string description(message.substr(0, last_read));
  static constexpr std::string_view kExpected[] = {
      "true literal", "false literal", "null literal", "string literal", "number literal",
      "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "'[', '{', or a literal"};
  for (std::string_view expected : kExpected) {
    if (message.ends_with(fmt::format("'; expected {}", expected))) {
      description += fmt::format("; expected {}", expected);
      break;
    }
  }
  return description;
}

class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  TreeBuilder(std::string_view text, const char* const* read_to, std::vector<Node>& nodes)
      : text_(text), read_to_(read_to), nodes_(nodes) {}

  bool null() { return add(NodeKind::Null); }
  bool boolean(bool value) {
    if (!add(NodeKind::Bool)) return false;
    nodes_.back().boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) {
    if (!add(NodeKind::Int)) return false;
    nodes_.back().int_value = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    if (!add(NodeKind::Uint)) return false;
    nodes_.back().uint_value = value;
    return true;
  }
  bool number_float(number_float_t, const string_t& literal) {
    if (!add(NodeKind::Float)) return false;
    nodes_.back().text = literal;
    return true;
  }
  bool string(string_t& value) {
    if (!add(NodeKind::String)) return false;
    nodes_.back().text = std::move(value);
    return true;
  }
  bool binary(binary_t&) { return false; }  // never produced by JSON text

  bool start_object(std::size_t) { return open(NodeKind::Object); }
  bool key(string_t& name) {
    Node& node = push(NodeKind::Key);
    node.text = std::move(name);
    ++nodes_[open_.back()].count;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(NodeKind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (root_done_ && !only_whitespace_after_root()) return false;
    // `position` counts the bytes read, the offending one included.
    error_ = fmt::format("{} at {}", syntax_error_description(e.what()),
                         describe_position(text_, position > 0 ? position - 1 : 0));
    return false;
  }

  std::string take_error() { return std::move(error_); }

  // Also after a successful parse: the library ends its input at a NUL byte, so text after one
  // has not been looked at.
  bool only_whitespace_after_root() {
    size_t at = root_end_;
    while (at < text_.size() && is_whitespace(text_[at])) ++at;
    if (at == text_.size()) return true;
    error_ = fmt::format("unexpected text after the document at {}", describe_position(text_, at));
    return false;
  }

 private:
  size_t read_offset() const { return static_cast<size_t>(*read_to_ - text_.data()); }

  // The token that caused the current event starts at the first byte after the previous event's
  // end that is neither whitespace nor a separator.
  Node& push(NodeKind kind) {
    size_t start = last_end_;
    const size_t read = read_offset();
    while (start < read && is_separator(text_[start])) ++start;
    last_end_ = read;
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.offset = start;
    return node;
  }

  bool add(NodeKind kind) {
    push(kind);
    value_added();
    return true;
  }

  void value_added() {
    if (open_.empty()) {
      root_done_ = true;
      root_end_ = read_offset();
    } else if (nodes_[open_.back()].kind == NodeKind::Array) {
      ++nodes_[open_.back()].count;
    }
  }

  bool open(NodeKind kind) {
    if (open_.size() >= kMaxDepth) {
      error_ = fmt::format("nesting deeper than {} levels at {}", kMaxDepth,
                           describe_position(text_, read_offset() - 1));
      return false;
    }
    if (!open_.empty() && nodes_[open_.back()].kind == NodeKind::Array) ++nodes_[open_.back()].count;
    push(kind);
    open_.push_back(nodes_.size() - 1);
    return true;
  }

  bool close() {
    last_end_ = read_offset();
    nodes_[open_.back()].end = nodes_.size();
    open_.pop_back();
    if (open_.empty()) {
      root_done_ = true;
      root_end_ = last_end_;
    }
    return true;
  }

  std::string_view text_;
  const char* const* read_to_;
  std::vector<Node>& nodes_;
  std::vector<size_t> open_;
  size_t last_end_ = 0;
  bool root_done_ = false;
  size_t root_end_ = 0;
  std::string error_;
};

}  // namespace

std::string describe_position(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

Result<Tree> parse(std::string_view text) {
  // The library would skip a byte-order mark; the document must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("the document starts with a byte-order mark at line 1, column 1");
  }
  Tree tree;
  tree.source = text;
  tree.nodes.reserve(text.size() / 16 + 8);
  const char* read_to = text.data();
  TreeBuilder builder(text, &read_to, tree.nodes);
  const bool ok = nlohmann::json::sax_parse(CountingIterator(text.data(), &read_to),
                                            CountingIterator(text.data() + text.size(), &read_to),
                                            &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true);
  if (!ok || !builder.only_whitespace_after_root()) return fail(builder.take_error());
  return tree;
}

}  // namespace velmar::json_tree
