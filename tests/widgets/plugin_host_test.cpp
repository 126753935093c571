// The plug-in host: the three real plug-ins loaded as the program loads them,
// broken libraries refused, and every library kept loaded until the last
// object made from it is gone.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "fake_video_source.hpp"
#include "plugins/frame_helpers.hpp"
#include "support/temp_folder.hpp"
#include "ui/widgets/widget_loader.hpp"
#include "widget_test_support.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/plugin_host/hosted_plugin.hpp"
#include "widgets/plugin_host/plugin_manager.hpp"
#include "widgets/plugin_host/video_filter.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
using test::Journal;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> names_of(const std::vector<corvan::v_filter::FltPlugin*>& plugins) {
  std::vector<std::string> names;
  for (auto* plugin : plugins) names.push_back(plugin->name());
  return names;
}

// ---------------------------------------------------------------- real plug-ins

class RealPlugins : public testing::Test {
 protected:
  RealPlugins() : loader_(test::real_plugins_folder().string()) {
    app_log_ = test::install_capturing_app_logger();
    loader_.load(test::imgui_of(ui_.context()));
  }

  test::PluginLogCapture plugin_log_;
  std::shared_ptr<test::CapturingSink> app_log_;
  test::NullRendererUi ui_;
  v_filter::FltLoader loader_;
  FltCreator creator_{loader_};
};

TEST_F(RealPlugins, LoadsTheThreeLibraries) {
  EXPECT_EQ(sorted(names_of(loader_.filter_plugins())),
            (std::vector<std::string>{"Chroma Plugin 3", "Crop Plugin 1", "Crop Plugin 2"}));
  std::vector<std::string> kinds;
  for (const auto& panel : creator_.create_filter_uis()) kinds.push_back(panel->name());
  EXPECT_EQ(sorted(kinds), (std::vector<std::string>{"Crop Filter", "Crop Filter 2", "Green Filter RGB 2"}));
  EXPECT_EQ(plugin_log_.sink().count("Added Plugin Crop Plugin 2", spdlog::level::info), 1u);
  EXPECT_EQ(app_log_->count("Load Video Filters from " + test::real_plugins_folder().string()), 1u);
}

TEST_F(RealPlugins, KindsAreFoundByTheirExactName) {
  const std::pair<const char*, const char*> kinds[] = {{"Crop Filter", "Crop Filter Serializer"},
                                                       {"Crop Filter 2", "Crop Filter 2 Serializer"},
                                                       {"Green Filter RGB 2", "Green Filter 3"}};
  for (const auto& [kind, serializer] : kinds) {
    auto filter = creator_.create_filter(kind);
    ASSERT_NE(filter, nullptr) << kind;
    EXPECT_EQ(filter->name(), kind);
    EXPECT_TRUE(filter->is_enabled());
    EXPECT_NE(filter->filter(), nullptr);
    EXPECT_EQ(creator_.create_serializer(kind)->name(), serializer);
    EXPECT_NE(creator_.create_deserializer(kind), nullptr);
  }
  for (const char* unknown : {"Crop", "Crop Filter ", "crop filter", "", "Crop Plugin 1"}) {
    try {
      creator_.create_filter(unknown);
      ADD_FAILURE() << "made a filter of kind '" << unknown << "'";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Pluing Flt not available ");
    }
    EXPECT_THROW(creator_.create_serializer(unknown), std::runtime_error);
    EXPECT_THROW(creator_.create_deserializer(unknown), std::runtime_error);
    EXPECT_GE(app_log_->count(std::string("Pluing Flt not available ") + unknown, spdlog::level::err), 3u);
  }
}

// A panel draws only a filter of its own plug-in; any other filter would be
// cast to the wrong type inside the plug-in, so it is refused and logged.
TEST_F(RealPlugins, PanelsAndSerializersTakeOnlyTheirOwnFilters) {
  auto crop = creator_.create_filter("Crop Filter");
  auto chroma = creator_.create_filter("Green Filter RGB 2");
  auto panels = creator_.create_filter_uis();
  auto crop_panel = std::find_if(panels.begin(), panels.end(), [](auto& p) { return p->name() == "Crop Filter"; });
  ASSERT_NE(crop_panel, panels.end());

  ui_.begin();
  (*crop_panel)->exec(crop->filter());
  const int own_vertices = ui_.end();
  EXPECT_GT(own_vertices, 0);
  EXPECT_EQ(plugin_log_.sink().count_containing("refused", spdlog::level::err), 0u);

  // A filter straight from the plug-in, not made through the host, is as foreign.
  auto unwrapped = creator_.create_deserializer("Crop Filter");
  for (corvan::v_filter::ImageFilter* foreign :
       {chroma->filter(), static_cast<corvan::v_filter::ImageFilter*>(
                              dynamic_cast<v_filter::HostedFilter*>(crop->filter())->plugin_filter())}) {
    plugin_log_.sink().clear();
    ui_.begin();
    (*crop_panel)->exec(foreign);
    ui_.end();
    EXPECT_EQ(plugin_log_.sink().count("Crop Filter refused a filter of another plugin", spdlog::level::err), 1u);
  }

  auto serializer = creator_.create_serializer("Crop Filter");
  serializer->set_filter(chroma->filter());
  EXPECT_TRUE(serializer->serialize().is_null());
  serializer->set_filter(crop->filter());
  EXPECT_EQ(serializer->serialize().dump(), R"({"Crop_Dim_x":100,"Crop_Dim_y":100,"Top_Left_x":0,"Top_Left_y":0})");
  serializer->set_filter(nullptr);
  EXPECT_TRUE(serializer->serialize().is_null());
}

