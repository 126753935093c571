#pragma once

#include "platform/win32_types.hpp"
