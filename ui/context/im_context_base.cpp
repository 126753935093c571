/*
 * Builds and runs the UI host. The constructor creates the plug-in loader from the widget loader,
 * hands it the current Dear ImGui context and allocator, sets style and font, loads the widgets,
 * then registers each plug-in's filter serializers with the video filter service; the destructor
 * clears those serializers again before the widget loader goes. draw is called once per frame and
 * takes either the full-screen path (widgets and pop-ups only) or the normal path with the menu
 * bar. The present-layout pair saves and restores widget visibility and the ImGui layout text,
 * while the screen-only pair changes only menu and widget activity.
 */
#include "ui/context/im_context_base.hpp"

#include <imgui.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "plugins/contract/plugin.hpp"
#include "ui/backend/layout_files.hpp"
#include "ui/context/editor_calls.hpp"
#include "ui/popups/callback_guard.hpp"
#include "ui/services/app_service.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {

namespace {

constexpr const char* kScreenDisplay = "Screen Display";
// Key index given to ImGui::IsKeyReleased in draw to leave full screen.
constexpr int kEscape = 56;

// Takes a raw pointer because it runs in the member initialiser list, while the unique_ptr
// argument still owns the loader; a null loader throws before any plug-in is touched.
std::unique_ptr<IFilterPluginLoader> make_plugin_loader(ImWidgetLoader* widget_loader, const std::string& folder) {
  if (widget_loader == nullptr) throw std::invalid_argument("No Widget Loader");
  return widget_loader->create_plugin_loader(folder);
}

}  // namespace

// Members initialise in declaration order, and widget_loader_ is declared last, so flt_loader_
// reads widget_loader.get() before the argument is moved away; moving it earlier would hand
// make_plugin_loader a null pointer and throw. popups_ and menu_bar_ likewise rely on app_service_
// and layout_ being set first.
ImContextBase::ImContextBase(std::shared_ptr<IAppService> app_service, std::unique_ptr<ImWidgetLoader> widget_loader)
    : app_service_(std::move(app_service)),
      flt_loader_(make_plugin_loader(widget_loader.get(), plugins_path())),
      popups_(app_service_),
      menu_bar_(layout_, popups_, app_service_),
      widget_loader_(std::move(widget_loader)) {
  // Errors the layout reports are queued as pop-ups.
  layout_.set_error_queue(&popups_);
  // load_widgets calls flt_loader_->load, so the plug-in list below is read only after the
  // plug-ins were loaded.
  load_widgets();
  const auto plugins = flt_loader_->filter_plugins();
  if (!plugins.empty()) {
    IVideoFilterService& registry = editor_calls::filter_parsers(*app_service_);
    // Set only when at least one plug-in exists; with none, the filter service is never looked up,
    // here or in the destructor.
    serializers_registered_ = true;
    for (corvan::v_filter::FltPlugin* plugin : plugins) {
      // Null entries are skipped rather than dereferenced.
      if (plugin == nullptr) continue;
      registry.add_serializer(plugin->create_serializer());
      registry.add_deserializer(plugin->create_deserializer());
    }
  }
  log_debug("V Filter Serializers Init");
}

ImContextBase::~ImContextBase() {
  log_debug("Deleting ImContext Base");
  // The serializers were made by the plug-ins: they go while the plug-in
  // libraries are still loaded.
  if (serializers_registered_) {
    // The clear is wrapped so that no exception leaves the destructor; a failure is only logged.
    try {
      editor_calls::filter_parsers(*app_service_).clear();
    } catch (const std::exception& error) {
      log_error("Cannot clear the V Filter Serializers: {}", error.what());
    }
  }
  log_debug("Clearing All V Filter Serializers");
  // The widget loader is released here, while flt_loader_, menu_bar_, popups_ and layout_ still
  // exist, since those are destroyed only after the body.
  widget_loader_.reset();
  saved_visibility_.clear();
}

std::string ImContextBase::plugins_path() {
  // For an executable folder "/opt/k5" this gives "/opt/k5/plugins/v_filters".
  const std::string path = (std::filesystem::path(paths::executable_folder()) / "plugins/v_filters").string();
  log_info("Plugins Path {}", path);
  return path;
}

