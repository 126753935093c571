/*
 * Holds the parts the UI filter is built from. ContextGuard owns the library context and routes
 * its layout file through load_layout_file and save_layout_file around each NewFrame. PlatformData
 * turns window callbacks into the library's input state, keeping cursor and buttons in its own
 * fields until start_frame copies them in. RenderTargets caches one colour and depth pair for the
 * last size asked for. FilterExec owns the renderer, font texture and texture binder and runs one
 * render pass per frame, always waiting on the previous one first.
 */
#include "ui/backend/im_filter_parts.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include <cfloat>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"
#include "foundation/clipboard.hpp"
#include "foundation/loggers.hpp"
#include "foundation/steady_clock.hpp"
#include "ui/backend/imgui_renderer.hpp"
#include "ui/backend/layout_files.hpp"

namespace corvan::imgui {

ContextGuard::ContextGuard() {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  // Made current at once so code run after construction works on this context.
  ImGui::SetCurrentContext(context_);
}

// The library's own layout file (io.IniFilename, "imgui.ini" unless a caller
// set another or none) is read and written here, at the moments the library
// would: by name the library opens it itself, through whatever holds the
// name in the working folder.
ContextGuard::~ContextGuard() {
  ImGuiIO& io = context_->IO;
  // As the library's own shutdown: a context that never began a frame has
  // no layout worth a file.
  if (context_->SettingsLoaded && io.IniFilename != nullptr) {
    // The current context is saved and restored around the write, so destroying this guard does
    // not switch away another live context.
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    save_layout_file(io.IniFilename);
    ImGui::SetCurrentContext(current);
  }
  // Cleared before DestroyContext so the library's shutdown does not write the file a second time
  // by name.
  io.IniFilename = nullptr;
  ImGui::DestroyContext(context_);
}

void ContextGuard::new_frame() {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = context_->IO;
  const char* layout = io.IniFilename;
  // Two flag tests a frame: the file is touched only before the first frame
  // and when the library, some seconds after a change, asks for a save,
  // which it does instead of writing the file when it has no name.
  if (!context_->SettingsLoaded && layout != nullptr) load_layout_file(layout);
  // The name is put back right after NewFrame, so the destructor and the save check below still
  // see it.
  io.IniFilename = nullptr;
  ImGui::NewFrame();
  io.IniFilename = layout;
  if (layout != nullptr && io.WantSaveIniSettings) {
    save_layout_file(layout);
    // Cleared after the write, or the save would repeat every frame.
    io.WantSaveIniSettings = false;
  }
}

namespace {

// The library keys in the order of the key map, with the window's key codes.
constexpr std::array<std::pair<ImGuiKey, input::Key_code>, 22> key_map{{
    {ImGuiKey_Tab, input::Key_code::Tab},
    {ImGuiKey_LeftArrow, input::Key_code::Left},
    {ImGuiKey_RightArrow, input::Key_code::Right},
    {ImGuiKey_UpArrow, input::Key_code::Up},
    {ImGuiKey_DownArrow, input::Key_code::Down},
    {ImGuiKey_PageUp, input::Key_code::PageUp},
    {ImGuiKey_PageDown, input::Key_code::PageDown},
    {ImGuiKey_Home, input::Key_code::Home},
    {ImGuiKey_End, input::Key_code::End},
    {ImGuiKey_Insert, input::Key_code::Insert},
    {ImGuiKey_Delete, input::Key_code::Delete},
    {ImGuiKey_Backspace, input::Key_code::Backspace},
    {ImGuiKey_Space, input::Key_code::Space},
    {ImGuiKey_Enter, input::Key_code::Enter},
    {ImGuiKey_Escape, input::Key_code::Escape},
    // The window reports no separate keypad key.
    {ImGuiKey_KeyPadEnter, input::Key_code::Enter},
    {ImGuiKey_A, input::Key_code::A},
    {ImGuiKey_C, input::Key_code::C},
    {ImGuiKey_V, input::Key_code::V},
    {ImGuiKey_X, input::Key_code::X},
    {ImGuiKey_Y, input::Key_code::Y},
    {ImGuiKey_Z, input::Key_code::Z},
}};

// Indexes KeysDown by the window's key code, the same index key() writes, so modifier state is
// read from that array.
bool down(const ImGuiIO& io, input::Key_code key) { return io.KeysDown[static_cast<std::uint32_t>(key)]; }

}  // namespace

PlatformData::PlatformData(ImGuiContext* context) : context_(context) {
  ImGuiIO& io = context_->IO;
  io.BackendPlatformName = "imgui_impl_glfw";
  io.GetClipboardTextFn = &PlatformData::read_clipboard;
  io.SetClipboardTextFn = &PlatformData::write_clipboard;
  io.ClipboardUserData = this;
  // KeyMap tells the library which KeysDown index each named key lives at; e.g.
  // ImGuiKey_KeyPadEnter and ImGuiKey_Enter both point at the window's Enter code.
  for (const auto& [library_key, code] : key_map) io.KeyMap[library_key] = static_cast<int>(code);
  // Starts the clock at construction, so the first frame's DeltaTime is the time since then.
  previous_frame_ns_ = utils::steady_now_ns();
}

void PlatformData::key(input::Key_code key, input::Key_action action) {
  ImGuiIO& io = context_->IO;
  const auto index = static_cast<std::uint32_t>(key);
  // Codes past the end of KeysDown are dropped rather than written out of range.
  if (index >= IM_ARRAYSIZE(io.KeysDown)) return;
  // Any other action, Repeat included, leaves the key as it is and returns before the modifier
  // flags are recomputed.
  if (action == input::Key_action::Press)
    io.KeysDown[index] = true;
  else if (action == input::Key_action::Release)
    io.KeysDown[index] = false;
  else
    return;
  // Each modifier flag is true while either side's key is down; e.g. releasing left Ctrl with
  // right Ctrl still held keeps KeyCtrl true.
  io.KeyCtrl = down(io, input::Key_code::LeftControl) || down(io, input::Key_code::RightControl);
  io.KeyShift = down(io, input::Key_code::LeftShift) || down(io, input::Key_code::RightShift);
  io.KeyAlt = down(io, input::Key_code::LeftAlt) || down(io, input::Key_code::RightAlt);
}

void PlatformData::cursor(double x, double y) {
  // Only stored here; start_frame copies it into the library, so several moves between frames
  // collapse to the last one.
  cursor_x_ = static_cast<float>(x);
  cursor_y_ = static_cast<float>(y);
}

void PlatformData::mouse_button(input::Mouse_Code button, input::Key_action action) {
  const auto index = static_cast<std::uint32_t>(button);
  // Only indices 0 and 1 are kept; unlike key(), Repeat counts as a press.
  if (index > 1) return;
  if (action == input::Key_action::Press || action == input::Key_action::Repeat)
    mouse_down_[index] = true;
  else if (action == input::Key_action::Release)
    mouse_down_[index] = false;
}

void PlatformData::scroll(double x, double y) {
  ImGuiIO& io = context_->IO;
  // Added rather than assigned, so several scroll events between frames sum up.
  io.MouseWheelH += static_cast<float>(x);
  io.MouseWheel += static_cast<float>(y);
}

void PlatformData::character(std::uint32_t code) { context_->IO.AddInputCharacter(code); }

backend::SurfaceInputcallbacks PlatformData::callbacks() {
  backend::SurfaceInputcallbacks set;
  // this->key is spelled out because the parameter named key hides the member function.
  set.on_key = [this](input::Key_code key, input::Key_action action) { this->key(key, action); };
  set.on_cursor = [this](double x, double y) { cursor(x, y); };
  set.on_mouse_button = [this](input::Mouse_Code button, input::Key_action action) { mouse_button(button, action); };
  set.on_scroll = [this](double x, double y) { scroll(x, y); };
  set.on_char = [this](std::uint32_t code) { character(code); };
  return set;
}

void PlatformData::start_frame(float width, float height) {
  ImGuiIO& io = context_->IO;
  io.DisplaySize = ImVec2(width, height);
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  const std::int64_t now = utils::steady_now_ns();
  const std::int64_t elapsed = now - previous_frame_ns_;
  // Nanoseconds to seconds, e.g. 16,666,667 ns gives about 0.0167 s; a zero or negative step, such
  // as two frames on the same tick, falls back to one sixtieth.
  io.DeltaTime = elapsed > 0 ? static_cast<float>(static_cast<double>(elapsed) / 1e9) : 1.0f / 60.0f;
  // Keeps DeltaTime strictly positive whatever the conversion gave.
  if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1.0f / 60.0f;
  previous_frame_ns_ = now;

  for (std::size_t i = 0; i < mouse_down_.size(); ++i) io.MouseDown[i] = mouse_down_[i];
  // -FLT_MAX on both axes means no mouse position; it stays only when the library asks to move the
  // pointer.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  if (!io.WantSetMousePos)
    io.MousePos = ImVec2(cursor_x_, cursor_y_);
  else
    logger()->warn("ImGui Set Mouse Pos Not implemented");
}

// Returns a pointer into clipboard_text_, valid until the next read or write; on any failure the
// text is left empty, so the library pastes an empty string rather than a stale one.
const char* PlatformData::read_clipboard(void* user_data) {
  auto* self = static_cast<PlatformData*>(user_data);
  self->clipboard_text_.clear();
  try {
    std::string text;
    if (utils::clipboard::get_text(text)) {
      logger()->debug("Data read from clipboard successfully");
      self->clipboard_text_ = std::move(text);
    } else if (!utils::clipboard::has_format(utils::clipboard::text_format)) {
      logger()->warn("Clipboard empty");
    } else {
      logger()->warn("Failed to read from clipboard");
    }
  } catch (const std::exception& error) {
    self->clipboard_text_.clear();
    logger()->warn("Cannot read from Clipboard: {}", error.what());
  }
  return self->clipboard_text_.c_str();
}

void PlatformData::write_clipboard(void* user_data, const char* text) {
  auto* self = static_cast<PlatformData*>(user_data);
  // A null text is stored and sent as an empty string.
  self->clipboard_text_ = text != nullptr ? text : "";
  try {
    if (utils::clipboard::set_text(self->clipboard_text_))
      logger()->debug("Data set to clipboard successfully");
    else
      logger()->warn("Failed to set data to clipboard");
  } catch (const std::exception& error) {
    logger()->warn("Cannot set data to Clipboard: {}", error.what());
  }
}

ColourAndDepth RenderTargets::acquire(backend::Device& device, std::uint32_t width, std::uint32_t height) {
  // Reuses the pair while the colour texture's first level has the requested size; e.g. 800 x 600
  // twice creates textures once, and 800 x 601 next replaces both.
  if (colour_ && !colour_->levels.empty() && colour_->levels.front().meta.size.width == width &&
      colour_->levels.front().meta.size.height == height)
    return {colour_, depth_};
  const utils::ImgSize size{width, height};
  backend::TextureDesc colour_desc;
  colour_desc.meta = utils::ImageMetaData(size, utils::pix::RGBA8);
  // Each texture comes from a fresh immediate context of the device.
  auto colour = device.create_immediate_context()->create_texture("Col Texture", colour_desc, false);
  backend::TextureDesc depth_desc;
  depth_desc.meta = utils::ImageMetaData(size, utils::pix::Depth24Stencil8);
  auto depth = device.create_immediate_context()->create_texture("Dep Texture", depth_desc, false);
  colour_ = std::move(colour);
  depth_ = std::move(depth);
  return {colour_, depth_};
}

FilterExec::FilterExec(PipelineGetter pipeline_getter, backend::Device* device)
    : pipeline_getter_(std::move(pipeline_getter)), device_(device), passes_(device->create_render_pass_system()) {
  binder_ = std::make_shared<TextureBinder>(*device_->create_immediate_context());
  renderer_ = std::make_shared<BackendImpl>(device_);
  // The font atlas texture and sampler are made once here and reused by every pass.
  std::tie(font_texture_, font_sampler_) = renderer_->create_fonts();
  backend::logger()->info("Filter Exec Create and Fonts Update");
}

FilterExec::~FilterExec() {
  // The last pass still reads the renderer's meshes on the worker thread.
  wait();
}

void FilterExec::wait() {
  // Before the first execute there is no pass, so this returns at once.
  if (pass_) pass_->wait();
}

void FilterExec::execute(const std::shared_ptr<backend::Texture>& colour,
                         const std::shared_ptr<backend::Texture>& depth) {
  // The previous pass must finish before pass_ is replaced and the shared renderer is used again.
  wait();
  backend::RenderPassConfig config;
  // Cleared to transparent black; colour and alpha both blend by source alpha, so each UI vertex
  // covers the target by its alpha.
  config.clear_colour = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
  config.clear_depth = 1.0;
  config.clear_stencil = 1;
  config.blend = backend::PassBlend{true,
                                    backend::BlendFactor::src_alpha,
                                    backend::BlendFactor::inv_src_alpha,
                                    backend::BlendFactor::src_alpha,
                                    backend::BlendFactor::inv_src_alpha,
                                    backend::CompareOp::less,
                                    false};
  backend::RenderPassTargets targets{{colour}, depth};
  const auto& level = colour->levels.at(0).meta.size;
  // Looked up per pass at the colour target's size; if the getter throws, pass_ still holds the
  // finished previous pass.
  auto pipeline = pipeline_getter_(utils::ImgSize{level.width, level.height});
  // The new pass replaces pass_, so wait and the destructor always block on the latest one.
  pass_ = passes_->create_pass("ImFilter Pass ", get_exec(), pipeline, targets, config);
  pass_->execute();
}

std::function<void(backend::IDeviceContext<1>&)> FilterExec::get_exec() {
  // Captures copies of the members rather than this, so the closure keeps binder and renderer
  // alive while the pass runs on the worker thread.
  return [binder = binder_, font = font_texture_, sampler = font_sampler_,
          renderer = renderer_](backend::IDeviceContext<1>& context) {
    binder->vertex_set()->attach_context(context);
    binder->pixel_set()->attach_context(context);
    // The Detach guard detaches both sets on every exit, including when render_draw_data throws.
    struct Detach {
      TextureBinder& binder;
      ~Detach() {
        binder.vertex_set()->detach_context();
        binder.pixel_set()->detach_context();
      }
    } detach{*binder};
    context.bind_descriptor_set(0, binder->pixel_set());
    context.bind_descriptor_set(1, binder->vertex_set());
    renderer->render_draw_data(*binder, context);
  };
}

}  // namespace corvan::imgui
