// Filter chains in JSON: filter-list objects, presets, export and import,
// with the real plug-ins' settings and a table of broken or hostile inputs.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>

#include "fake_video_source.hpp"
#include "support/size_limits.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "widget_test_support.hpp"
#include "widgets/camera_move/camera_positions_file.hpp"
#include "widgets/common/atomic_file.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/filters/filter_presets.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace corvan::k5::vid {
namespace {

using nlohmann::json;

// The crop values are all different, so a round trip shows each key kept in its place. The chroma
// settings nest the colour under lower_color with B, G and R keys.
const char* crop_settings = R"({"Crop_Dim_x":56,"Crop_Dim_y":78,"Top_Left_x":12,"Top_Left_y":34})";
const char* chroma_settings = R"({"lower_color":{"B":3,"G":2,"R":255},"tolerance":7})";

using test::read_text;

// The real plug-ins are loaded once for the whole suite. Each test gets a FltCreator over that
// loader, a captured app log and its own temporary folder.
class FilterFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // loader_ is a static raw pointer because it must outlive every fixture; the suite teardown
    // deletes it and resets it to null.
    loader_ = new v_filter::FltLoader(test::real_plugins_folder().string());
    loader_->load({});
  }
  static void TearDownTestSuite() {
    delete loader_;
    loader_ = nullptr;
  }

  FilterFiles() { app_log_ = test::install_capturing_app_logger(); }

  // A filter of that kind with those settings, as a filter file would give it.
  std::unique_ptr<TVideoFilter> made(const char* kind, const char* settings) {
    // This builds a one-entry filter list and reads it through read_filter_list, so the filter
    // carries the given settings just as if it came from a file. On failure the EXPECT reports the
    // error and null is returned.
    auto chain = read_filter_list(
        json{{"ID", "Video Filters"}, {"filters", {{{"flt_name", kind}, {"flt_data", json::parse(settings)}}}}},
        creator_);
    EXPECT_TRUE(chain.result) << chain.result.error;
    return chain.filters.empty() ? nullptr : std::move(chain.filters[0]);
  }

  // A source with a crop, a chroma key (disabled) and another crop.
  void fill(test::FilterOnlySource& source) {
    source.add_filter(made("Crop Filter", crop_settings));
    auto chroma = made("Green Filter RGB 2", chroma_settings);
    // The chroma key is disabled so later checks can show whether the enabled state is written and
    // read back.
    chroma->set_enabled(false);
    source.add_filter(std::move(chroma));
    // The third crop is created with default settings, which filled_list shows as 100 by 100 at
    // 0,0.
    source.add_filter(creator_.create_filter("Crop Filter"));
  }

  // The widgets' files, each with its write: camera positions, a preset of
  // `source` and a filter list.
  struct WidgetFile {
    const char* name;
    std::filesystem::path file;
    std::function<OpResult()> write;
  };
  // This fills source and creates the presets folder before returning. The preset lambda captures
  // source by reference, so source must outlive every call to these writes.
  std::vector<WidgetFile> widget_files(test::FilterOnlySource& source) {
    namespace fs = std::filesystem;
    fill(source);
    fs::create_directories(folder_ / presets_folder_name);
    const std::vector<CameraPosition> positions{{{{1, 2, 3}, {0, 0, 0}, {1, 1, 1}}, "Stage"}};
    return {
        {"camera positions", folder_ / camera_positions_file_name,
         [this, positions] { return write_camera_positions(folder_ / camera_positions_file_name, positions); }},
        {"preset", folder_ / presets_folder_name / "Talk.json",
         [this, &source] { return save_preset(folder_.path(), "Talk", {{"Screen", &source}}, creator_); }},
        {"filter list", folder_ / default_export_name,
         [this, list = write_filter_list(source, creator_)] {
           return write_filter_file(folder_.path().string(), default_export_name, list);
         }},
    };
  }

  static inline v_filter::FltLoader* loader_ = nullptr;
  FltCreator creator_{*loader_};
  std::shared_ptr<test::CapturingSink> app_log_;
  test::TempFolder folder_;
};