// ---------------------------------------------------------------- probe libraries

class ProbePlugins : public testing::Test {
 protected:
  ProbePlugins() { app_log_ = test::install_capturing_app_logger(); }

  std::filesystem::path copy_probe(const std::string& probe, const std::string& as = "") {
    const auto target = folder_ / (as.empty() ? probe + ".so" : as);
    std::filesystem::copy_file(test::probe_file(probe), target);
    return target;
  }

  test::TempFolder folder_;
  test::PluginLogCapture plugin_log_;
  std::shared_ptr<test::CapturingSink> app_log_;
};

TEST_F(ProbePlugins, BrokenLibrariesAreLoggedAndSkippedTheOthersLoad) {
  const std::string broken[] = {"probe_no_create", "probe_null_factory", "probe_null_plugin", "probe_throwing_factory",
                                "probe_other_kind"};
  const auto good = copy_probe("probe_good");
  std::vector<std::filesystem::path> broken_files;
  for (const auto& name : broken) broken_files.push_back(copy_probe(name));
  copy_probe("probe_twin", "upper_case.SO");
  copy_probe("probe_twin", "versioned.so.1");
  folder_.write("notes.txt", "not a library");
  folder_.write("garbage.so", "not a library either");

  // The object of the wrong kind is destroyed while its library is still there.
  Journal& other_journal = Journal::of("other kind");
  auto other = test::attach_journal(broken_files.back(), other_journal);

  v_filter::FltLoader loader(folder_.path().string());
  loader.load({});
  EXPECT_EQ(names_of(loader.filter_plugins()), std::vector<std::string>{"Probe Plugin"});
  EXPECT_TRUE(test::is_loaded(good));

  auto& log = plugin_log_.sink();
  EXPECT_EQ(log.count_containing("exports no create", spdlog::level::err), 1u);
  EXPECT_EQ(log.count_containing("has no factory", spdlog::level::err), 1u);
  EXPECT_EQ(log.count_containing("made no plugin", spdlog::level::err), 1u);
  EXPECT_EQ(log.count_containing("failed: probe refuses", spdlog::level::err), 1u);
  EXPECT_EQ(log.count_containing("is not a video filter plugin", spdlog::level::err), 1u);
  EXPECT_EQ(log.count_containing("No DLL"), 0u) << "other files are skipped without a message";
  EXPECT_EQ(log.count_containing("Added Plugin"), 1u);

  EXPECT_EQ(other_journal.events(), std::vector<std::string>{"plugin destroyed"});
  other.reset();
  EXPECT_EQ(other_journal.events(), (std::vector<std::string>{"plugin destroyed", "library unloaded"}));
  for (const auto& file : broken_files) EXPECT_FALSE(test::is_loaded(file)) << file;
}

