/*
 * Sets the output texture; an empty callback leaves the earlier callback in place.
 */
#include "backend/scene/screen.hpp"

namespace corvan::backend::screen {

void ImplRef::set_output_texture(const std::shared_ptr<Texture>& texture, const OutputTextureCallback& callback) {
  output = texture;
  if (callback) output_callback = callback;
}

}  // namespace corvan::backend::screen
