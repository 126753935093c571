// The three plug-in libraries as the program meets them: loaded from the
// plug-ins folder, their factories called, Dear ImGui handed over, each filter
// and panel run for a frame, and their settings written and read back.

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "frame_helpers.hpp"
#include "plugin_library.hpp"
#include "support/log_capture.hpp"

namespace corvan::v_filter {
namespace {

using nlohmann::json;
using test::Frame;
using test::LoadedPlugin;

// Per library: the file stem, the names its plug-in, panel, serializer and deserializer report,
// the default settings as exact text, and a second set used for round trips.
struct Library {
  const char* file;
  const char* plugin;
  const char* panel;
  const char* serializer;
  const char* deserializer;
  const char* default_settings;
  const char* other_settings;
};

// Prints a parameter by its file name in gtest output.
void PrintTo(const Library& value, std::ostream* out) { *out << value.file; }

// The default settings are compared as `dump()` text, so spacing and key order matter. nlohmann's
// default object keeps keys sorted, which is why Crop_Dim_x comes first.
const Library libraries[] = {
    {"Trimvo", "Crop Plugin 1", "Crop Filter", "Crop Filter Serializer", "Crop Filter Deserialize",
     R"({"Crop_Dim_x":100,"Crop_Dim_y":100,"Top_Left_x":0,"Top_Left_y":0})",
     R"({"Crop_Dim_x":56,"Crop_Dim_y":78,"Top_Left_x":12,"Top_Left_y":-34})"},
    {"Trimvo_2", "Crop Plugin 2", "Crop Filter 2", "Crop Filter 2 Serializer", "Crop Filter 2 Deserialize",
     R"({"Crop_Dim_x":100,"Crop_Dim_y":100,"Top_Left_x":0,"Top_Left_y":0})",
     R"({"Crop_Dim_x":1440,"Crop_Dim_y":1080,"Top_Left_x":240,"Top_Left_y":0})"},
    {"Vesko_3", "Chroma Plugin 3", "Green Filter RGB 2", "Green Filter 3", "Green Filter Deserialize 3",
     R"({"lower_color":{"B":0,"G":17,"R":0},"tolerance":20})",
     R"({"lower_color":{"B":3,"G":2,"R":255},"tolerance":-1})"},
};

// Messages the plug-ins log on "TBasePlugin", which the program owns.
class PluginLog {
 public:
  // Any earlier "TBasePlugin" logger is dropped first because `register_logger` throws when the
  // name is already taken. The new logger writes only to this capturing sink.
  PluginLog() {
    spdlog::drop("TBasePlugin");
    spdlog::register_logger(std::make_shared<spdlog::logger>("TBasePlugin", sink_));
  }
  // Dropping the name again lets the next PluginLog register, as the loop over bad settings
  // creates one per pass.
  ~PluginLog() { spdlog::drop("TBasePlugin"); }
  std::vector<corvan::test::LogLine> messages() const { return sink_->lines(); }

 private:
  // The member initializer builds the sink before the constructor body hands it to the logger.
  std::shared_ptr<corvan::test::CapturingSink> sink_ = std::make_shared<corvan::test::CapturingSink>();
};

class PluginLibrary : public testing::TestWithParam<Library> {
 protected:
  // Every test gets its own loaded library. LoadedPlugin throws if the library or `create` is
  // missing. The ASSERT ends the test before its body runs when the object is not a FltPlugin.
  void SetUp() override {
    loaded_ = std::make_unique<LoadedPlugin>(GetParam().file);
    plugin_ = loaded_->filter_plugin();
    ASSERT_NE(plugin_, nullptr) << "not a FltPlugin";
  }
  // Resetting here destroys the plug-in object before its library is unloaded.
  void TearDown() override { loaded_.reset(); }

  // The deserializer's filter for `settings`, printing nothing.
  std::unique_ptr<ImageFilter> read(const json& settings) {
    // Stdout is captured around `deserialize` and the captured text thrown away, so the plug-in's
    // printing stays out of the test log. The capture must end before anything else uses it.
    auto deserializer = plugin_->create_deserializer();
    testing::internal::CaptureStdout();
    deserializer->deserialize(settings);
    testing::internal::GetCapturedStdout();
    return deserializer->take_filter();
  }
  // Attaches `filter` to a fresh serializer and returns what it writes; with nullptr the result is
  // JSON null.
  json write(ImageFilter* filter) {
    auto serializer = plugin_->create_serializer();
    serializer->set_filter(filter);
    return serializer->serialize();
  }