// This is the document fill() produces: sorted keys and three entries in chain order. It has no
// enabled flag anywhere, which is why the disabled chroma key comes back enabled.
const json filled_list = json::parse(R"({"ID":"Video Filters","filters":[
  {"flt_data":{"Crop_Dim_x":56,"Crop_Dim_y":78,"Top_Left_x":12,"Top_Left_y":34},"flt_name":"Crop Filter"},
  {"flt_data":{"lower_color":{"B":3,"G":2,"R":255},"tolerance":7},"flt_name":"Green Filter RGB 2"},
  {"flt_data":{"Crop_Dim_x":100,"Crop_Dim_y":100,"Top_Left_x":0,"Top_Left_y":0},"flt_name":"Crop Filter"}]})");

TEST_F(FilterFiles, ChainsRoundTripInOrderAndComeBackEnabled) {
  test::FilterOnlySource source;
  fill(source);
  const json written = write_filter_list(source, creator_);
  EXPECT_EQ(written, filled_list);

  test::FilterOnlySource copy;
  // The copy starts with a different filter, which applying the list replaces.
  copy.add_filter(creator_.create_filter("Crop Filter 2"));
  ASSERT_TRUE(apply_filter_list(written, copy, creator_));
  // Each successful apply logs one info line.
  EXPECT_EQ(app_log_->count("Video Filters Read", spdlog::level::info), 1u);
  const auto filters = copy.filters();
  ASSERT_EQ(filters.size(), 3u);
  // Every filter read back is enabled, including the one written from the disabled chroma key.
  for (auto* filter : filters) EXPECT_TRUE(dynamic_cast<TVideoFilter*>(filter)->is_enabled());
  // Writing the copy gives the same document again, so the chain round trips.
  EXPECT_EQ(write_filter_list(copy, creator_), filled_list);
}

TEST_F(FilterFiles, AnEmptyChainIsOnlyItsId) {
  test::FilterOnlySource source;
  const json written = write_filter_list(source, creator_);
  // An empty chain is written with no "filters" key at all, only its ID.
  EXPECT_EQ(written.dump(), R"({"ID":"Video Filters"})");
  test::FilterOnlySource target;
  fill(target);
  // Applying that empty document to a filled source removes every filter.
  ASSERT_TRUE(apply_filter_list(written, target, creator_));
  EXPECT_TRUE(target.filters().empty()) << "reading replaces the whole chain";
}

// Whatever is wrong with a value, the source keeps exactly the filters it had.
TEST_F(FilterFiles, BrokenListsLeaveTheChainAsItWas) {
  // The cases cover wrong top-level types, an ID that must equal "Video Filters" exactly, wrongly
  // shaped filters and entries, unknown kinds, and settings the plug-in refuses. The last case has
  // a bad entry after a good one, which must not leave the good one applied.
  const std::pair<const char*, const char*> cases[] = {
      {"array (a preset)", R"([{"ID":"Video Filters","Name":"Screen"}])"},
      {"text", R"("Video Filters")"},
      {"null", "null"},
      {"no ID", R"({"filters":[]})"},
      {"ID in another case", R"({"ID":"video filters"})"},
      {"ID with a blank", R"({"ID":"Video Filters "})"},
      {"ID a number", R"({"ID":7})"},
      {"filters an object", R"({"ID":"Video Filters","filters":{"flt_name":"Crop Filter"}})"},
      {"entry a number", R"({"ID":"Video Filters","filters":[1]})"},
      {"no flt_name", R"({"ID":"Video Filters","filters":[{"flt_data":{}}]})"},
      {"flt_name a number", R"({"ID":"Video Filters","filters":[{"flt_name":3,"flt_data":{}}]})"},
      {"no flt_data", R"({"ID":"Video Filters","filters":[{"flt_name":"Crop Filter"}]})"},
      {"unknown kind", R"({"ID":"Video Filters","filters":[{"flt_name":"Blur","flt_data":{}}]})"},
      {"settings refused", R"({"ID":"Video Filters","filters":[{"flt_name":"Crop Filter","flt_data":[]}]})"},
      {"wrong settings type",
       R"({"ID":"Video Filters","filters":[{"flt_name":"Crop Filter","flt_data":{"Crop_Dim_x":"1"}}]})"},
      {"last entry bad",
       R"({"ID":"Video Filters","filters":[{"flt_name":"Crop Filter 2","flt_data":
          {"Crop_Dim_x":1,"Crop_Dim_y":1,"Top_Left_x":0,"Top_Left_y":0}},{"flt_name":"Nope","flt_data":{}}]})"},
  };
  for (const auto& [what, text] : cases) {
    test::FilterOnlySource source;
    fill(source);
    // filters() returns pointers, so the comparison shows the very same filter objects remain, not
    // just equal ones.
    const auto before = source.filters();
    const OpResult result = apply_filter_list(json::parse(text), source, creator_);
    EXPECT_FALSE(result) << what;
    EXPECT_FALSE(result.error.empty()) << what;
    EXPECT_EQ(source.filters(), before) << what;
  }
  // Seven of the cases log this warning; none logs the success line.
  EXPECT_EQ(app_log_->count("Not a Valid Video Filters File", spdlog::level::warn), 7u);
  EXPECT_EQ(app_log_->count("Video Filters Read"), 0u);
}

