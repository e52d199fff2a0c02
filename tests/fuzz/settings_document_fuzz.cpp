// Fuzzes the settings document reader: the flat JSON tree, the record reader on top of it and the
// position texts of its errors. A document that reads must also survive being written and read
// again, and the second writing must give the same text as the first.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "store/json_codec.h"
#include "store/json_tree.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "settings_document_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto tree = velmar::json_tree::parse(text)) {
    if (tree->nodes.empty()) fault("a parsed tree without a root");
    // The first, the last and one middle node: enough to reach every path of the position text
    // without making a large input quadratic.
    for (size_t index : {size_t{0}, tree->nodes.size() / 2, tree->nodes.size() - 1}) {
      const auto& node = tree->nodes[index];
      if (node.offset > text.size()) fault("a node offset past the end");
      if ((node.kind == velmar::json_tree::NodeKind::Object ||
           node.kind == velmar::json_tree::NodeKind::Array) &&
          (node.end <= index || node.end > tree->nodes.size())) {
        fault("a subtree end outside the tree");
      }
      (void)velmar::json_tree::describe_position(text, node.offset);
    }
  }
  (void)velmar::json_tree::describe_position(text, text.size());

  auto config = velmar::read_document(text);
  if (!config) {
    if (config.error().empty()) fault("a refusal without a reason");
    return 0;
  }
  const std::string written = velmar::write_document(*config);
  auto again = velmar::read_document(written);
  if (!again) {
    std::fprintf(stderr, "%s\n", again.error().c_str());
    fault("a written document does not read back");
  }
  if (velmar::write_document(*again) != written) fault("writing a read-back document changes it");
  return 0;
}
