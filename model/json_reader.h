// Reads the JSON text of a model file under the limits of model/memory_budget.h: nesting deeper
// than kMaxJsonDepth, or a tree that would need more memory than the budget, stops the parse at
// the point where it happens, before the stack or the heap can run out.
//
// Threads: [any thread]; keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qor {

// Text within the JSON grammar that goes past a limit. what() says which limit and how far.
class JsonLimitError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What a parsed model file will keep while its model is built.
struct JsonTreeSize {
  std::int64_t tree_bytes = 0;    // the whole tree
  std::int64_t kept_bytes = 0;    // everything but the top-level "weights" (config, metadata, ...)
  std::int64_t weight_values = 0; // values directly inside the top-level "weights" array
};

// Parses text strictly (no comments, nothing but white space after the value) into a tree, as the
// JSON library's parse does. held_bytes is memory the caller keeps meanwhile (the text itself),
// counted against the budget with the tree and the float copy of the weights. Throws the
// library's parse_error for text outside the grammar and JsonLimitError for nesting deeper than
// kMaxJsonDepth or a tree over the budget. size, when not null, receives the tree's measures.
nlohmann::json read_model_json(const char* text, std::size_t length, std::int64_t held_bytes,
                               JsonTreeSize* size = nullptr);

// The bytes a tree holds, by the same measure as read_model_json (for trees kept past a load).
std::int64_t json_tree_bytes(const nlohmann::json& value);

} // namespace qor
