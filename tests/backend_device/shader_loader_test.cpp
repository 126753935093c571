/*
 * Drives create_file_shader_loader with description files the fixture writes into a temporary
 * folder, next to copies of the compiled test shaders in its bytes subfolder. The json helpers
 * build a document with a root_location and a list of shader entries, and each test breaks one key
 * or value at a time. expect_failure checks the exception type and text, a single matching error
 * line on the backend logger, and that the shared device's shader manager holds no more shaders
 * than before. Because that device is shared across tests, shader counts are compared before and
 * after rather than against fixed numbers.
 */
#include "backend/graph/shader_loader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "device_fixture.hpp"
#include "shader_files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

using namespace corvan::shader_loader;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class ShaderLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.path().empty()) << "no temporary folder";
    fs::create_directories(temp / "bytes");
    write("bytes/vs.spv", basic_vertex_code());
    write("bytes/ps.spv", basic_pixel_code());
    // Checked after writing because an empty read means the build did not place the shaders, and
    // tests would then fail for an unrelated reason.
    ASSERT_FALSE(basic_vertex_code().empty()) << "compiled test shaders missing beside the test program";
  }

  void write(const std::string& name, const std::string& text) { temp.write(name, text); }
  // Every call overwrites the same materials.json, so a test has one description at a time;
  // returns that file's full path.
  std::string description(const json& document) {
    write("materials.json", document.dump());
    return (folder / "materials.json").string();
  }

  // Values are raw json so tests can pass wrong types, such as a string or bool location, as well
  // as unknown names.
  static json attribute(json format, json semantic, json location) {
    return {{"format_type", format}, {"semantic_type", semantic}, {"resource_loc", location}};
  }
  // Byte code names are relative to root_location; the default attributes are POSITION at location
  // 0 and TEXCOORD at location 3.
  static json shader(const std::string& name, const std::string& vs = "vs.spv", const std::string& ps = "ps.spv",
                     json attributes = json::array({attribute("vec3", "POSITION", 0),
                                                    attribute("vec2", "TEXCOORD", 3)})) {
    return {{"name", name},
            {"VS_Data", {{"Entry_Point", "main"}, {"Profile", "vs_5_0"}, {"Byte_Code", vs}}},
            {"PS_Data", {{"Entry_Point", "main"}, {"Profile", "ps_5_0"}, {"Byte_Code", ps}}},
            {"Attributes", attributes}};
  }
  // root_location is resolved against the description file's folder, as the missing-root message
  // in EmptyListStillNeedsItsRoot shows.
  static json document(json shaders) { return {{"root_location", "bytes"}, {"shaders", shaders}}; }

  std::unique_ptr<IShaderLoader> load(const std::string& path) {
    return create_file_shader_loader(path, test_device::device());
  }
  std::size_t shader_count() { return test_device::device().shader_manager().size(); }

  // Expects loading to fail with `Error` carrying `message`, logged on "backend", creating no shader.
  template <class Error>
  void expect_failure(const std::string& path, const std::string& message) {
    // Counted before the capture and the load, so any shader that a failing load creates and keeps
    // shows up as a difference.
    const std::size_t before = shader_count();
    corvan::test::LogCapture backend_log(corvan::backend::logger());
    try {
      load(path);
      ADD_FAILURE() << "loaded; expected " << message;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    // Exactly one line, at error level, on the backend logger, with the same text as the
    // exception.
    EXPECT_EQ(backend_log.lines(), (std::vector<corvan::test::LogLine>{{spdlog::level::err, "backend", message}}));
    EXPECT_EQ(shader_count(), before) << "a shader was created";
  }

  corvan::test::TempFolder temp;
  // A reference into temp; it is declared after temp so it binds to a folder that is already
  // initialised.
  const fs::path& folder = temp.path();
};

// Duplicate names are kept as separate entries in file order, lookup returns the first match, and
// keys the loader does not read are ignored. Lookup needs the exact name, so the prefix Firs finds
// nothing.
TEST_F(ShaderLoaderTest, LoadsShadersInFileOrder) {
  json extra = document(json::array({shader("First"), shader("Second"), shader("First")}));
  extra["comment"] = "keys not listed are ignored";
  extra["shaders"][1]["unused"] = 5;
  const auto loader = load(description(extra));
  const std::vector<ShaderEntry> entries = loader->list_shaders();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "First");
  EXPECT_EQ(entries[1].name, "Second");
  ASSERT_TRUE(entries[0].shader);
  EXPECT_EQ(entries[0].attributes, (std::vector<VertexAttribute>{{FormatType::vec3, SemanticType::POSITION, 0},
                                                                 {FormatType::vec2, SemanticType::TEXCOORD, 3}}));
  const auto found = loader->find_shader("First");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->shader, entries[0].shader) << "the first of two alike named shaders is found";
  EXPECT_FALSE(loader->find_shader("Firs"));
  EXPECT_FALSE(loader->find_shader("Third"));
}

// An empty shader list loads, but the root folder is still checked, so a missing root fails even
// with nothing to read from it.
TEST_F(ShaderLoaderTest, EmptyListStillNeedsItsRoot) {
  EXPECT_TRUE(load(description(document(json::array())))->list_shaders().empty());
  json no_root = document(json::array());
  no_root["root_location"] = "missing";
  expect_failure<std::invalid_argument>(description(no_root),
                                        "Root Location " + (folder / "missing").string() + " Doesn't Exists");
}

