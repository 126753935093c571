#pragma once

#include "platform/com.hpp"
