#pragma once
// Source creators: named factories of media sources (or sinks). The
// questions a creator may ask the user while it makes one are the widgets'
// source_creator::IQuery.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_assets/source_query.hpp"

namespace corvan::media {
class IMediaSource;
}

namespace corvan::k5 {

template <class Media>
class ICreator {
 public:
  // What a creator made: the object, its title and the id from which the
  // creator makes the same object again. Empty: no object, empty strings.
  struct source_type {
    std::shared_ptr<Media> source;
    std::string title;
    std::string id;
  };

  virtual ~ICreator() = default;
  virtual std::string display_name() = 0;
  // Makes the object an id names; never asks the user.
  virtual source_type create_by_id(std::string_view id) = 0;
  // Lets the user choose through the query.
  virtual source_type create(const std::shared_ptr<source_creator::IQuery>& query) = 0;
  // Whether the id is one of this creator's.
  virtual bool accepts(std::string_view id) = 0;
};

using SourceCreator = ICreator<media::IMediaSource>;

// Runs `create` of the creator (not owned; it must outlive the thread) on a
// detached thread of its own and calls `callback` there when a source was
// made. Throws std::system_error when the thread cannot start.
void start_source_creation_thread(SourceCreator* creator, std::shared_ptr<source_creator::IQuery> query,
                                  std::function<void(const SourceCreator::source_type&)> callback);

}  // namespace corvan::k5
