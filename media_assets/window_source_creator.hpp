#pragma once
// The creator of window-capture sources: "Window Source", ids
// "WinSourceCreator", a line feed and the window's title.

#include "media_assets/source_creator.hpp"

namespace corvan::k5 {

class WindowSourceCreator : public SourceCreator {
 public:
  static constexpr std::string_view kIdPrefix = "WinSourceCreator";

  WindowSourceCreator() = default;
  std::string display_name() override { return "Window Source"; }
  // The first listed window with exactly the title after the prefix and one
  // separator; empty when the id is not this creator's or no window has it.
  source_type create_by_id(std::string_view id) override;
  // Asks the query to pick one of the listed windows' titles; the picked
  // window is the one captured, even among windows of equal titles.
  source_type create(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool accepts(std::string_view id) override;

  static std::string id_of(const std::string& title);
};

}  // namespace corvan::k5
