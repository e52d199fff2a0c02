/*
 * Turns settings records into JSON and JSON back into records. Writing goes through one overload
 * set, to_json_value, which picks a rule by member type and recurses through optionals, lists and
 * records; dump then renders the result as text. Reading hands a view of the source to
 * json_reader::read_value and turns a thrown ReadError into a failed Result. Both directions take
 * keys and order from json_fields::Fields.
 */
#include "store/json_codec.h"

#include <fmt/format.h>

#include "store/json_fields.h"
#include "store/json_reader.h"
#include "store/json_tree.h"

namespace velmar {
namespace {

using nlohmann::ordered_json;

// ---- writing ----------------------------------------------------------------------------------

ordered_json to_json_value(const std::string& text) { return text; }
ordered_json to_json_value(bool value) { return value; }

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
ordered_json to_json_value(T value) {
  // Widening by signedness keeps the full range: a uint64_t above 9223372036854775807 stays
  // positive as an unsigned number.
  if constexpr (std::is_signed_v<T>) {
    return static_cast<ordered_json::number_integer_t>(value);
  } else {
    return static_cast<ordered_json::number_unsigned_t>(value);
  }
}

// Declared before the definitions because the rules call one another, and argument-dependent
// lookup at instantiation does not search this unnamed namespace.
template <class T>
ordered_json to_json_value(const std::optional<T>& value);
template <class T>
ordered_json to_json_value(const std::vector<T>& list);
ordered_json to_json_value(const std::map<std::string, uint64_t>& map);
template <json_fields::JsonRecord R>
ordered_json to_json_value(const R& record);

template <class T>
ordered_json to_json_value(const std::optional<T>& value) {
  // An empty optional keeps its key and is written as null, which the reading side turns back into
  // an empty optional.
  return value ? to_json_value(*value) : ordered_json(nullptr);
}

template <class T>
ordered_json to_json_value(const std::vector<T>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  ordered_json array = ordered_json::array();
  auto& elements = array.get_ref<ordered_json::array_t&>();
  elements.reserve(list.size());
  for (const T& item : list) elements.push_back(to_json_value(item));
  return array;
}

ordered_json to_json_value(const std::map<std::string, uint64_t>& map) {
  ordered_json object = ordered_json::object();
  auto& members = object.get_ref<ordered_json::object_t&>();
  members.reserve(map.size());
  // The map's keys are unique: append without the ordered map's look-up.
  for (const auto& [key, value] : map) members.emplace_back(key, to_json_value(value));
  return object;
}

template <json_fields::JsonRecord R>
ordered_json to_json_value(const R& record) {
  ordered_json object = ordered_json::object();
  auto& members = object.get_ref<ordered_json::object_t&>();
  // The comma fold runs left to right, so members land in declaration order. emplace_back does no
  // duplicate check, so the keys within one table must differ.
  std::apply(
      [&](const auto&... field) {
        members.reserve(sizeof...(field));
        (members.emplace_back(std::string(field.key), to_json_value(record.*(field.member))), ...);
      },
      json_fields::Fields<R>::list);
  return object;
}

// Bytes that are not UTF-8 are written as U+FFFD, so a write never fails.
std::string dump(const ordered_json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
}

// ---- reading ----------------------------------------------------------------------------------

std::string read_error_text(const json_reader::ReadError& error, std::string_view source) {
  std::string text = json_reader::join_path(error.path);
  if (!text.empty()) text += ": ";
  text += error.message;
  // An offset only has meaning against the text it was measured in; read_record passes a null view
  // and gets no position.
  if (error.offset && source.data() != nullptr) {
    text += " at ";
    text += json_tree::describe_position(source, *error.offset);
  }
  return text;
}

}  // namespace

Result<AudioOutputsConfig> read_document(std::string_view text) {
  auto tree = json_tree::parse(text);
  if (!tree) return fail(tree.error());
  AudioOutputsConfig config;
  try {
    // Node 0 is the root value. Reading moves strings out of the tree, so the error text below is
    // built from the source text and not from the tree.
    json_reader::read_value(json_reader::TreeView(*tree, 0), config);
  } catch (json_reader::ReadError& error) {
    return fail(read_error_text(error, text));
  }
  return config;
}

std::string write_document(const AudioOutputsConfig& config) { return dump(to_json_value(config), 2); }

template <class T>
Result<T> read_record(const nlohmann::json& value) {
  // Absent optional keys keep the values set here; on failure the part-filled record is dropped.
  T record{};
  try {
    json_reader::read_value(json_reader::ValueView(value), record);
  } catch (json_reader::ReadError& error) {
    return fail(read_error_text(error, {}));
  }
  return record;
}

template <class T>
nlohmann::ordered_json to_ordered_json(const T& record) {
  return to_json_value(record);
}

template <class T>
std::string write_compact(const T& record) {
  return dump(to_json_value(record), -1);
}

// The templates are defined in this source file, so other files can link only to the types
// instantiated here. A new record needs a line below as well as its Fields table.
#define VELMAR_READABLE(T)                                                   \
  template Result<T> read_record<T>(const nlohmann::json&);                  \
  template Result<std::vector<T>> read_record<std::vector<T>>(const nlohmann::json&);
#define VELMAR_WRITABLE(T)                                                   \
  template std::string write_compact<T>(const T&);                           \
  template std::string write_compact<std::vector<T>>(const std::vector<T>&); \
  template nlohmann::ordered_json to_ordered_json<T>(const T&);              \
  template nlohmann::ordered_json to_ordered_json<std::vector<T>>(const std::vector<T>&);

VELMAR_READABLE(AudioOutputsConfig)
VELMAR_READABLE(AppSettings)
VELMAR_READABLE(AudioOutput)
VELMAR_READABLE(PlayerOutput)
VELMAR_READABLE(AdvertisementArea)
VELMAR_READABLE(AnnouncementArea)
VELMAR_READABLE(DirectoryItem)
VELMAR_READABLE(BlackListItem)
VELMAR_READABLE(PlayerSettingUpdate)

VELMAR_WRITABLE(AudioOutputsConfig)
VELMAR_WRITABLE(AppSettings)
VELMAR_WRITABLE(AudioOutput)
VELMAR_WRITABLE(PlayerOutput)
VELMAR_WRITABLE(AdvertisementArea)
VELMAR_WRITABLE(AnnouncementArea)
VELMAR_WRITABLE(DirectoryItem)
VELMAR_WRITABLE(BlackListItem)
VELMAR_WRITABLE(PlayerSettingConfig)
VELMAR_WRITABLE(PlayerProgressResponse)

#undef VELMAR_READABLE
#undef VELMAR_WRITABLE

}  // namespace velmar