  // `plugin_` points into `loaded_`'s object and is only valid until TearDown resets it.
  std::unique_ptr<LoadedPlugin> loaded_;
  FltPlugin* plugin_ = nullptr;
};

TEST_P(PluginLibrary, NamesItsObjects) {
  const Library& library = GetParam();
  EXPECT_EQ(plugin_->name(), library.plugin);
  EXPECT_EQ(plugin_->create_ui()->name(), library.panel);
  EXPECT_EQ(plugin_->create_serializer()->name(), library.serializer);
  EXPECT_EQ(plugin_->create_deserializer()->name(), library.deserializer);
}

// Only `create` may resolve. Each other name checked must fail to resolve, and each failed look-up
// is logged.
TEST_P(PluginLibrary, ExportsOnlyCreate) {
  PluginLog log;  // the wrapper reports the failed look-up
  auto library = utils::dll::load_library(test::plugin_file(GetParam().file));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->get_symbol("create"), nullptr);
  EXPECT_EQ(library->get_symbol("_ZN6corvan8v_filter13create_pluginEv"), nullptr);
  EXPECT_EQ(library->get_symbol("_ZN5ImGui8NewFrameEv"), nullptr);
}

// The library is loaded a second time next to SetUp's copy. Two calls to one factory must give two
// distinct objects with the same name. The explicit resets free them while `library` is still
// loaded.
TEST_P(PluginLibrary, FactoryMakesIndependentObjects) {
  auto library = utils::dll::load_library(test::plugin_file(GetParam().file));
  const auto create = reinterpret_cast<PluginEntry>(library->get_symbol(plugin_entry_name));
  const PluginFactory factory = to_plugin_factory(create());
  auto first = factory();
  auto second = factory();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->name(), second->name());
  first.reset();
  second.reset();
}

TEST_P(PluginLibrary, DefaultSettingsAreWrittenExactly) {
  auto filter = plugin_->create_filter();
  EXPECT_EQ(write(filter.get()).dump(), GetParam().default_settings);
  EXPECT_TRUE(write(nullptr).is_null()) << "no filter attached";
}

// Compared as parsed JSON, not text. Values the defaults never use, such as a negative Top_Left_y
// or tolerance -1, must come back unchanged.
TEST_P(PluginLibrary, SettingsRoundTrip) {
  const json settings = json::parse(GetParam().other_settings);
  auto filter = read(settings);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(write(filter.get()), settings);
}

// A second `deserialize` replaces the first result. `take_filter` hands ownership over once, after
// which it returns nullptr.
TEST_P(PluginLibrary, DeserializerHandsOutItsFilterOnce) {
  auto deserializer = plugin_->create_deserializer();
  testing::internal::CaptureStdout();
  deserializer->deserialize(json::parse(GetParam().default_settings));
  deserializer->deserialize(json::parse(GetParam().other_settings));
  testing::internal::GetCapturedStdout();
  auto filter = deserializer->take_filter();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(write(filter.get()), json::parse(GetParam().other_settings)) << "the later read wins";
  EXPECT_EQ(deserializer->take_filter(), nullptr);
  // A deserializer destroyed with a result still held destroys it.
  testing::internal::CaptureStdout();
  deserializer->deserialize(json::parse(GetParam().default_settings));
  testing::internal::GetCapturedStdout();
}

// Bad settings: nothing escapes the noexcept slot, no filter comes out (not
// even one read before), and the failure is logged on "TBasePlugin".
TEST_P(PluginLibrary, BadSettingsGiveNoFilter) {
  // Removes whichever key sorts first: Crop_Dim_x for the crops, lower_color for the chroma key.
  json missing_key = json::parse(GetParam().default_settings);
  missing_key.erase(missing_key.begin());
  // Each library has only one of these two keys. For it, a number becomes a string; for the
  // others, an extra key is added. So each library sees one type error.
  json wrong_type = json::parse(GetParam().default_settings);
  wrong_type["tolerance"] = "20";
  wrong_type["Top_Left_x"] = "0";
  const json bad[] = {missing_key, wrong_type, json::array({1, 2}), json(), json("text"), json::object()};
  for (const json& settings : bad) {
    PluginLog log;
    auto deserializer = plugin_->create_deserializer();
    testing::internal::CaptureStdout();
    // A good read comes first, so the test also proves that a failed read discards the filter held
    // from before.
    deserializer->deserialize(json::parse(GetParam().default_settings));
    deserializer->deserialize(settings);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(deserializer->take_filter(), nullptr) << settings.dump();
    // Exactly one log line per bad input, and it names the deserializer that failed.
    ASSERT_EQ(log.messages().size(), 1u) << settings.dump();
    EXPECT_NE(log.messages()[0].text.find(GetParam().deserializer), std::string::npos) << log.messages()[0].text;
  }
}

// Eight frames in a row, so per-frame state in a filter cannot change a frame format it does not
// handle.
TEST_P(PluginLibrary, OtherFormatsPassUnchanged) {
  auto filter = plugin_->create_filter();
  Frame frame = test::pattern_frame(64, 48, utils::pix::BGRA8);
  const Frame before = frame;
  for (int i = 0; i < 8; ++i) filter->process(frame);
  EXPECT_EQ(frame.meta, before.meta);
  EXPECT_EQ(frame.data, before.data);
}