TEST_F(FilterFiles, PresetsAreSavedListedAndApplied) {
  test::FilterOnlySource screen, desk, desk_twin, untouched;
  fill(screen);
  desk.add_filter(creator_.create_filter("Crop Filter 2"));
  // NamedSource pairs a name with a source pointer. "No Video" has no source and is skipped when
  // saving, so the preset holds two entries.
  const std::vector<NamedSource> sources = {{"Screen", &screen}, {"Desk", &desk}, {"No Video", nullptr}};
  ASSERT_TRUE(save_preset(folder_.path(), "Talk", sources, creator_));

  const auto file = folder_.path() / "filter_presets" / "Talk.json";
  const std::string text = read_text(file);
  const json preset = json::parse(text);
  // The file equals its compact dump, so presets are written without indentation, unlike exported
  // lists.
  EXPECT_EQ(text, preset.dump()) << "presets are written compactly";
  ASSERT_EQ(preset.size(), 2u);
  EXPECT_EQ(preset[0]["Name"], "Screen");
  EXPECT_EQ(preset[1]["Name"], "Desk");
  EXPECT_EQ(app_log_->count("Preset Saved in Location " + file.string(), spdlog::level::info), 1u);
  // scan_presets lists the full path of each preset file in the folder.
  EXPECT_EQ(scan_presets(folder_.path()), std::vector<std::string>{file.string()});

  // Applied to the first object of each name; the others keep their chains.
  test::FilterOnlySource target_screen, target_desk;
  target_desk.add_filter(creator_.create_filter("Crop Filter"));
  untouched.add_filter(creator_.create_filter("Green Filter RGB 2"));
  const auto untouched_before = untouched.filters();
  desk_twin.add_filter(creator_.create_filter("Crop Filter"));
  const auto twin_before = desk_twin.filters();
  // "Desk" appears twice among the targets. Only the first, target_desk, receives the Desk chain,
  // and "Other" matches no entry in the preset.
  ASSERT_TRUE(load_preset(
      file, {{"Desk", &target_desk}, {"Screen", &target_screen}, {"Desk", &desk_twin}, {"Other", &untouched}},
      creator_));
  EXPECT_EQ(write_filter_list(target_screen, creator_), filled_list);
  EXPECT_EQ(write_filter_list(target_desk, creator_), write_filter_list(desk, creator_));
  EXPECT_EQ(desk_twin.filters(), twin_before);
  EXPECT_EQ(untouched.filters(), untouched_before);

  // Saving again under the name replaces the file.
  ASSERT_TRUE(save_preset(folder_.path(), "Talk", {{"Screen", &untouched}}, creator_));
  // The file now holds one entry, so saving again replaces the preset rather than merging into it.
  EXPECT_EQ(json::parse(read_text(file)).size(), 1u);
}

