#pragma once
// The high-resolution performance counter, over CLOCK_MONOTONIC.

#include "platform/win32_types.hpp"

// Counts in units of 1 / QueryPerformanceFrequency seconds; never goes back.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Counts per second: 1,000,000,000 (nanoseconds), fixed for the whole run.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
