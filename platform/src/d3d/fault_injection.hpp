#pragma once
// Results forced by tests (platform/testing_d3d.hpp); production never sets any.

#include "platform/testing_d3d.hpp"

namespace platform::d3d {

// S_OK when nothing is forced for the call, else the forced failure (consumed).
HRESULT forced_result(testing::D3dCall call);

// The fake adapter list, when tests installed one.
bool fake_adapters(std::vector<testing::FakeAdapter>& adapters);

}  // namespace platform::d3d