void ImContextBase::load_widgets() {
  // Docking would be switched on here; Dear ImGui 1.86, the packaged version,
  // has no docking branch, and the widgets are plain floating windows.
  const std::string folder = paths::executable_folder();
  apply_style();
  load_font(16.0f, folder);
  // The context and the allocator functions are passed together so that the plug-ins can use the
  // host's ImGui state and heap instead of their own.
  ImGuiMemAllocFunc alloc_func = nullptr;
  ImGuiMemFreeFunc free_func = nullptr;
  void* user_data = nullptr;
  ImGui::GetAllocatorFunctions(&alloc_func, &free_func, &user_data);
  flt_loader_->load(v_filter::ImGuiHandOver{ImGui::GetCurrentContext(), alloc_func, free_func, user_data});
  // The widget loader gets the already loaded plug-in loader, along with the layout and pop-up
  // queue the widgets register into.
  widget_loader_->load_widgets(app_service_, layout_, popups_, *flt_loader_);
  log_info("Load Widgets Done");
}

void ImContextBase::load_font(float size, const std::string& folder) {
  const std::string path = folder + "/fonts/JBMR.ttf";
  // A missing font file returns before Clear, so the atlas keeps whatever fonts it already had.
  if (!std::filesystem::exists(path)) {
    log_error("Font Path {} Doesn't Exist", path);
    return;
  }
  log_info("UI Font Path is {}", path);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Cleared first so the loaded font becomes the atlas's first font, which ImGui uses as the
  // default.
  atlas->Clear();
  if (atlas->AddFontFromFileTTF(path.c_str(), size) == nullptr) {
    // An unreadable font file would leave the atlas without any font.
    log_error("Cannot Load Font {}", path);
    // The built-in font is the fallback, so Build always has at least one font.
    atlas->AddFontDefault();
  }
  atlas->Build();
  log_info("Load Font {}", path);
}