INSTANTIATE_TEST_SUITE_P(Libraries, PluginLibrary, testing::ValuesIn(libraries),
                         [](const auto& info) { return std::string(info.param.file); });

// The program's Dear ImGui state handed to all three plug-ins at once; their
// panels then draw into the program's frame.
class AllPlugins : public testing::Test {
 protected:
  // All three libraries are loaded into one process. Then the test binary's Dear ImGui context and
  // allocators are handed to each plug-in, so their ImGui calls reach `ui_`. `ui_` is declared
  // before `loaded_`, so the context exists before any plug-in gets it and outlives their
  // unloading.
  AllPlugins() {
    for (const Library& library : libraries) loaded_.push_back(std::make_unique<LoadedPlugin>(library.file));
    ImGuiMemAllocFunc alloc_func = nullptr;
    ImGuiMemFreeFunc free_func = nullptr;
    void* user_data = nullptr;
    ImGui::GetAllocatorFunctions(&alloc_func, &free_func, &user_data);
    for (const auto& loaded : loaded_) {
      loaded->filter_plugin()->set_imgui_context(ui_.context());
      loaded->filter_plugin()->set_imgui_allocators(alloc_func, free_func, user_data);
    }
  }

  test::NullRendererUi ui_;
  std::vector<std::unique_ptr<LoadedPlugin>> loaded_;
};

// Pass `drawn` draws the first `drawn` panels, from none up to all three. Vertex counts must rise
// strictly from one pass to the next, so the pass with no panels must already exceed zero.
TEST_F(AllPlugins, PanelsDrawIntoTheProgramsFrame) {
  std::vector<std::unique_ptr<IFilterExecUI>> panels;
  std::vector<std::unique_ptr<ImageFilter>> filters;
  for (const auto& loaded : loaded_) {
    panels.push_back(loaded->filter_plugin()->create_ui());
    filters.push_back(loaded->filter_plugin()->create_filter());
  }
  int vertices_before = 0;
  for (std::size_t drawn = 0; drawn <= panels.size(); ++drawn) {
    ui_.begin();
    for (std::size_t i = 0; i < drawn; ++i) panels[i]->exec(filters[i].get());
    const int vertices = ui_.end();
    EXPECT_GT(vertices, vertices_before) << "panel " << drawn << " drew nothing";
    vertices_before = vertices;
  }
  // Panels and filters run code from the libraries, so they go before the fixture unloads them.
  filters.clear();
  panels.clear();
}

// `loaded_` follows the `libraries` order: index 0 is Trimvo, 1 is Trimvo_2, 2 is Vesko_3.
TEST_F(AllPlugins, FiltersRunOnAFrame) {
  const Frame source = test::pattern_frame(200, 120);
  // Masking crop defaults: the top-left 100 x 100 pixels stay.
  auto masking = loaded_[0]->filter_plugin()->create_filter();
  Frame masked = source;
  masking->process(masked);
  // (99, 99) is the last pixel inside the 100 x 100 default region; (100, 99) is the first column
  // outside it.
  EXPECT_EQ(test::pixel_at(masked, 99, 99), test::pattern_pixel(99, 99));
  EXPECT_EQ(test::pixel_at(masked, 100, 99), (test::Pixel{0, 0, 0, 0}));
  EXPECT_EQ(masked.meta, source.meta);
  // Cutting crop defaults: a 100 x 100 frame comes out.
  auto cutting = loaded_[1]->filter_plugin()->create_filter();
  Frame cut = source;
  cutting->process(cut);
  EXPECT_EQ(cut.meta.size, (utils::ImgSize{100, 100}));
  EXPECT_EQ(test::pixel_at(cut, 99, 99), test::pattern_pixel(99, 99));
  // Chroma key defaults: the key colour goes, everything else stays.
  auto chroma = loaded_[2]->filter_plugin()->create_filter();
  // The key colour and tolerance 20 come from the default settings. A frame of exactly the key
  // colour becomes transparent black.
  Frame keyed = test::uniform_frame(4, 4, {0, 17, 0, 255});
  chroma->process(keyed);
  EXPECT_EQ(test::pixel_at(keyed, 2, 2), (test::Pixel{0, 0, 0, 0}));
  // This pixel differs from the key colour by 63 in one channel and keeps all four bytes, alpha
  // included.
  Frame kept = test::uniform_frame(4, 4, {63, 17, 0, 9});
  chroma->process(kept);
  EXPECT_EQ(test::pixel_at(kept, 2, 2), (test::Pixel{63, 17, 0, 9}));
}

}  // namespace
}  // namespace corvan::v_filter