TEST_F(FilterFiles, PresetNamesStayInsideTheirFolder) {
  test::FilterOnlySource source;
  fill(source);
  using namespace std::string_view_literals;
  // The refused names are empty, contain a separator, are absolute, are "." or "..", or hold a NUL
  // byte. The sv literals keep the NUL inside "a\0b" instead of ending the string there.
  for (const std::string_view name :
       {""sv, "../escape"sv, "a/b"sv, "/tmp/abs"sv, ".."sv, "."sv, "a\\b"sv, "x/.."sv, "a\0b"sv}) {
    EXPECT_FALSE(save_preset(folder_.path(), name, {{"Screen", &source}}, creator_)) << name;
  }
  // No save escaped the folder, and the presets folder is either absent or empty.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "escape.json"));
  const auto presets = folder_.path() / "filter_presets";
  EXPECT_TRUE(!std::filesystem::exists(presets) || std::filesystem::is_empty(presets));

  // Dots are refused only as the names "." and "..", not inside a name.
  for (const char* name : {"v1..2", "x..y", "..hidden", "end.."}) {
    EXPECT_TRUE(save_preset(folder_.path(), name, {{"Screen", &source}}, creator_)) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(presets / (std::string(name) + ".json"))) << name;
  }

  // A missing base folder fails with an error log naming it, and listing presets there returns
  // nothing.
  EXPECT_FALSE(save_preset(folder_ / "missing", "Talk", {{"Screen", &source}}, creator_));
  EXPECT_EQ(app_log_->count("No Directory at " + (folder_ / "missing").string(), spdlog::level::err), 1u);
  EXPECT_TRUE(scan_presets(folder_ / "missing").empty());
}

// A broken preset changes no source at all, even where its other entries are fine.
TEST_F(FilterFiles, BrokenPresetsChangeNothing) {
  // good_entry is a valid entry placed before the broken part in several cases, so a pass shows it
  // is not applied on its own.
  const std::string good_entry = R"({"ID":"Video Filters","Name":"Screen"})";
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "[{"},
      {"an object", R"({"ID":"Video Filters","Name":"Screen"})"},
      {"entry without a name", "[" + good_entry + R"(,{"ID":"Video Filters"}])"},
      {"name a number", R"([{"ID":"Video Filters","Name":1}])"},
      {"entry not an object", "[" + good_entry + ",3]"},
      {"second chain broken", "[" + good_entry + R"(,{"ID":"Video Filters","Name":"Desk","filters":[{}]}])"},
      {"unknown kind",
       "[" + good_entry + R"(,{"ID":"Video Filters","Name":"Desk","filters":[{"flt_name":"X","flt_data":{}}]}])"},
  };
  for (const auto& [what, text] : cases) {
    const auto file = folder_.write("broken.json", text);
    test::FilterOnlySource screen, desk;
    fill(screen);
    fill(desk);
    const auto screen_before = screen.filters();
    const auto desk_before = desk.filters();
    // Each source starts filled and must keep the same filter objects, even where the preset's
    // entry for it would be valid.
    EXPECT_FALSE(load_preset(file, {{"Screen", &screen}, {"Desk", &desk}}, creator_)) << what;
    EXPECT_EQ(screen.filters(), screen_before) << what;
    EXPECT_EQ(desk.filters(), desk_before) << what;
  }
  test::FilterOnlySource screen;
  // A missing preset file fails as well.
  EXPECT_FALSE(load_preset(folder_ / "absent.json", {{"Screen", &screen}}, creator_));
}

// A kind or object name from a file may be megabytes long: the errors and log
// lines quote only its first 80 characters.
TEST_F(FilterFiles, MessagesQuoteHugeNamesCut) {
  // std::size_t{4} << 20 is 4194304 characters.
  const std::string huge(std::size_t{4} << 20, 'k');
  // The expected cut form of the name: its first 80 characters followed by the marker bytes.
  const std::string cut = std::string(80, 'k') + "\xE2\x80\xA6";
  test::FilterOnlySource source;
  // list puts the huge string in the list's Name, and preset_file wraps one such list in an array,
  // making a one-entry preset.
  const auto list = [&](const json& filters) {
    return json{{"ID", "Video Filters"}, {"Name", huge}, {"filters", filters}};
  };
  const auto preset_file = [&](const json& filters) {
    return folder_.write("huge.json", json::array({list(filters)}).dump());
  };

  const OpResult unknown =
      apply_filter_list(list({{{"flt_name", huge}, {"flt_data", json::object()}}}), source, creator_);
  // Filters are numbered from 1 in errors, and the kind is quoted only in its cut form.
  EXPECT_EQ(unknown.error.substr(0, 300), "filter 1 (" + cut + ") is not available");
  EXPECT_EQ(app_log_->count("Pluing Flt not available " + cut, spdlog::level::err), 1u);
  // The warning quotes the whole error, which is already cut, so the line stays short.
  EXPECT_EQ(app_log_->count("Video Filters Not Applied: " + unknown.error, spdlog::level::warn), 1u);

  // The preset's filters array holds the number 3, and the error begins with the object's name in
  // cut form.
  const OpResult broken = load_preset(preset_file({3}), {{huge, &source}}, creator_);
  EXPECT_EQ(broken.error.substr(0, 300), cut + ": filter 1 is not an object");
  EXPECT_EQ(app_log_->count(broken.error, spdlog::level::err), 1u);

  EXPECT_TRUE(load_preset(preset_file(nullptr), {{huge, nullptr}}, creator_));
  EXPECT_TRUE(save_preset(folder_.path(), "Huge", {{huge, nullptr}}, creator_));
  // An entry with a null source is skipped with a warning both on load and on save, giving two
  // warnings in all.
  EXPECT_EQ(app_log_->count("Preset skips " + cut + ": it has no video source", spdlog::level::warn), 2u);
  // No captured line may be longer than 300 characters.
  for (const auto& line : app_log_->lines()) EXPECT_LE(line.text.size(), 300u) << line.text.substr(0, 300);
}

