#pragma once
// Keeps SDL2's audio subsystem initialised while any audio play device exists.

#include <memory>

namespace corvan::media::audio {

class SDLSystem {
 public:
  // The current instance, or a new one that initialises the subsystem.
  static std::shared_ptr<SDLSystem> instance();
  ~SDLSystem();
  SDLSystem(const SDLSystem&) = delete;
  SDLSystem& operator=(const SDLSystem&) = delete;

 private:
  SDLSystem();
};

}  // namespace corvan::media::audio
