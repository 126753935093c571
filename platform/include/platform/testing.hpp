#pragma once
// Test hooks of the platform layer: fault injection, fake devices and
// adapters, message injection. Production code never includes this header.

#include "platform/testing_core.hpp"
#include "platform/testing_window.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/testing_certs.hpp"
#include "platform/testing_dialogs.hpp"