// Settings numbers convert as the JSON library converts them: an integer keeps
// its low bits, a boolean is 0 or 1, a fraction is cut toward zero. Only what
// would convert to an undefined value is refused, naming the key: a fraction
// that is not finite or whose whole part lies outside the setting's type.
struct SettingCase {
  // kind names the plug-in, value is placed under key, and read is what writing the filter back
  // gives for that key.
  const char* kind;
  const char* key;  // a crop key, a colour channel or "tolerance"
  json value;
  std::optional<json> read;  // as written back; empty when refused
};

// PrintTo lets gtest show a failing case as its kind, key and value.
void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.kind << " " << c.key << " " << c.value.dump(); }

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
constexpr const char* crop = "Crop Filter";
constexpr const char* cutting_crop = "Crop Filter 2";
constexpr const char* chroma = "Green Filter RGB 2";

// Integers keep their low bits: 300 in an 8-bit channel is 300 - 256 = 44, -1 is 255, 2147483648
// in a 32-bit int is -2147483648, and 4294967296 + 20 is 20. Fractions are cut toward zero, so
// 254.9 gives 254 and -0.99 gives 0. Refused values include -1.0 and 256.0 for a channel, -3e9 and
// 4294967296.0 for a 32-bit key, and NaN, infinity, null and strings anywhere.
const SettingCase setting_cases[] = {
    // 8-bit colour channels.
    {chroma, "R", 300, 44},
    {chroma, "G", 256, 0},
    {chroma, "B", 255, 255},
    {chroma, "B", -1, 255},
    {chroma, "R", -256, 0},
    {chroma, "G", 18446744073709551615ULL, 255},
    {chroma, "R", true, 1},
    {chroma, "G", false, 0},
    {chroma, "G", 0.5, 0},
    {chroma, "B", 254.9, 254},
    {chroma, "R", 255.99, 255},
    {chroma, "R", -0.99, 0},
    {chroma, "R", -1.0, std::nullopt},
    {chroma, "G", 256.0, std::nullopt},
    {chroma, "R", -1.5, std::nullopt},
    {chroma, "R", 1e300, std::nullopt},
    {chroma, "B", nan, std::nullopt},
    {chroma, "G", infinity, std::nullopt},
    {chroma, "G", nullptr, std::nullopt},
    {chroma, "B", "12", std::nullopt},
    // 32-bit integers.
    {chroma, "tolerance", -2147483648LL, -2147483648LL},
    {chroma, "tolerance", 2147483648LL, -2147483648LL},
    {chroma, "tolerance", 4294967296LL + 20, 20},
    {chroma, "tolerance", 18446744073709551615ULL, -1},
    {chroma, "tolerance", 2147483647.9, 2147483647},
    {chroma, "tolerance", true, 1},
    {chroma, "tolerance", -3e9, std::nullopt},
    {chroma, "tolerance", -infinity, std::nullopt},
    {crop, "Top_Left_x", -2147483649LL, 2147483647},
    {crop, "Top_Left_y", 2147483647, 2147483647},
    {crop, "Crop_Dim_x", 2147483648ULL, -2147483648LL},
    {crop, "Crop_Dim_y", false, 0},
    {crop, "Top_Left_x", -2147483648.9, -2147483648LL},
    {crop, "Top_Left_x", 1e10, std::nullopt},
    {crop, "Top_Left_y", -2147483649.0, std::nullopt},
    {crop, "Crop_Dim_x", 2147483648.0, std::nullopt},
    {crop, "Crop_Dim_y", nan, std::nullopt},
    {crop, "Top_Left_x", "12", std::nullopt},
    {cutting_crop, "Top_Left_x", 4294967396LL, 100},
    {cutting_crop, "Crop_Dim_y", 1080.7, 1080},
    {cutting_crop, "Crop_Dim_x", -infinity, std::nullopt},
    {cutting_crop, "Top_Left_y", 4294967296.0, std::nullopt},
};