// Nothing of a plug-in runs once its library is gone: the library stays
// loaded past the loader for as long as anything made from it lives, and it
// is unloaded right after the last of them.
TEST_F(ProbePlugins, LibraryOutlivesTheLoaderUntilItsLastObjectIsGone) {
  const auto file = copy_probe("probe_good");
  Journal& journal = Journal::of("good");
  auto loader = std::make_unique<v_filter::FltLoader>(folder_.path().string());
  {
    auto attached = test::attach_journal(file, journal);
    loader->load({});
  }
  EXPECT_EQ(journal.events(), (std::vector<std::string>{"imgui context", "imgui allocators"}));
  FltCreator creator(*loader);
  auto filter = creator.create_filter("Probe Filter");
  auto panels = creator.create_filter_uis();
  auto serializer = creator.create_serializer("Probe Filter");
  auto deserializer = creator.create_deserializer("Probe Filter");
  VideoFilterParserManager registry;
  registry.add_serializer(loader->filter_plugins()[0]->create_serializer());
  test::FilterOnlySource source;
  auto* in_source = source.add_filter(creator.create_filter("Probe Filter"));
  journal.clear();
  plugin_log_.sink().clear();

  loader.reset();
  EXPECT_EQ(journal.events(), std::vector<std::string>{"plugin destroyed"});
  EXPECT_EQ(plugin_log_.sink().count("Unload all Dlls"), 1u);
  ASSERT_TRUE(test::is_loaded(file));

  // Everything made from the plug-in still works.
  media::Image frame = test::uniform_frame(2, 2, {10, 20, 30, 40});
  source.run(frame);
  EXPECT_EQ(test::pixel_at(frame, 1, 1), (test::Pixel{11, 21, 31, 41}));
  panels[0]->exec(filter->filter());
  serializer->set_filter(filter->filter());
  EXPECT_EQ(serializer->serialize(), (json{{"gain", 2}}));
  deserializer->deserialize(json{{"gain", 5}});
  auto restored = deserializer->take_filter();
  ASSERT_NE(restored, nullptr);

  filter.reset();
  panels.clear();
  serializer.reset();
  deserializer.reset();
  registry.clear();
  source.remove_filter(in_source);
  EXPECT_TRUE(test::is_loaded(file)) << "the restored filter still needs the library";
  restored.reset();
  EXPECT_FALSE(test::is_loaded(file));

  const auto events = journal.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "library unloaded");
  EXPECT_EQ(std::count(events.begin(), events.end(), "library unloaded"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "filter destroyed"), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "panel destroyed"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "serializer destroyed"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "deserializer destroyed"), 1);
}

TEST_F(ProbePlugins, ASecondLoadStartsFromNothing) {
  copy_probe("probe_good");
  v_filter::FltLoader loader(folder_.path().string());
  loader.load({});
  plugin_log_.sink().clear();
  loader.load({});
  const auto lines = plugin_log_.sink().lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Unload Plugin Probe Plugin");
  EXPECT_EQ(lines[1].text, "Unload all Dlls");
  EXPECT_EQ(names_of(loader.filter_plugins()), std::vector<std::string>{"Probe Plugin"});
  EXPECT_EQ(app_log_->count("Load Video Filters from " + folder_.path().string()), 2u);
}

// Two libraries whose plug-ins share a name: both load, the first found is
// the one used, and the other gets nothing.
TEST_F(ProbePlugins, APluginNameIsServedOnce) {
  const auto files = {copy_probe("probe_good"), copy_probe("probe_twin")};
  Journal& first = Journal::of("twin a");
  Journal& second = Journal::of("twin b");
  auto a = test::attach_journal(*files.begin(), first);
  auto b = test::attach_journal(*(files.begin() + 1), second);
  v_filter::FltLoader loader(folder_.path().string());
  loader.load({});
  EXPECT_EQ(loader.filter_plugins().size(), 1u);
  for (const auto& file : files) EXPECT_TRUE(test::is_loaded(file));
  EXPECT_EQ(first.events().size() + second.events().size(), 2u) << "one plug-in gets the Dear ImGui state";
  EXPECT_EQ(plugin_log_.sink().count_containing("a plugin of that name is loaded", spdlog::level::warn), 1u);
}

TEST_F(ProbePlugins, AMissingFolderLoadsNothing) {
  const auto missing = (folder_ / "absent").string();
  v_filter::FltLoader loader(missing);
  loader.load({});
  EXPECT_EQ(app_log_->count("Plugins Dir " + missing + " Does not exists", spdlog::level::info), 1u);
  EXPECT_TRUE(loader.filter_plugins().empty());
  FltCreator creator(loader);
  EXPECT_TRUE(creator.create_filter_uis().empty());
  EXPECT_THROW(creator.create_filter("Probe Filter"), std::runtime_error);
}

TEST(PluginManager, FileTestAndLookUp) {
  const std::pair<const char*, bool> files[] = {{"a.so", true}, {"dir/b.so", true}, {"a.SO", false}, {"a.so.1", false},
                                                {".so", false}, {"a.dll", false},   {"so", false},   {"a.so ", false}};
  for (const auto& [file, expected] : files) EXPECT_EQ(is_plugin_file(file), expected) << file;

  test::PluginLogCapture log;
  PluginManager manager;
  EXPECT_EQ(manager.load_plugin("readme.txt"), std::nullopt);
  EXPECT_EQ(log.sink().count("No DLL readme.txt", spdlog::level::info), 1u);
  EXPECT_EQ(manager.load_plugin("/nonexistent/x.so"), std::nullopt);
  EXPECT_EQ(manager.load_folder("/nonexistent"), std::vector<std::string>{});
  EXPECT_EQ(log.sink().count("No Dir /nonexistent", spdlog::level::info), 1u);
  try {
    manager.find_plugin("Nope");
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Plugin Nope not found");
  }
}

// ---------------------------------------------------------------- host video filter