void ImContextBase::apply_style() {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(11.0f, 12.0f);
  style.WindowRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
  style.ChildRounding = 0.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupRounding = 0.0f;
  style.PopupBorderSize = 1.0f;
  style.FramePadding = ImVec2(10.0f, 4.5f);
  style.FrameRounding = 0.0f;
  style.FrameBorderSize = 1.0f;
  style.ItemSpacing = ImVec2(12.0f, 5.0f);
  style.ItemInnerSpacing = ImVec2(6.0f, 4.0f);
  style.CellPadding = ImVec2(4.0f, 2.0f);
  style.ScrollbarSize = 9.0f;
  style.ScrollbarRounding = 0.0f;
  style.GrabMinSize = 10.0f;
  style.GrabRounding = 0.0f;
  style.TabRounding = 0.0f;
  style.TabBorderSize = 1.0f;

  // Only the colours listed in the table are overwritten; every other slot keeps its current
  // value.
  struct Entry {
    ImGuiCol index;
    ImVec4 colour;
  };
  static const Entry colours[] = {
      {ImGuiCol_Text, {1.00f, 1.00f, 1.00f, 1.00f}},
      {ImGuiCol_TextDisabled, {0.51f, 0.51f, 0.51f, 1.00f}},
      {ImGuiCol_ScrollbarGrabActive, {0.51f, 0.51f, 0.51f, 1.00f}},
      {ImGuiCol_WindowBg, {0.12f, 0.12f, 0.12f, 0.94f}},
      {ImGuiCol_ChildBg, {0.12f, 0.12f, 0.12f, 0.94f}},
      {ImGuiCol_PopupBg, {0.12f, 0.12f, 0.12f, 0.94f}},
      {ImGuiCol_TitleBg, {0.12f, 0.12f, 0.12f, 0.94f}},
      {ImGuiCol_Border, {0.56f, 0.57f, 0.58f, 0.27f}},
      {ImGuiCol_BorderShadow, {0.00f, 0.00f, 0.00f, 0.00f}},
      {ImGuiCol_TableRowBg, {0.00f, 0.00f, 0.00f, 0.00f}},
      {ImGuiCol_FrameBg, {0.13f, 0.13f, 0.13f, 1.00f}},
      {ImGuiCol_FrameBgHovered, {0.21f, 0.21f, 0.21f, 1.00f}},
      {ImGuiCol_FrameBgActive, {0.21f, 0.21f, 0.21f, 1.00f}},
      {ImGuiCol_TitleBgActive, {0.15f, 0.15f, 0.15f, 1.00f}},
      {ImGuiCol_TitleBgCollapsed, {0.10f, 0.10f, 0.10f, 0.94f}},
      {ImGuiCol_MenuBarBg, {0.00f, 0.00f, 0.00f, 1.00f}},
      {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.53f}},
      {ImGuiCol_ScrollbarGrab, {0.31f, 0.31f, 0.31f, 1.00f}},
      {ImGuiCol_ScrollbarGrabHovered, {0.41f, 0.41f, 0.41f, 1.00f}},
      {ImGuiCol_CheckMark, {0.17f, 0.27f, 0.62f, 1.00f}},
      {ImGuiCol_SliderGrab, {0.17f, 0.27f, 0.62f, 1.00f}},
      {ImGuiCol_SliderGrabActive, {0.17f, 0.27f, 0.62f, 1.00f}},
      {ImGuiCol_Button, {0.14f, 0.17f, 0.38f, 0.84f}},
      {ImGuiCol_ButtonHovered, {0.18f, 0.23f, 0.52f, 0.84f}},
      {ImGuiCol_ButtonActive, {0.18f, 0.23f, 0.52f, 0.84f}},
      {ImGuiCol_Header, {0.10f, 0.10f, 0.10f, 1.00f}},
      {ImGuiCol_HeaderHovered, {0.19f, 0.19f, 0.19f, 1.00f}},
      {ImGuiCol_HeaderActive, {0.19f, 0.19f, 0.19f, 1.00f}},
      {ImGuiCol_Separator, {1.00f, 1.00f, 1.00f, 0.30f}},
      {ImGuiCol_SeparatorHovered, {1.00f, 1.00f, 1.00f, 0.90f}},
      {ImGuiCol_SeparatorActive, {1.00f, 1.00f, 1.00f, 0.90f}},
      {ImGuiCol_ResizeGrip, {0.38f, 0.64f, 0.96f, 0.20f}},
      {ImGuiCol_ResizeGripHovered, {0.51f, 0.73f, 0.99f, 0.67f}},
      {ImGuiCol_ResizeGripActive, {0.42f, 0.68f, 0.98f, 0.95f}},
      {ImGuiCol_Tab, {0.00f, 0.00f, 0.00f, 0.84f}},
      {ImGuiCol_TabUnfocused, {0.00f, 0.00f, 0.00f, 0.84f}},
      {ImGuiCol_TabUnfocusedActive, {0.00f, 0.00f, 0.00f, 0.84f}},
      {ImGuiCol_TabHovered, {0.28f, 0.28f, 0.28f, 1.00f}},
      {ImGuiCol_TabActive, {0.35f, 0.35f, 0.35f, 1.00f}},
      // The two docking colours (preview, empty dock background) have no entry
      // in Dear ImGui 1.86.
      {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
      {ImGuiCol_PlotLinesHovered, {1.00f, 0.43f, 0.35f, 1.00f}},
      {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.00f, 1.00f}},
      {ImGuiCol_PlotHistogramHovered, {1.00f, 0.60f, 0.00f, 1.00f}},
      {ImGuiCol_TableHeaderBg, {0.19f, 0.19f, 0.20f, 1.00f}},
      {ImGuiCol_TableBorderStrong, {0.31f, 0.31f, 0.35f, 1.00f}},
      {ImGuiCol_TableBorderLight, {0.23f, 0.23f, 0.25f, 1.00f}},
      {ImGuiCol_TableRowBgAlt, {1.00f, 1.00f, 1.00f, 0.06f}},
      {ImGuiCol_TextSelectedBg, {0.39f, 0.61f, 0.92f, 0.35f}},
      {ImGuiCol_DragDropTarget, {1.00f, 1.00f, 0.00f, 0.90f}},
      {ImGuiCol_NavHighlight, {0.40f, 0.64f, 0.91f, 1.00f}},
      {ImGuiCol_NavWindowingHighlight, {1.00f, 1.00f, 1.00f, 0.70f}},
      {ImGuiCol_NavWindowingDimBg, {0.80f, 0.80f, 0.80f, 0.20f}},
      {ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
  };
  for (const Entry& entry : colours) style.Colors[entry.index] = entry.colour;
}

