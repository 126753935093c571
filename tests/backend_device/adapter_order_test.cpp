/*
 * Checks how graphics adapters are ranked. Each table row of description and memory becomes an
 * AdapterInfo in enumeration order. The list is sorted by order_adapters and compared by the
 * original indices. Two further checks cover which descriptions count as preferred and the
 * narrowing of a wide description.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/device/adapter.hpp"

using namespace corvan::backend;

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::uint64_t>> adapters;  // in enumeration order
  std::vector<std::uint32_t> order;                              // expected indices after ordering
};

class AdapterOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AdapterOrder, PreferredFirstByMemoryThenEnumerationOrder) {
  const OrderCase& c = GetParam();
  std::vector<AdapterInfo> infos;
  // Each record keeps its enumeration index i, so the sorted list can be read back as indices. Its
  // preferred flag comes from is_preferred_adapter on that same description, as the real caller
  // would set it.
  for (std::uint32_t i = 0; i < c.adapters.size(); ++i) {
    infos.push_back({is_preferred_adapter(c.adapters[i].first), c.adapters[i].second, i, c.adapters[i].first});
  }
  order_adapters(infos);
  std::vector<std::uint32_t> order;
  for (const AdapterInfo& info : infos) order.push_back(info.index);
  EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterOrder,
    ::testing::Values(
        OrderCase{"OnlySoftware", {{L"Microsoft Basic Render Driver", 0}}, {0}},
        OrderCase{"IntegratedThenNvidia", {{L"Intel(R) UHD Graphics", 1 * GiB}, {L"NVIDIA GeForce", 2 * GiB}}, {1, 0}},
        OrderCase{"AmdHasMoreMemory", {{L"NVIDIA GeForce", 4 * GiB}, {L"AMD Radeon", 8 * GiB}}, {1, 0}},
        OrderCase{"EqualMemoryKeepsOrder", {{L"AMD Radeon A", 4 * GiB}, {L"NVIDIA B", 4 * GiB}}, {0, 1}},
        OrderCase{"OthersKeepOrder",
                  {{L"Other big", 16 * GiB}, {L"AMD small", 1 * GiB}, {L"Other small", 0}, {L"NVIDIA", 2 * GiB}},
                  {3, 1, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdapterPreference, VendorPrefixIsExactAndCaseSensitive) {
  struct Case {
    const wchar_t* description;
    bool preferred;
  };
  // A prefix must match in full and in case. "NVIDI" and "AM" are too short, "NVIDIx" differs in
  // its last letter, lowercase vendors fail, and the empty string fails.
  for (const Case c :
       {Case{L"NVIDIA GeForce RTX", true}, Case{L"NVIDI", false}, Case{L"NVIDIx", false},
        Case{L"nvidia GeForce", false}, Case{L"AMD", true}, Case{L"AMD Radeon", true}, Case{L"amd Radeon", false},
        Case{L"AM", false}, Case{L"", false}, Case{L"llvmpipe (LLVM 15.0.6, 256 bits)", false}}) {
    EXPECT_EQ(is_preferred_adapter(c.description), c.preferred);
  }
}

TEST(AdapterDescription, NarrowConversionThrowsForUnrepresentableCharacters) {
  // Plain ASCII narrows unchanged; only a character with no narrow form makes the conversion
  // throw.
  EXPECT_EQ(narrow_description(L"NVIDIA GeForce"), "NVIDIA GeForce");
  // The program never sets a locale: the C locale cannot represent this character.
  EXPECT_THROW(narrow_description(L"Radeon \u00e9"), std::range_error);
}

}  // namespace
