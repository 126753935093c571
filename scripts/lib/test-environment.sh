# Sourced by the test scripts: what every test process runs with.
set_test_environment() {
  # No sound card is needed: audio goes to SDL's silent driver.
  export SDL_AUDIODRIVER=dummy
  # Without a session bus, SDL's D-Bus start-up forks dbus-launch. Under the
  # sanitizers that fork can leave the child spinning on a lock another thread
  # held at the fork, and the test never ends. An address that leads nowhere
  # makes D-Bus give up at once, without a fork.
  export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/k5-tests-bus}
}
