/*
 * Checks that map_at and vector_at return references into the container and throw
 * std::out_of_range with fixed texts, and that the two throw helpers use the same texts.
 */
#include "foundation/std_errors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Any other exception type passes through this helper and fails the test, rather than being read
// as a match.
template <class F>
std::string out_of_range_text(F&& call) {
  try {
    call();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST(StdErrors, LookupsThrowOutOfRangeWithTheExpectedTexts) {
  std::map<std::uint32_t, int> table{{1, 10}};
  std::vector<int> list{5};
  EXPECT_EQ(corvan::utils::map_at(table, 1u), 10);
  // Writing through the result and reading it back with at() shows the call returns a reference
  // into the map, not a copy.
  corvan::utils::map_at(table, 1u) = 11;
  EXPECT_EQ(table.at(1), 11);
  EXPECT_EQ(corvan::utils::vector_at(list, 0), 5);

  EXPECT_EQ(out_of_range_text([&] { corvan::utils::map_at(table, 2u); }), "invalid map<K, T> key");
  EXPECT_EQ(out_of_range_text([&] { corvan::utils::vector_at(list, 1); }), "invalid vector subscript");
  EXPECT_EQ(out_of_range_text([] { corvan::utils::throw_invalid_map_key(); }), "invalid map<K, T> key");
  EXPECT_EQ(out_of_range_text([] { corvan::utils::throw_invalid_vector_subscript(); }), "invalid vector subscript");
}

}  // namespace
