/*
 * Hands out one shared handle that keeps SDL's audio subsystem open; the subsystem is quit when
 * the last holder lets go, and the next instance call initialises it again.
 */
#include "media/audio_system.hpp"

#include <SDL.h>

#include <mutex>

namespace corvan::media::audio {

namespace {
std::mutex instance_mutex;
std::weak_ptr<SDLSystem> current;
}  // namespace

std::shared_ptr<SDLSystem> SDLSystem::instance() {
  std::lock_guard lock(instance_mutex);
  if (auto existing = current.lock()) return existing;
  std::shared_ptr<SDLSystem> created(new SDLSystem());
  current = created;
  return created;
}

SDLSystem::SDLSystem() { SDL_InitSubSystem(SDL_INIT_AUDIO); }

SDLSystem::~SDLSystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}  // namespace corvan::media::audio