class FilterSettingNumbers : public FilterFiles, public testing::WithParamInterface<SettingCase> {
 protected:
  // The settings of the case's kind with the case's value under its key.
  static json settings_with(const SettingCase& c) {
    // Only the chroma kind nests its channels under lower_color; tolerance and every crop key sit
    // at the top level.
    const bool colour = std::string(c.kind) == chroma;
    json settings = json::parse(colour ? chroma_settings : crop_settings);
    json& slot = colour && std::string(c.key) != "tolerance" ? settings["lower_color"][c.key] : settings[c.key];
    slot = c.value;
    return settings;
  }
  // This reads the same place back from the written settings with at, which throws if the key is
  // missing.
  static const json& value_in(const json& settings, const SettingCase& c) {
    const bool channel = std::string(c.kind) == chroma && std::string(c.key) != "tolerance";
    return channel ? settings.at("lower_color").at(c.key) : settings.at(c.key);
  }
};

TEST_P(FilterSettingNumbers, ConvertOrAreRefusedByName) {
  const SettingCase& c = GetParam();
  // The plug-ins' own log is captured, because that is where a refusal naming the key is written.
  test::PluginLogCapture plugin_log;
  const json list = {{"ID", "Video Filters"}, {"filters", {{{"flt_name", c.kind}, {"flt_data", settings_with(c)}}}}};
  test::FilterOnlySource source;
  const OpResult applied = apply_filter_list(list, source, creator_);
  if (c.read) {
    ASSERT_TRUE(applied) << applied.error;
    const json written = write_filter_list(source, creator_)["filters"][0]["flt_data"];
    EXPECT_EQ(value_in(written, c), *c.read);
    // An accepted value logs no "cannot read" line.
    EXPECT_EQ(plugin_log.sink().count_containing("cannot read"), 0u);
  } else {
    EXPECT_FALSE(applied);
    // A refused value leaves the fresh source with no filters and logs exactly one error
    // containing the key in quotes.
    EXPECT_TRUE(source.filters().empty());
    EXPECT_EQ(plugin_log.sink().count_containing(std::string("\"") + c.key + "\"", spdlog::level::err), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeValues, FilterSettingNumbers, testing::ValuesIn(setting_cases));

TEST_F(FilterFiles, ExportWritesIndentedFilesAndImportReadsThem) {
  test::FilterOnlySource source;
  fill(source);
  const json list = write_filter_list(source, creator_);
  ASSERT_TRUE(write_filter_file(folder_.path().string(), default_export_name, list));
  const auto file = folder_.path() / default_export_name;
  // An export is the document indented by four spaces with a newline at the end.
  EXPECT_EQ(read_text(file), list.dump(4) + "\n");
  EXPECT_EQ(app_log_->count("Filters saved to file " + file.string(), spdlog::level::info), 1u);
  // A folder given with a trailing slash still puts the file inside that folder.
  ASSERT_TRUE(write_filter_file(folder_.path().string() + "/", "again.json", list)) << "a trailing slash is kept";
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "again.json"));

  json read;
  ASSERT_TRUE(read_filter_file(file, read));
  EXPECT_EQ(read, list);

  // Names that are empty, contain a separator, are absolute, or are "." or ".." are refused; dots
  // inside a name such as "v1..2.json" are allowed.
  for (const char* name : {"", "../up.json", "sub/x.json", "/abs.json", ".", ".."})
    EXPECT_FALSE(write_filter_file(folder_.path().string(), name, list)) << name;
  ASSERT_TRUE(write_filter_file(folder_.path().string(), "v1..2.json", list));
  EXPECT_EQ(read_text(folder_.path() / "v1..2.json"), list.dump(4) + "\n");
  EXPECT_FALSE(write_filter_file("", "x.json", list));
  // An empty folder is refused, and "../up.json" created no file beside the temporary folder.
  EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "up.json"));

  const std::pair<const char*, std::string> bad_files[] = {
      {"not JSON", "{\"ID\":"}, {"a preset", "[]"}, {"another ID", R"({"ID":"Camera"})"}, {"empty", ""}};
  // Each bad file fails and leaves the output object as it was. "[]" is refused because a preset
  // is not a list, and "Camera" because its ID is wrong.
  for (const auto& [what, text] : bad_files) {
    json untouched = json::object();
    EXPECT_FALSE(read_filter_file(folder_.write("bad.json", text), untouched)) << what;
    EXPECT_EQ(untouched, json::object()) << what;
  }
  json untouched;
  // A path that is a folder is refused too.
  EXPECT_FALSE(read_filter_file(folder_.path(), untouched)) << "a folder is not a file";
}

