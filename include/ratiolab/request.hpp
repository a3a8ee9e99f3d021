#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ratiolab {

// The front ends' operations as requests: one type per operation (calc,
// front, eval, build), holding every default and rule of it. A request has
//
//   std::optional<Refusal> problem() const;   // the first rule it breaks
//   bool is_valid(std::string* reason = nullptr) const;
//
// and a run, which refuses an invalid request with RequestRefused before any
// work and returns what it found (the values, the parameters settled, the
// checks asked for). A front end turns its options or keyword arguments into
// a request, names a refused field in its own words (the field "value_eps" is
// --value-eps on the command line and value_eps in Python) and turns the
// result into its output. docs/design.md shows how to add one.

// A rule a request breaks: the field (the request member's name), the element
// of a list field that breaks it, and why ("must be positive, got 0").
struct Refusal {
  std::string field;
  std::optional<std::size_t> index;
  std::string reason;

  // "field: reason", or "field[i]: reason" for an element.
  std::string text() const;
};

// Raised by a request's run when the request is not valid; what() is the
// refusal's text.
class RequestRefused : public std::invalid_argument {
 public:
  explicit RequestRefused(Refusal refusal);
  const Refusal& refusal() const { return refusal_; }

 private:
  Refusal refusal_;
};

// The names of a table's entries (each with a `name`), "a, b, c": what a
// refusal of an unknown name lists.
template <class Entries>
std::string names_of(const Entries& entries) {
  std::string names;
  for (const auto& entry : entries) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// The entry of this name in a table, or nullptr.
template <class Entry, std::size_t N>
const Entry* find_named(const Entry (&entries)[N], std::string_view name) {
  for (const Entry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// is_valid from problem(): true when there is no refusal, otherwise false
// with its text in *reason (when reason is not null).
bool valid_unless(const std::optional<Refusal>& refusal, std::string* reason);
// Raises RequestRefused for a refusal; returns when there is none.
void refuse_if(const std::optional<Refusal>& refusal);

}  // namespace ratiolab
