#pragma once
// Test hooks of the core services: COM apartment and clipboard.

namespace platform::testing {

// Initialisations of the calling thread's COM apartment that are not yet undone.
int apartment_depth();

enum class ClipboardBackend {
  automatic,   // X11 when $DISPLAY names a reachable server, else in-process
  in_process,  // a clipboard inside the process
  x11,         // the X11 CLIPBOARD selection; falls back to in-process without a display
};
// Drops the clipboard's content and chooses its back end for later calls.
void use_clipboard_backend(ClipboardBackend backend);
// Whether the clipboard currently talks to an X server.
bool clipboard_uses_x11();
// Calls of OpenClipboard so far, successful or not.
long clipboard_open_attempts();

// Holds the clipboard open like another program would, so OpenClipboard fails
// for as long as it lives.
class FakeClipboardOwner {
 public:
  FakeClipboardOwner();
  ~FakeClipboardOwner();
  FakeClipboardOwner(const FakeClipboardOwner&) = delete;
  FakeClipboardOwner& operator=(const FakeClipboardOwner&) = delete;
};

}  // namespace platform::testing