// A filter list or a preset received as what is not a regular file is
// refused at once, naming it, and changes nothing.
TEST_F(FilterFiles, ListsAndPresetsThatAreNotRegularFilesAreRefusedAtOnce) {
  const auto file = folder_.path() / "received.json";
  // For each special kind, both readers must fail within a second with the same message naming the
  // path and the kind. The output object must stay untouched.
  for (const test::SpecialFile& kind : test::kSpecialFiles) {
    SCOPED_TRACE(kind.name);
    test::plant_special(file, kind.kind);
    const std::string reason = file.string() + " is not a regular file but " + kind.said;
    json untouched = json::object();
    OpResult list, preset;
    EXPECT_TRUE(test::returns_within_a_second(file, [&] { list = read_filter_file(file, untouched); }));
    EXPECT_EQ(list.error, reason);
    EXPECT_EQ(untouched, json::object());
    test::FilterOnlySource screen;
    EXPECT_TRUE(test::returns_within_a_second(file, [&] {
      preset = load_preset(file, {{"Screen", &screen}}, creator_);
    }));
    EXPECT_EQ(preset.error, reason);
  }
}

// The widgets' files go through a temporary of their own: a file or a link
// planted at "<file>.tmp" is neither written through nor destroyed.
TEST_F(FilterFiles, WidgetFilesLeaveAPlantedTemporaryAlone) {
  namespace fs = std::filesystem;
  test::FilterOnlySource source;
  for (const WidgetFile& c : widget_files(source)) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (link ? ", a link" : ", a file"));
      const fs::path victim = folder_.write("victim.txt", "precious");
      fs::path planted = c.file;
      planted += ".tmp";
      // Any plant from the previous round is removed so this round's can be made.
      fs::remove(planted);
      if (link) {
        fs::create_symlink(victim, planted);
      } else {
        folder_.write(planted.lexically_relative(folder_.path()).string(), "planted");
      }
      ASSERT_TRUE(c.write());
      EXPECT_FALSE(read_text(c.file).empty());
      EXPECT_FALSE(fs::is_symlink(c.file));
      EXPECT_EQ(read_text(victim), "precious");
      if (link) {
        ASSERT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(fs::read_symlink(planted), victim);
      } else {
        EXPECT_EQ(read_text(planted), "planted");
      }
    }
  }
}

// The widgets' documents are refused before they are written when their
// reader would refuse them: one byte over the limit the old file stays as it
// was; at the limit the file is written and reads back.
TEST_F(FilterFiles, WidgetDocumentsTheirReaderWouldRefuseAreNotWritten) {
  test::FilterOnlySource source;
  for (const WidgetFile& c : widget_files(source)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.write());
    const std::string old = read_text(c.file);
    // The file is made one byte longer than a fresh write, so a refused write can be seen to leave
    // the old content.
    folder_.write(c.file.lexically_relative(folder_.path()).string(), old + " ");  // one byte more than a write
    {
      // With the limit one byte below the document's size the write is refused with an error
      // giving both sizes, and the extra byte shows nothing was written.
      const test::DocumentLimit limit(old.size() - 1);
      const OpResult refused = c.write();
      EXPECT_FALSE(refused);
      EXPECT_EQ(refused.error, "Cannot save " + c.file.string() + ": it would be " + std::to_string(old.size()) +
                                   " bytes, more than the " + std::to_string(old.size() - 1) +
                                   " bytes a document may have");
      EXPECT_EQ(read_text(c.file), old + " ");
    }
    // At exactly the document's size the write succeeds and read_json_document accepts the file,
    // so the limit is inclusive.
    const test::DocumentLimit limit(old.size());
    ASSERT_TRUE(c.write());
    EXPECT_EQ(read_text(c.file), old);
    json read;
    EXPECT_TRUE(read_json_document(c.file, read));
  }
}

