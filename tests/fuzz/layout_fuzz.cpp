// A layout file as the editor takes it when its first frame begins: any text
// through the program's check into a Dear ImGui context, the frames after
// it, and the layout the library writes back, which a later start must take
// again.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ui/backend/layout_files.hpp"

namespace {

// Built once: a context needs its fonts before its first frame, and
// building them for each input would take most of the time.
ImFontAtlas* fonts() {
  static ImFontAtlas* const atlas = [] {
    auto* made = new ImFontAtlas();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    made->GetTexDataAsRGBA32(&pixels, &width, &height);
    return made;
  }();
  return atlas;
}

// A context as the editor's, current while it lives, without a file of its own.
class Context {
 public:
  Context() : context_(ImGui::CreateContext(fonts())) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~Context() { ImGui::DestroyContext(context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  ImGuiContext* context_;
};

// Frames as the editor draws them: widget windows by name, one hidden behind
// an identifier of its own.
void frames() {
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    for (const char* name : {"Form", "Screen Display", "Tools###tools"}) {
      ImGui::Begin(name);
      ImGui::End();
    }
    ImGui::Render();
  }
}

// The library writes past an entry of its settings that it made too small
// without a fault of its own, and the process may carry on: each entry's
// recorded size must hold the entry, and the entries end where the storage
// does. A table's entry holds its most columns, and its count is within them.
template <class Settings, class Holds>
void check_storage(const ImChunkStream<Settings>& chunks, const Holds& holds) {
  const char* const data = chunks.Buf.Data;
  const int size = chunks.Buf.Size;
  int offset = 0;
  while (offset < size) {
    if (size - offset < 4) std::abort();
    int chunk = 0;
    std::memcpy(&chunk, data + offset, sizeof chunk);
    if (chunk < 4 + static_cast<int>(sizeof(Settings)) || chunk > size - offset) std::abort();
    if (!holds(*reinterpret_cast<const Settings*>(data + offset + 4), chunk - 4)) std::abort();
    offset += chunk;
  }
}

void check_storage() {
  const ImGuiContext& context = *ImGui::GetCurrentContext();
  check_storage(context.SettingsWindows, [](const ImGuiWindowSettings&, int) { return true; });
  check_storage(context.SettingsTables, [](const ImGuiTableSettings& table, int bytes) {
    return table.ColumnsCount >= 0 && table.ColumnsCount <= table.ColumnsCountMax &&
           static_cast<std::size_t>(bytes) >=
               sizeof(ImGuiTableSettings) + sizeof(ImGuiTableColumnSettings) * table.ColumnsCountMax;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  fonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string written;
  {
    const Context context;
    corvan::imgui::load_layout_text(corvan::fuzz::as_text(data, size));
    check_storage();
    frames();
    check_storage();
    written = corvan::imgui::layout_text();
  }
  // What the library wrote is what the next start reads: it is taken.
  const Context next;
  if (!corvan::imgui::load_layout_text(written)) std::abort();
  check_storage();
  frames();
  check_storage();
  return 0;
}
