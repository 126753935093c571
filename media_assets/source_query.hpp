#pragma once
// The questions a source creator may put to the user while it makes a media
// source. The creator runs on a thread of its own and waits for each answer;
// no value means the user gave none.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvan::k5::source_creator {

class IQuery {
 public:
  virtual ~IQuery() = default;
  virtual std::optional<std::string> query_string() { return std::nullopt; }
  // The chosen file's path.
  virtual std::optional<std::string> query_file() { return std::nullopt; }
  // The index of the chosen item.
  virtual std::optional<std::size_t> query_selection(const std::vector<std::string>& items) {
    (void)items;
    return std::nullopt;
  }
  // The name the window-source creator asks by.
  std::optional<std::size_t> select_one(const std::vector<std::string>& items) { return query_selection(items); }
};

}  // namespace corvan::k5::source_creator