TEST_F(ProbePlugins, ADisabledFilterLeavesFramesUntouched) {
  copy_probe("probe_good");
  v_filter::FltLoader loader(folder_.path().string());
  loader.load({});
  FltCreator creator(loader);
  auto filter = creator.create_filter("Probe Filter");
  const media::Image original = test::pattern_frame(8, 4);

  media::Image frame = original;
  filter->process(frame);
  EXPECT_NE(frame.data, original.data);

  filter->set_enabled(false);
  frame = original;
  filter->process(frame);
  EXPECT_EQ(frame.data, original.data);
  EXPECT_EQ(frame.meta, original.meta);
}

// ---------------------------------------------------------------- plug-ins without a kind

class PassFilter final : public corvan::v_filter::ImageFilter {
 public:
  void process(corvan::v_filter::FrameImage&) override {}
};

class NamedPanel final : public corvan::v_filter::IFilterExecUI {
 public:
  explicit NamedPanel(std::string name) : name_(std::move(name)) {}
  void exec(corvan::v_filter::ImageFilter*) override {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

class PassDeserializer final : public corvan::v_filter::IFilterDeserializer {
 public:
  PassDeserializer() : IFilterDeserializer("Pass Deserializer") {}
  void deserialize(const nlohmann::json&) noexcept override { set_result(std::make_unique<PassFilter>()); }
};

// A plug-in whose panel is made as `panel` says; everything else works.
class PanelPlugin final : public corvan::v_filter::FltPlugin {
 public:
  enum class Panel { named, throws, none };
  PanelPlugin(std::string name, Panel panel, std::string kind = "")
      : FltPlugin(name), panel_(panel), kind_(std::move(kind)) {}
  std::unique_ptr<corvan::v_filter::ImageFilter> create_filter() override { return std::make_unique<PassFilter>(); }
  std::unique_ptr<corvan::v_filter::IFilterExecUI> create_ui() override {
    ++panels_asked;
    if (panel_ == Panel::throws) throw std::runtime_error("no panel today");
    if (panel_ == Panel::none) return nullptr;
    return std::make_unique<NamedPanel>(kind_);
  }
  std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer() override { return nullptr; }
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer() override {
    return std::make_unique<PassDeserializer>();
  }
  void set_imgui_context(ImGuiContext*) override {}
  void set_imgui_allocators(ImGuiMemAllocFunc, ImGuiMemFreeFunc, void*) override {}

  int panels_asked = 0;

 private:
  Panel panel_;
  std::string kind_;
};

class HostedLoader final : public IFilterPluginLoader {
 public:
  void load(const v_filter::ImGuiHandOver&) override {}
  std::vector<corvan::v_filter::FltPlugin*> filter_plugins() override {
    std::vector<corvan::v_filter::FltPlugin*> list;
    for (auto& plugin : hosted) list.push_back(plugin.get());
    return list;
  }
  void add(PanelPlugin& plugin) {
    auto origin = std::make_shared<const v_filter::PluginOrigin>(v_filter::PluginOrigin{nullptr, plugin.name()});
    hosted.push_back(std::make_unique<v_filter::HostedPlugin>(origin, &plugin));
  }
  std::vector<std::unique_ptr<v_filter::HostedPlugin>> hosted;
};

// A plug-in that cannot name its kind offers none: a filter file naming the
// empty kind is refused instead of being served by that broken plug-in.
TEST(PluginsWithoutAKind, AreFoundByNoName) {
  test::PluginLogCapture plugin_log;
  auto app_log = test::install_capturing_app_logger();
  using Panel = PanelPlugin::Panel;
  PanelPlugin throwing("Throwing Plugin", Panel::throws), without("Panelless Plugin", Panel::none),
      unnamed("Unnamed Plugin", Panel::named, ""), good("Good Plugin", Panel::named, "Good Filter");
  HostedLoader loader;
  for (PanelPlugin* plugin : {&throwing, &without, &unnamed, &good}) loader.add(*plugin);
  FltCreator creator(loader);

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(creator.create_filter(""), std::runtime_error);
    EXPECT_THROW(creator.create_deserializer(""), std::runtime_error);
    const vid::FilterChain chain = vid::read_filter_list(
        json{{"ID", "Video Filters"}, {"filters", {{{"flt_name", ""}, {"flt_data", json::object()}}}}}, creator);
    EXPECT_FALSE(chain.result);
    EXPECT_TRUE(chain.filters.empty());
  }
  auto filter = creator.create_filter("Good Filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->name(), "Good Filter");
  EXPECT_EQ(loader.hosted[0]->kind_name(), "");
  EXPECT_EQ(throwing.panels_asked, 1) << "a failing plug-in is asked once";
  EXPECT_EQ(plugin_log.sink().count("Plugin Throwing Plugin made no panel: no panel today", spdlog::level::err), 1u);
}

}  // namespace
}  // namespace corvan::k5
