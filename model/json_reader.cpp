#include "model/json_reader.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "model/memory_budget.h"

namespace qor {

namespace {

using nlohmann::json;

// The tree's layout in the JSON library: every value is one small slot; a string, an array or an
// object keeps its contents in a heap object of its own; an array's slots lie in one growing block
// (counted at twice their size, its largest slack); an object member is a node of the ordered map
// holding its key and its value slot.
constexpr std::int64_t kSlotBytes = sizeof(json);
constexpr std::int64_t kArrayElementBytes = 2 * kSlotBytes;
constexpr std::int64_t kMemberBytes = 4 * sizeof(void*) + sizeof(json::string_t) + kSlotBytes + kHeapBlockBytes;

std::int64_t string_bytes(std::size_t length)
{
  // Short strings live inside the string object itself.
  std::int64_t bytes = sizeof(json::string_t) + kHeapBlockBytes;
  if (length >= sizeof(json::string_t) / 2)
    bytes += std::int64_t(length) + 1 + kHeapBlockBytes;
  return bytes;
}

// An object member: its map node, and a key too long for the key string's own storage.
std::int64_t member_bytes(std::size_t key_length)
{
  return kMemberBytes + (key_length >= sizeof(json::string_t) / 2 ? std::int64_t(key_length) + 1 : 0);
}

constexpr std::int64_t kArrayBytes = sizeof(json::array_t) + 2 * kHeapBlockBytes;
constexpr std::int64_t kObjectBytes = sizeof(json::object_t) + kHeapBlockBytes;

// Builds the tree through the library's own tree builder and stops at the first limit it meets.
class BoundedTreeBuilder {
public:
  BoundedTreeBuilder(json& root, std::int64_t limit_)
      : builder(root, true)
      , limit(limit_)
  {
  }

  bool null() { return Value(0) && builder.null(); }
  bool boolean(bool v) { return Value(0) && builder.boolean(v); }
  bool number_integer(json::number_integer_t v) { return Value(0) && builder.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Value(0) && builder.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return Value(0) && builder.number_float(v, s); }
  bool string(json::string_t& v) { return Value(string_bytes(v.size())) && builder.string(v); }
  bool binary(json::binary_t& v) { return Value(std::int64_t(v.size())) && builder.binary(v); }

  bool start_object(std::size_t n) { return Open(false, kObjectBytes) && builder.start_object(n); }
  bool key(json::string_t& k)
  {
    if (depth == 1)
      top_key_is_weights = k == "weights";
    return Count(member_bytes(k.size())) && builder.key(k);
  }
  bool end_object() { return Close() && builder.end_object(); }
  bool start_array(std::size_t n) { return Open(true, kArrayBytes) && builder.start_array(n); }
  bool end_array() { return Close() && builder.end_array(); }

  template <class Exception> bool parse_error(std::size_t position, const std::string& token, const Exception& error)
  {
    return builder.parse_error(position, token, error);
  }

  const std::string& Refusal() const { return refusal; }
  JsonTreeSize Size() const { return size; }

private:
  // A scalar, string or container value arriving in the current container.
  bool Value(std::int64_t own_bytes)
  {
    if (depth == 0)
      return Count(kSlotBytes + own_bytes);
    if (in_array[std::size_t(depth)]) {
      if (depth == 2 && top_key_is_weights)
        ++size.weight_values;
      return Count(kArrayElementBytes + own_bytes);
    }
    return Count(own_bytes); // the slot is part of the member counted at its key
  }

  bool Open(bool array, std::int64_t own_bytes)
  {
    if (!Value(own_bytes))
      return false;
    if (depth >= kMaxJsonDepth) {
      refusal = "JSON nested deeper than the limit of " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    ++depth;
    in_array[std::size_t(depth)] = array;
    return true;
  }

  bool Close()
  {
    --depth;
    return true;
  }

  bool Count(std::int64_t bytes)
  {
    size.tree_bytes += bytes;
    if (!(depth >= 1 && top_key_is_weights))
      size.kept_bytes += bytes;
    if (size.tree_bytes + 4 * size.weight_values > limit) {
      refusal = "its JSON tree needs more than " + describe_bytes(limit) + ", the memory limit of one model";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder;
  std::int64_t limit;
  int depth = 0;
  std::array<bool, kMaxJsonDepth + 1> in_array{};
  bool top_key_is_weights = false;
  JsonTreeSize size;
  std::string refusal;
};

} // namespace

json read_model_json(const char* text, std::size_t length, std::int64_t held_bytes, JsonTreeSize* size)
{
  json root;
  BoundedTreeBuilder builder(root, memory_budget() - reserved_memory() - held_bytes);
  // Parse errors are thrown by the builder as the library's own exceptions; a refusal returns false.
  if (!json::sax_parse(text, text + length, &builder, json::input_format_t::json, true, false))
    throw JsonLimitError(builder.Refusal());
  if (size != nullptr)
    *size = builder.Size();
  return root;
}

std::int64_t json_tree_bytes(const json& value)
{
  // An explicit stack: a tree handed in by a caller may be deeper than any file allows.
  std::int64_t bytes = kSlotBytes;
  std::vector<const json*> pending{&value};
  while (!pending.empty()) {
    const json& v = *pending.back();
    pending.pop_back();
    if (v.is_string())
      bytes += string_bytes(v.get_ref<const json::string_t&>().size());
    else if (v.is_array()) {
      bytes += kArrayBytes + std::int64_t(v.size()) * kArrayElementBytes;
      for (const json& element : v)
        pending.push_back(&element);
    } else if (v.is_object()) {
      bytes += kObjectBytes;
      for (auto it = v.begin(); it != v.end(); ++it) {
        bytes += member_bytes(it.key().size());
        pending.push_back(&it.value());
      }
    } else if (v.is_binary())
      bytes += std::int64_t(v.get_binary().size());
  }
  return bytes;
}

} // namespace qor
