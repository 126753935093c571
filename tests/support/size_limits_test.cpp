// Limits lowered for a scope, in scopes nested as a test and the helpers it
// calls nest them.
#include "support/size_limits.hpp"

#include <gtest/gtest.h>

namespace corvan::test {
namespace {

struct Documents {
  using Limit = DocumentLimit;
  static std::uint64_t in_force() { return utils::max_document_bytes(); }
};
struct ImageFiles {
  using Limit = ImageFileLimit;
  static std::uint64_t in_force() { return utils::max_image_file_bytes(); }
};
struct LoadMemory {
  using Limit = LoadMemoryLimit;
  static std::uint64_t in_force() { return utils::max_load_memory(); }
};

template <class Kind>
class ScopedLimits : public testing::Test {};
using Kinds = testing::Types<Documents, ImageFiles, LoadMemory>;
TYPED_TEST_SUITE(ScopedLimits, Kinds);

TYPED_TEST(ScopedLimits, AnInnerScopeGivesBackTheLimitBeforeIt) {
  const std::uint64_t unchanged = TypeParam::in_force();
  {
    const typename TypeParam::Limit outer(1000);
    {
      const typename TypeParam::Limit inner(10);
      EXPECT_EQ(TypeParam::in_force(), 10u);
    }
    EXPECT_EQ(TypeParam::in_force(), 1000u);
  }
  EXPECT_EQ(TypeParam::in_force(), unchanged);
}

}  // namespace
}  // namespace corvan::test
