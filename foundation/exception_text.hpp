#pragma once
// The text a log line or a notification gives a caught exception.

#include <exception>
#include <string>

namespace corvan::utils {

// what() of a standard exception, the message of a platform result error
// (which is no standard exception), "unknown exception" for anything else.
std::string exception_text(const std::exception_ptr& error);

}  // namespace corvan::utils
