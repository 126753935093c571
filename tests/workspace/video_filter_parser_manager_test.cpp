// The filter serializer registry: ownership, exact-name look-ups and the order
// in which it destroys what it holds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {
namespace {

// Records the order in which fakes are destroyed.
std::vector<std::string>* destroyed = nullptr;

// Each fake adds its tag to the vector that destroyed points at when its destructor runs, but only
// while that pointer is set, so a test reads the registry's order of destruction from that vector;
// serialize returns the tag as JSON.
class FakeSerializer final : public v_filter::IFilterSerializer {
 public:
  FakeSerializer(std::string name, std::string tag) : IFilterSerializer(std::move(name)), tag_(std::move(tag)) {}
  ~FakeSerializer() override {
    if (destroyed) destroyed->push_back(tag_);
  }
  nlohmann::json serialize() noexcept override { return tag_; }

 private:
  std::string tag_;
};

class FakeDeserializer final : public v_filter::IFilterDeserializer {
 public:
  FakeDeserializer(std::string name, std::string tag) : IFilterDeserializer(std::move(name)), tag_(std::move(tag)) {}
  ~FakeDeserializer() override {
    if (destroyed) destroyed->push_back(tag_);
  }
  void deserialize(const nlohmann::json&) noexcept override {}

 private:
  std::string tag_;
};

class FilterRegistry : public testing::Test {
 protected:
  // The log is attached for the whole test and detached in the destructor body, which runs before
  // any member is destroyed, so registry_ dying at teardown logs nothing.
  FilterRegistry() { destroyed = &log_; }
  ~FilterRegistry() override { destroyed = nullptr; }

  // Keeps the raw pointer so tests can compare it with look-up results, and passes the object
  // through a base-class unique_ptr so that afterwards it can check the registry moved out of it.
  v_filter::IFilterSerializer* add_serializer(const char* name, const char* tag) {
    auto serializer = std::make_unique<FakeSerializer>(name, tag);
    auto* raw = serializer.get();
    std::unique_ptr<v_filter::IFilterSerializer> owned = std::move(serializer);
    registry_.add_serializer(std::move(owned));
    EXPECT_EQ(owned, nullptr) << "the registry takes the object";
    return raw;
  }
  v_filter::IFilterDeserializer* add_deserializer(const char* name, const char* tag) {
    auto deserializer = std::make_unique<FakeDeserializer>(name, tag);
    auto* raw = deserializer.get();
    registry_.add_deserializer(std::move(deserializer));
    return raw;
  }

  std::vector<std::string> log_;
  // Declared after log_, so it is destroyed first, while log_ is still alive.
  VideoFilterParserManager registry_;
};

TEST_F(FilterRegistry, EmptyFindsNothing) {
  EXPECT_FALSE(registry_.find_serializer("Crop Filter Serializer").has_value());
  EXPECT_FALSE(registry_.find_deserializer("Crop Filter Deserialize").has_value());
}

TEST_F(FilterRegistry, FindsByExactName) {
  auto* serializer = add_serializer("Crop Filter Serializer", "s");
  EXPECT_EQ(registry_.find_serializer("Crop Filter Serializer"), serializer);
  // Case, a trailing space, a prefix and the empty name all miss: the look-up matches the whole
  // name exactly.
  for (const char* other : {"crop filter serializer", "Crop Filter Serializer ", "Crop Filter", ""})
    EXPECT_FALSE(registry_.find_serializer(other).has_value()) << '"' << other << '"';
}

TEST_F(FilterRegistry, SerializersAndDeserializersAreApart) {
  auto* serializer = add_serializer("Green Filter 3", "s");
  EXPECT_FALSE(registry_.find_deserializer("Green Filter 3").has_value());
  auto* deserializer = add_deserializer("Green Filter 3", "d");
  EXPECT_EQ(registry_.find_serializer("Green Filter 3"), serializer);
  EXPECT_EQ(registry_.find_deserializer("Green Filter 3"), deserializer);
}

// A second object under a name already used is still kept, since clear destroys both, but the
// look-up returns the first one added.
TEST_F(FilterRegistry, DuplicatesKeptFirstFound) {
  auto* first = add_serializer("Same", "first");
  add_serializer("Same", "second");
  EXPECT_EQ(registry_.find_serializer("Same"), first);
  registry_.clear();
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"}));
}

// Additions are interleaved, yet clear destroys every serializer first and then every
// deserializer, each group in the order it was added.
TEST_F(FilterRegistry, ClearDestroysSerializersThenDeserializers) {
  add_deserializer("D", "d1");
  add_serializer("S", "s1");
  add_serializer("S2", "s2");
  add_deserializer("D2", "d2");
  registry_.clear();
  EXPECT_EQ(log_, (std::vector<std::string>{"s1", "s2", "d1", "d2"}));
  EXPECT_FALSE(registry_.find_serializer("S").has_value());
  EXPECT_FALSE(registry_.find_deserializer("D").has_value());
}

TEST_F(FilterRegistry, AddingAfterClearStartsAnew) {
  add_serializer("S", "old");
  registry_.clear();
  auto* fresh = add_serializer("S", "new");
  EXPECT_EQ(registry_.find_serializer("S"), fresh);
  EXPECT_EQ(log_, (std::vector<std::string>{"old"}));
}

// A plain test without the fixture, so it attaches and detaches the log itself; the registry's
// destructor, unlike clear, destroys deserializers before serializers.
TEST(FilterRegistryLifetime, DestructionDestroysDeserializersFirst) {
  std::vector<std::string> log;
  destroyed = &log;
  {
    VideoFilterParserManager registry;
    registry.add_serializer(std::make_unique<FakeSerializer>("S", "s"));
    registry.add_deserializer(std::make_unique<FakeDeserializer>("D", "d"));
  }
  // Detached before log goes out of scope.
  destroyed = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"d", "s"}));
}

}  // namespace
}  // namespace corvan::k5