// The widgets' documents are read as every document is: nested past the
// bound, or taking more memory than a document may, a file is refused
// naming it; and a save refuses what its reader would.
TEST_F(FilterFiles, WidgetDocumentsPastTheDepthOrMemoryOfADocumentAreRefused) {
  test::FilterOnlySource source;
  // nested(n) is n opening and n closing brackets, making n levels of arrays.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  for (const WidgetFile& c : widget_files(source)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.write());
    const std::string written = read_text(c.file);
    json read;
    // kMaxJsonDepth levels are accepted; one level more is refused with an error naming the file
    // and the bound.
    folder_.write(c.file.lexically_relative(folder_.path()).string(), nested(utils::kMaxJsonDepth));
    EXPECT_TRUE(read_json_document(c.file, read));
    folder_.write(c.file.lexically_relative(folder_.path()).string(), nested(utils::kMaxJsonDepth + 1));
    const OpResult deep = read_json_document(c.file, read);
    EXPECT_EQ(deep.error,
              c.file.string() + " is nested deeper than " + std::to_string(utils::kMaxJsonDepth) + " levels");

    folder_.write(c.file.lexically_relative(folder_.path()).string(), written);
    // json_cost gives the memory that reading the written text takes, and its peak is the bound
    // tested next.
    const utils::JsonCost cost = utils::json_cost(written, c.file);
    {
      // One byte below the peak, reading is refused. Saving is refused too, because its reader
      // would refuse the result, and the file keeps its content.
      const test::LoadMemoryLimit limit(cost.peak - 1);
      const OpResult refused = read_json_document(c.file, read);
      EXPECT_NE(refused.error.find("it needs more memory than a document may take"), std::string::npos)
          << refused.error;
      const OpResult unsaved = c.write();
      EXPECT_NE(unsaved.error.find("reading it back would take"), std::string::npos) << unsaved.error;
      EXPECT_EQ(read_text(c.file), written);
    }
    const test::LoadMemoryLimit limit(cost.peak);
    EXPECT_TRUE(read_json_document(c.file, read));
    EXPECT_TRUE(c.write());
  }
}

// A write that fails reports it, logs no success and leaves nothing behind:
// here the name is taken by a folder, which a file cannot replace.
TEST_F(FilterFiles, AFailedWriteReportsItAndLeavesNothingBehind) {
  const auto taken = folder_.path() / "video_filters.json";
  // A folder holding a file takes the target name, so a file cannot be moved into place there.
  std::filesystem::create_directory(taken);
  folder_.write("video_filters.json/keep.txt", "old content");
  const OpResult result = write_filter_file(folder_.path().string(), "video_filters.json", json{{"ID", "x"}});
  EXPECT_FALSE(result);
  EXPECT_NE(result.error.find("video_filters.json"), std::string::npos) << result.error;
  EXPECT_EQ(read_text(taken / "keep.txt"), "old content");
  EXPECT_EQ(app_log_->count_containing("Filters saved to file"), 0u);
  // Afterwards the folder holds only the blocking folder, so no temporary or partial file is left.
  for (const auto& item : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_EQ(item.path().filename(), "video_filters.json") << "no partial file is left";

  test::FilterOnlySource source;
  // Saving a preset under a path that is a regular file fails and logs no success line.
  EXPECT_FALSE(save_preset(folder_.write("a_file", "x"), "Talk", {{"Screen", &source}}, creator_));
  EXPECT_EQ(app_log_->count_containing("Preset Saved in Location"), 0u);
}

}  // namespace
}  // namespace corvan::k5::vid
