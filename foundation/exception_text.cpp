/*
 * Turns a stored exception into text by rethrowing it and catching it by kind; an empty pointer,
 * or a platform error with an empty message, gives "unknown exception".
 */
#include "foundation/exception_text.hpp"

#include "platform/winrt.hpp"

namespace corvan::utils {

std::string exception_text(const std::exception_ptr& error) {
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const winrt::hresult_error& e) {
    std::string text = e.message_utf8();
    return text.empty() ? "unknown exception" : text;
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace corvan::utils