void ImContextBase::draw() {
  // Repeated every frame while pinned, so Screen Display follows changes to the main viewport's
  // size.
  if (screen_display_pinned_) {
    // Without docking, viewports carry no DPI scale: the size is the viewport's.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The float sizes are truncated, e.g. 1279.6 x 719.9 becomes 1279 x 719.
    const utils::ImgSize size{static_cast<std::uint64_t>(viewport->Size.x),
                              static_cast<std::uint64_t>(viewport->Size.y)};
    // Without a widget of that name, nothing is resized.
    if (auto screen = layout_.find_widget(kScreenDisplay)) {
      screen->set_window_rect(WidgetRect{0, 0, size});
      screen->set_title_bar(false);
    }
  }
  // The exit is requested from the application service under the name "FullScreen" through
  // run_guarded; full_screen_ itself is not reset here.
  if (full_screen_ && ImGui::IsKeyReleased(kEscape))
    run_guarded(&popups_, "FullScreen", [&] { app_service_->set_full_screen(false); });
  if (full_screen_) {
    layout_.draw_widgets();
    popups_.draw_popups();
    // Marks the next normal frame as one where the menu bar reappears, so it is drawn before the
    // pop-ups.
    menu_bar_shown_ = false;
    return;
  }
  // The pass-through dock space over the main viewport would be drawn here
  // (no docking in Dear ImGui 1.86): the background stays free.
  layout_.draw_widgets();
  // Dear ImGui 1.86 fails an assertion when a window appears after a modal
  // pop-up that was opened earlier in the same frame. The menu bar appears
  // anew in the first frame and when the full-screen layout ends; then it is
  // drawn before the pop-ups, which still cover it.
  if (!menu_bar_shown_) menu_bar_.draw();
  popups_.draw_popups();
  if (menu_bar_shown_) menu_bar_.draw();
  menu_bar_shown_ = true;
}

void ImContextBase::enter_present_layout() {
  full_screen_ = true;
  // Kept for leaving too: the file may not be written (a folder or a file
  // the user may not write), and one left from an earlier run would move
  // the widgets back to where they were then.
  entered_layout_ = imgui::layout_text();
  imgui::save_layout_file(layout_file, entered_layout_);
  // Visibility is keyed by the widget's raw pointer, and every widget is hidden before Screen
  // Display is shown again.
  for (const auto& widget : layout_.widgets()) {
    saved_visibility_[widget.get()] = widget->is_visible();
    widget->set_visible(false);
  }
  if (auto screen = layout_.find_widget(kScreenDisplay)) screen->set_visible(true);
  screen_display_pinned_ = true;
}

void ImContextBase::exit_present_layout() {
  // Calling exit without a matching enter only clears the flags, so an empty entered_layout_ is
  // never loaded.
  const bool was_entered = full_screen_ || !saved_visibility_.empty();
  full_screen_ = false;
  screen_display_pinned_ = false;
  if (!was_entered) return;
  for (const auto& widget : layout_.widgets()) {
    const auto saved = saved_visibility_.find(widget.get());
    // Widgets registered after entering have no entry and keep their current visibility.
    if (saved != saved_visibility_.end()) widget->set_visible(saved->second);
  }
  // Restored from the text kept in memory, not from layout_file.
  imgui::load_layout_text(entered_layout_);
  saved_visibility_.clear();
}

void ImContextBase::enter_screen_only() {
  menu_bar_.disable_menus();
  // Visibility is untouched; only the active flag changes, and Screen Display is re-activated
  // after the loop.
  for (const auto& widget : layout_.widgets()) widget->set_active(false);
  if (auto screen = layout_.find_widget(kScreenDisplay)) screen->set_active(true);
}

void ImContextBase::leave_screen_only() {
  menu_bar_.enable_menus();
  // Every widget ends up active, including any that were inactive before entering.
  for (const auto& widget : layout_.widgets()) widget->set_active(true);
}

}  // namespace corvan::k5