// A missing description file is a runtime_error, unlike the invalid_argument used for a missing
// root or missing byte code.
TEST_F(ShaderLoaderTest, MissingDescriptionFile) {
  const std::string path = (folder / "nothing.json").string();
  expect_failure<std::runtime_error>(path, "No Shader Loader Path " + path);
}

// A and B come first and would load on their own. The unchanged shader count shows that a failure
// at C leaves none of their shaders in the manager.
TEST_F(ShaderLoaderTest, MissingByteCodeOfTheThirdShaderCreatesNoShaderAtAll) {
  const std::string path =
      description(document(json::array({shader("A"), shader("B"), shader("C", "vs.spv", "gone.spv")})));
  expect_failure<std::invalid_argument>(path, "Error in Reading File " + (folder / "bytes" / "gone.spv").string());
}

// Each case breaks one attribute of a single shader. The third case has both strings wrong and
// reports the format, so format is checked first; names are case sensitive.
TEST_F(ShaderLoaderTest, AttributeValuesOutsideTheirTables) {
  struct Case {
    json attribute;
    const char* message;
  };
  for (const Case& c : {Case{attribute("vec5", "POSITION", 0), "Format Type not specified"},
                        Case{attribute("vec3", "position", 0), "Semantic Type not specified"},
                        Case{attribute("VEC3", "position", 0), "Format Type not specified"}}) {
    expect_failure<std::invalid_argument>(
        description(document(json::array({shader("A", "vs.spv", "ps.spv", json::array({c.attribute}))}))), c.message);
  }
}

// Parse, missing-key and wrong-type errors reach the caller as the JSON library's own exceptions,
// untranslated. A comment in the file is not accepted.
TEST_F(ShaderLoaderTest, JsonLibraryErrorsPassThrough) {
  write("broken.json", "{ \"root_location\": ");
  EXPECT_THROW(load((folder / "broken.json").string()), json::parse_error);
  write("commented.json", "// no comments\n" + document(json::array()).dump());
  EXPECT_THROW(load((folder / "commented.json").string()), json::parse_error);

  json no_semantic = json::array({{{"format_type", "vec9"}, {"resource_loc", 0}}});
  EXPECT_THROW(load(description(document(json::array({shader("A", "vs.spv", "ps.spv", no_semantic)})))),
               json::out_of_range)
      << "both strings are read before either is mapped";
  // A string location is a type error even when it holds a number.
  EXPECT_THROW(load(description(document(
                   json::array({shader("A", "vs.spv", "ps.spv", json::array({attribute("vec2", "COLOR", "3")}))})))),
               json::type_error);
  json no_name = shader("A");
  no_name.erase("name");
  EXPECT_THROW(load(description(document(json::array({no_name})))), json::out_of_range);
  // A shader entry that is not an object is a type error.
  EXPECT_THROW(load(description(document(json::array({5})))), json::type_error);
}

// Numbers and booleans convert to the integer location as the library does: 2.9 truncates to 2,
// -1.5 to -1, and true gives 1.
TEST_F(ShaderLoaderTest, ResourceLocationsConvertAsTheJsonLibraryDoes) {
  const auto loader = load(description(
      document(json::array({shader("A", "vs.spv", "ps.spv",
                                   json::array({attribute("vec1", "COLOR", 2.9), attribute("vec4", "NORMAL", -1.5),
                                                attribute("vec2", "TANGENT", true)}))}))));
  const std::vector<VertexAttribute> attributes = loader->list_shaders().at(0).attributes;
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].resource_loc, 2);
  EXPECT_EQ(attributes[1].resource_loc, -1);
  EXPECT_EQ(attributes[2].resource_loc, 1);
  EXPECT_EQ(attributes[2].semantic_type, SemanticType::TANGENT);
  EXPECT_EQ(attributes[0].format_type, FormatType::vec1);
}

// Byte code the device refuses does not stop the load: the entry stays with a null shader and one
// vertex compile error is logged. Empty byte code for both stages still yields a shader.
TEST_F(ShaderLoaderTest, RejectedAndEmptyByteCodeStillLoad) {
  write("bytes/garbage.spv", "not byte code");
  write("bytes/empty.spv", "");
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const auto loader = load(description(
      document(json::array({shader("Rejected", "garbage.spv", "ps.spv"), shader("Empty", "empty.spv", "empty.spv")}))));
  const auto entries = loader->list_shaders();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].shader);
  EXPECT_EQ(device_log.count("Vertex Shader Compilation Failed", spdlog::level::err), 1u);
  EXPECT_TRUE(entries[1].shader) << "empty byte code makes a shader without stages";
}

// The interface itself is constructible and answers as an empty loader.
TEST(ShaderLoaderInterface, DefaultsAreEmpty) {
  IShaderLoader plain;
  EXPECT_TRUE(plain.list_shaders().empty());
  EXPECT_FALSE(plain.find_shader("Basic"));
}

// Depends on the test's working folder holding resources/materials.json with a loadable shader
// named Basic that has two attributes.
TEST(ShippedShaderDescription, LoadsFromTheWorkingFolder) {
  const auto loader = create_file_shader_loader("resources/materials.json", test_device::device());
  const auto basic = loader->find_shader("Basic");
  ASSERT_TRUE(basic);
  EXPECT_TRUE(basic->shader);
  EXPECT_EQ(basic->attributes.size(), 2u);
}

}  // namespace
