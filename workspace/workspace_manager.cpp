#include "workspace/workspace_manager.hpp"

#include <malloc.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/passes/pass_resources.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "engine/actions/action_task.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/json_file.hpp"
#include "foundation/located_path.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "workspace/action_task_store.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/component_store.hpp"
#include "workspace/drawn_frames.hpp"
#include "workspace/json_values.hpp"
#include "workspace/material_store.hpp"
#include "workspace/media_link.hpp"
#include "workspace/mesh_store.hpp"
#include "workspace/sampler_store.hpp"
#include "workspace/scene_serializer.hpp"
#include "workspace/task_serializers.hpp"
#include "workspace/texture_store.hpp"
#include "workspace/video_filter_service.hpp"
#include "workspace/workspace_files.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs one step of a save or load; its error leaves with the file it
// concerns named in front. A lack of memory leaves as it is, for the
// editor to tell in its own words.
template <class Step>
auto in_file(const char* file, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string(file) + ": " + error.what());
  }
}

// A material's texture slots by the names the editor gives them; clearing
// one takes its sampler with it.
constexpr const char* kTextureSlots[] = {"Ambient", "Diffuse", "Specular"};

void clear_texture(backend::Material* material, std::string_view slot) {
  if (slot == kTextureSlots[0]) material->set_ambient_texture(nullptr);
  if (slot == kTextureSlots[1]) material->set_diffuse_texture(nullptr);
  if (slot == kTextureSlots[2]) material->set_specular_texture(nullptr);
}

bool is_empty_document(const json& document) {
  return document.is_null() || ((document.is_object() || document.is_array()) && document.empty());
}

// The workspace folder itself, made where its name leads (a link leading
// nowhere yet has it made there).
void ensure_folder(const fs::path& folder) {
  try {
    utils::make_folder_of(folder, folder);
  } catch (const std::exception&) {
    spdlog::default_logger()->warn("Unable to create directory mentioned. Not saving workspace.");
    throw;
  }
}

// The folders of a set, where a load reads and a save writes: the image
// folder first. Each is the set folder itself or lies inside it, located as
// the system finds it; a set whose folder leads elsewhere is refused, by a
// load as by a save, before anything is read, written or changed.
constexpr const char* kSetFolders[] = {"Textures", "media_assets"};

std::vector<fs::path> set_folders(const fs::path& folder) {
  std::vector<fs::path> located;
  for (const char* name : kSetFolders) located.push_back(utils::folder_of(folder, folder / name));
  return located;
}

// The editor's own objects are out of the scene while it is written; they
// come back at the end of the root list however the save ends.
class EditorObjectsOut {
 public:
  EditorObjectsOut(engine::Scene& scene, const std::vector<std::shared_ptr<engine::IGameObject>>& objects)
      : scene_(scene), objects_(objects) {
    for (const auto& object : objects_) scene_.remove_obj(object);
  }
  ~EditorObjectsOut() {
    try {
      put_back();
    } catch (...) {
      log_error("Editor objects could not be put back into the scene");
    }
  }
  EditorObjectsOut(const EditorObjectsOut&) = delete;
  EditorObjectsOut& operator=(const EditorObjectsOut&) = delete;

  void put_back() {
    if (back_) return;
    back_ = true;
    for (const auto& object : objects_) scene_.add_obj(object, nullptr);
  }

 private:
  engine::Scene& scene_;
  const std::vector<std::shared_ptr<engine::IGameObject>>& objects_;
  bool back_ = false;
};

// The documents of one workspace folder, all read before anything changes,
// in the order read_documents reads them.
constexpr const char* kDocumentsInLoadOrder[] = {"mesh_points.json", "textures.json", "materials.json",
                                                 "master.json",      "samplers.json", "components.json",
                                                 "action_tasks.json"};

struct WorkspaceDocuments {
  WorkspaceDocuments() = default;
  // Let go of without taking memory, however large they are.
  ~WorkspaceDocuments() {
    for (json* document : {&meshes, &textures, &materials, &master, &samplers, &components, &tasks}) {
      utils::dispose_json(*document);
    }
  }
  WorkspaceDocuments(const WorkspaceDocuments&) = delete;
  WorkspaceDocuments& operator=(const WorkspaceDocuments&) = delete;

  json meshes, textures, materials, master, samplers, components, tasks;
};

// What a load makes of one document besides its textures, meshes and
// animation tables (charged as they are made): the names it keeps, the
// samplers and materials, the scene's objects, their components and the
// tasks on their timelines.
std::uint64_t made_bytes(std::string_view file, const json& document) {
  if (file == "textures.json") return 0;
  const std::uint64_t names = json_values::kept_names_bytes(document);
  // The shape of the frames is read of the scene, its components and its
  // meshes at the load's end, and let go of with the documents.
  if (file == "master.json")
    return names + SceneDeserializer::made_bytes(document) + DrawnFrames::scene_bytes(document);
  if (file == "components.json")
    return names + ComponentStore::made_bytes(document) + DrawnFrames::components_bytes(document);
  if (file == "mesh_points.json") {
    const json* meshes = json_values::optional(document, "Meshes");
    return names + DrawnFrames::meshes_bytes(meshes ? json_values::element_count(*meshes) : 0);
  }
  if (file == "action_tasks.json") return names + tasks_made_bytes(document);
  if (file == "materials.json") return names + MaterialStore::made_bytes(document);
  if (file == "samplers.json") return names + SamplerStore::made_bytes(document);
  return names;
}

// Reads the documents and charges what the load makes of them; answers what
// the documents themselves hold once read, which they hold to the load's end.
std::uint64_t read_documents(const fs::path& folder, WorkspaceDocuments& documents) {
  // Nothing uses its content, so a broken one stops nothing; it is read
  // first and not kept, so it holds no memory while the others are read.
  try {
    utils::check_json_file(folder / "videos.json");
  } catch (const std::exception& error) {
    log_warn("Ignoring videos.json: {}", error.what());
  }
  json* const in_load_order[] = {&documents.meshes,   &documents.textures,   &documents.materials, &documents.master,
                                 &documents.samplers, &documents.components, &documents.tasks};
  static_assert(std::size(in_load_order) == std::size(kDocumentsInLoadOrder));
  for (std::size_t i = 0; i < std::size(in_load_order); ++i) {
    *in_load_order[i] = read_json_file(folder / kDocumentsInLoadOrder[i]);
  }
  // Charged before any of it is made.
  utils::JsonMemory& memory = *utils::JsonMemory::current();
  const std::uint64_t held = memory.held();
  for (std::size_t i = 0; i < std::size(in_load_order); ++i) {
    const std::string file = kDocumentsInLoadOrder[i];
    in_file(kDocumentsInLoadOrder[i],
            [&] { memory.charge_making(made_bytes(file, *in_load_order[i]), "the names and objects of " + file); });
  }
  return held;
}

// The documents a save writes, each made into its text as soon as its values
// are built and its values let go of, with what its reader will take: a
// document larger than its reader takes is refused at once.
class SavedDocuments {
 public:
  explicit SavedDocuments(fs::path folder) : folder_(std::move(folder)) {}

  void add(const char* name, json&& document) {
    const utils::DisposeAtExit free_document(document);
    std::string text = json_values::to_file_text(document);
    utils::check_document_size(folder_ / name, text.size());
    Saved& saved = saved_[name];
    saved.cost = utils::json_cost(document, text.size());
    saved.made = made_bytes(name, document);
    if (std::string_view(name) == "action_tasks.json") tables_ = AnimationTaskLoader::tables_bytes(document);
    if (std::string_view(name) == "master.json") {
      drawn_.read_scene(document);
      drawn_bytes_ += DrawnFrames::scene_bytes(document);
    }
    if (std::string_view(name) == "components.json") {
      drawn_.read_components(document);
      drawn_bytes_ += DrawnFrames::components_bytes(document);
    }
    saved.text = std::move(text);
  }
  // One worked out before its text is made (add_text).
  void measured(const char* name, std::uint64_t text_bytes, const utils::JsonCost& cost, std::uint64_t made) {
    utils::check_document_size(folder_ / name, text_bytes);
    saved_[name] = {{}, cost, made};
  }
  // mesh_points.json, worked out so.
  void measured_meshes(const MeshStore::Document& meshes) {
    const std::uint64_t shape = DrawnFrames::meshes_bytes(meshes.meshes.size());
    measured("mesh_points.json", meshes.text_bytes, meshes.cost, meshes.kept_names + shape);
    drawn_.set_mesh_triangles(meshes.triangles);
    drawn_bytes_ += shape;
  }
  void add_text(const char* name, std::string&& text) { saved_.at(name).text = std::move(text); }

  // What reading them back takes, in the order the load reads them, then
  // the names and objects it makes of them.
  std::vector<std::pair<fs::path, utils::JsonCost>> in_load_order() const {
    std::vector<std::pair<fs::path, utils::JsonCost>> costs;
    for (const char* name : kDocumentsInLoadOrder) costs.emplace_back(folder_ / name, saved_.at(name).cost);
    for (const char* name : kDocumentsInLoadOrder) {
      const std::uint64_t made = saved_.at(name).made;
      costs.emplace_back("the names and objects of " + (folder_ / name).string(), utils::JsonCost{made, made, 0});
    }
    return costs;
  }
  // What the load's animation tables take, which it builds last of all.
  std::uint64_t tables() const { return tables_; }
  // What the frames keep and take once the set is read back, and what its
  // documents hold, which the load lets go of before they draw it.
  DrawnFrames::Charge frames() const { return drawn_.charge(); }
  std::uint64_t documents_held() const {
    std::uint64_t held = drawn_bytes_;
    for (const char* name : kDocumentsInLoadOrder) held += saved_.at(name).cost.held;
    return held;
  }
  // The texts, in the order they are staged.
  std::vector<std::pair<std::string, const std::string*>> texts() const {
    std::vector<std::pair<std::string, const std::string*>> in_order;
    for (const char* name : {"master.json", "components.json", "mesh_points.json", "materials.json", "textures.json",
                             "samplers.json", "action_tasks.json"}) {
      in_order.emplace_back(name, &saved_.at(name).text);
    }
    return in_order;
  }

 private:
  struct Saved {
    std::string text;
    utils::JsonCost cost;
    std::uint64_t made = 0;
  };
  fs::path folder_;
  std::map<std::string, Saved> saved_;
  std::uint64_t tables_ = 0;
  DrawnFrames drawn_;
  // What the load's reading of the frames' shape takes, counted among what
  // it makes of the documents and let go of with them.
  std::uint64_t drawn_bytes_ = 0;
};

}  // namespace

// One workspace's stores, wired to one another and to the serializers.
struct WorkspaceStores {
  WorkspaceStores(backend::Device* device, backend::MaterialManager* material_manager, MediaAssets* media)
      : meshes(std::make_unique<MeshStore>(device)),
        textures(std::make_unique<TextureStore>(device)),
        samplers(std::make_unique<SamplerStore>(device)),
        materials(std::make_unique<MaterialStore>(material_manager, textures.get(), samplers.get())),
        tasks(std::make_shared<ActionTaskStore>(&components)) {
    ComponentSerializerSetup setup;
    setup.components = &components;
    setup.tasks = tasks;
    setup.meshes = meshes.get();
    setup.textures = textures.get();
    setup.materials = materials.get();
    setup.players = [media] { return media_link::players(media); };
    setup.register_all();
    std::unique_ptr<ITaskSerializer> animation = std::make_unique<AnimationTaskLoader>();
    tasks->add_serializer(typeid(engine::AnimationTask), animation);
    register_translation_task_loader(*tasks);
  }
  WorkspaceStores(const WorkspaceStores&) = delete;
  WorkspaceStores& operator=(const WorkspaceStores&) = delete;

  std::unique_ptr<MeshStore> meshes;
  std::unique_ptr<TextureStore> textures;
  std::unique_ptr<SamplerStore> samplers;
  std::unique_ptr<MaterialStore> materials;
  ComponentStore components;
  std::shared_ptr<ActionTaskStore> tasks;
};

class WorkspaceManager::Impl {
 public:
  Impl(const std::function<engine::Scene&()>& scene_getter, backend::MaterialManager* material_manager,
       backend::Device* device, MediaAssets* media)
      : scene_getter(scene_getter),
        material_manager(material_manager),
        device(device),
        media(media),
        stores(std::make_unique<WorkspaceStores>(device, material_manager, media)) {}

  void load(std::string_view text);
  void save(std::string_view text);

  std::function<engine::Scene&()> scene_getter;
  backend::MaterialManager* material_manager;
  backend::Device* device;
  MediaAssets* media;
  std::vector<std::shared_ptr<engine::IGameObject>> editor_objects;
  VideoFilterParserManager filter_parsers;
  std::unique_ptr<WorkspaceStores> stores;
  // The materials made for the open workspace, and those of workspaces a
  // load replaced since.
  std::unordered_set<backend::Material*> made_materials;
  std::unordered_set<const backend::Material*> replaced_materials;
};

void WorkspaceManager::Impl::save(std::string_view text) {
  const fs::path folder{std::string(text)};
  // A save that is refused, at any step, takes back the folders it made:
  // the set folder and its missing parents, the image and media folders.
  utils::FoldersMade folders_made;
  try {
    folders_made.note(utils::folder_of(folder, folder));
  } catch (const std::exception&) {
    // ensure_folder tells why.
  }
  struct TakeBack {
    utils::FoldersMade& made;
    bool keep = false;
    ~TakeBack() {
      if (!keep) made.take_back();
    }
  } take_back{folders_made};
  ensure_folder(folder);
  for (const fs::path& set_folder : set_folders(folder)) folders_made.note(set_folder);
  FileBatch::finish_pending(folder);
  engine::Scene& scene = scene_getter();

  WorkspaceStores& s = *stores;
  s.components.clear();
  s.tasks->clear();

  // Each document is made into its text as soon as it is built and let go
  // of, measured as its reader will take it: one its reader would refuse
  // stops the save there, before anything is staged.
  SavedDocuments documents(folder);
  {
    EditorObjectsOut out(scene, editor_objects);
    documents.add("master.json", in_file("master.json", [&] {
                    nlohmann::json master = SceneSerializer(scene, s.components).write();
                    // A shared transform is placed through the object that lists it last
                    // in the saved order, which need not be the object it was added to
                    // last here (that one may have gone): the load would refuse objects
                    // whose transforms then lead back to their own.
                    SceneDeserializer::check_placements(master, s.components);
                    return master;
                  }));
    documents.add("components.json", in_file("components.json", [&] { return s.components.write(); }));
    documents.add("action_tasks.json", in_file("action_tasks.json", [&] { return s.tasks->write(); }));
  }
  // The whole set is committed at once: the folder loads as the old or the
  // new workspace whatever stops the save.
  FileBatch batch(folder);
  // The material store adds the textures and samplers its materials use.
  documents.add("materials.json", in_file("materials.json", [&] { return s.materials->write(); }));
  // The meshes' document is worked out before its text is made.
  const MeshStore::Document meshes = in_file("mesh_points.json", [&] { return s.meshes->measure(); });
  documents.measured_meshes(meshes);
  const auto media_files = in_file("media_assets", [&] { return media_link::file_texts(media); });

  // The index the save replaces: the images it names and the new one does
  // not go with it.
  json previous_textures;
  const utils::DisposeAtExit free_previous_textures(previous_textures);
  try {
    previous_textures = read_json_file(folder / "textures.json");
  } catch (const std::exception& error) {
    log_warn("Not removing old texture images: {}", error.what());
  }

  // Every name the save writes, and the folders it writes into, are admitted
  // before the first folder is made or temporary written: one the commit
  // would refuse (in a folder linked outside, a folder where a file goes)
  // must leave nothing written and the old set whole. The images all go into
  // the image folder, and so does every file the save removes.
  for (const char* name : kDocumentsInLoadOrder) batch.admit(folder / name);
  for (const auto& [name, text] : media_files) batch.admit(folder / name);
  set_folders(folder);
  const fs::path images = utils::make_folder_of(folder, folder / kSetFolders[0]);
  if (!media_files.empty()) utils::make_folder_of(folder, folder / kSetFolders[1]);
  s.textures->folder = images;

  json textures = in_file("textures.json", [&] { return s.textures->write_index(); });
  const auto unused = TextureStore::unused_images(images, previous_textures, textures);
  documents.add("textures.json", std::move(textures));
  documents.add("samplers.json", in_file("samplers.json", [&] { return s.samplers->write(); }));
  for (const auto& [name, text] : media_files) utils::check_document_size(folder / name, text.size());

  // Nor may the set take more memory, read back, than a load gives a set:
  // the documents in the order the load reads them, the names and objects
  // and the textures and meshes it makes of them, the media assets, and the
  // animation tables, which it builds last.
  // Before the images are encoded, each texture counts the least its images
  // can take; the figures are made exact as each is encoded, so that a set
  // its load would refuse is refused before the slow work where that is
  // known, and at the texture where it becomes known otherwise.
  std::vector<std::pair<fs::path, utils::JsonCost>> in_load_order = documents.in_load_order();
  const std::size_t first_texture = in_load_order.size();
  for (const LoadCost& texture : s.textures->load_costs()) {
    in_load_order.emplace_back(texture.what + " of " + (folder / "textures.json").string(),
                               utils::JsonCost{texture.held, texture.peak, 0});
  }
  for (const LoadCost& mesh : meshes.meshes) {
    in_load_order.emplace_back(mesh.what + " of " + (folder / "mesh_points.json").string(),
                               utils::JsonCost{mesh.held, mesh.peak, 0});
  }
  for (const auto& [name, text] : media_files) {
    in_load_order.emplace_back(folder / name, utils::json_cost(text, folder / name));
  }
  in_load_order.emplace_back("the animation tables of " + (folder / "action_tasks.json").string(),
                             utils::JsonCost{documents.tables(), documents.tables(), 0});
  const DrawnFrames::Charge frames = documents.frames();
  utils::LoadMemoryCheck budget(std::move(in_load_order));
  // And what the set keeps once read back, beside what its frames keep and
  // take: the components' part is charged first, then what the scene's
  // objects add by drawing the same components again (see the load). Where
  // the set would fit without its textures, the texture that brings it over
  // is named.
  const std::uint64_t documents_held = documents.documents_held();
  const auto frames_refusal = [&]() -> std::string {
    using utils::saturated_sum;
    const std::uint64_t kept = budget.held() - std::min(budget.held(), documents_held);
    const auto refusal = [&](const std::string& what, const char* drawn) {
      return "Cannot save " + what + ": drawing " + drawn + " once read back would take " +
             std::to_string(saturated_sum(kept, frames.scene)) + " bytes of memory, more than the " +
             std::to_string(budget.limit()) + " bytes a set may take";
    };
    std::uint64_t textures = 0;
    for (const LoadCost& texture : s.textures->load_costs()) textures = saturated_sum(textures, texture.held);
    std::uint64_t drawn = kept - std::min(kept, textures);
    for (const auto& [document, bytes] :
         {std::pair<const char*, std::uint64_t>{"components.json", frames.components}, {"master.json", frames.scene}}) {
      if (saturated_sum(drawn, bytes) > budget.limit()) return refusal((folder / document).string(), "it");
    }
    drawn = saturated_sum(drawn, frames.scene);
    for (const LoadCost& texture : s.textures->load_costs()) {
      drawn = saturated_sum(drawn, texture.held);
      if (drawn > budget.limit())
        return refusal(texture.what + " of " + (folder / "textures.json").string(), "the set");
    }
    return {};
  };
  if (std::string refusal = budget.refusal(); !refusal.empty()) throw std::runtime_error(refusal);
  if (std::string refusal = frames_refusal(); !refusal.empty()) throw std::runtime_error(refusal);
  documents.add_text("mesh_points.json",
                     in_file("mesh_points.json", [&] { return s.meshes->write_text(meshes.text_bytes); }));
  std::string refusal;
  in_file("textures.json", [&] {
    s.textures->write_images(batch, [&](std::size_t i) {
      const LoadCost& texture = s.textures->load_costs()[i];
      budget.update(first_texture + i, {texture.held, texture.peak, 0});
      if ((refusal = budget.refusal()).empty()) refusal = frames_refusal();
      return refusal.empty();
    });
  });
  if (!refusal.empty()) throw std::runtime_error(refusal);

  for (const auto& [name, text] : documents.texts()) batch.stage_text(folder / name, *text);
  for (const auto& [name, text] : media_files) batch.stage_text(folder / name, text);
  // What the new set writes stays, however the old index named it.
  for (const fs::path& image : unused) {
    if (!batch.writes(image)) batch.remove_after_commit(image);
  }
  batch.commit();
  take_back.keep = true;
  spdlog::default_logger()->debug("Workpace Saved");
}

void WorkspaceManager::Impl::load(std::string_view text) {
  const fs::path folder{std::string(text)};
  if (!fs::exists(folder)) {
    log_warn("Given path \"{}\" does not exist. Not Loading Workspace", text);
    throw std::runtime_error("Workspace folder " + std::string(text) + " does not exist");
  }
  if (!fs::is_directory(folder)) {
    log_warn("Given path \"{}\" is not a directory. Not Loading Workspace", text);
    throw std::runtime_error("Workspace path " + std::string(text) + " is not a folder");
  }
  engine::Scene& scene = scene_getter();
  const std::vector<fs::path> folders = set_folders(folder);
  FileBatch::finish_pending(folder);
  // Every document of the set, the media assets' too, is held until the
  // load ends: together they may take only so much memory.
  utils::JsonMemory memory;
  WorkspaceDocuments documents;
  const std::uint64_t documents_held = read_documents(folder, documents);
  in_file("master.json", [&] { SceneDeserializer::check(documents.master); });

  // Everything is read into stores of its own; the editor's stores and scene
  // change only once all of it was read.
  auto fresh = std::make_unique<WorkspaceStores>(device, material_manager, media);
  fresh->textures->folder = folders.front();
  in_file("textures.json", [&] { fresh->textures->read(documents.textures); });
  in_file("samplers.json", [&] { fresh->samplers->read(documents.samplers); });
  in_file("mesh_points.json", [&] { fresh->meshes->read(documents.meshes); });
  DetachedMaterials materials;
  in_file("materials.json", [&] { materials.read(*fresh->materials, documents.materials); });

  media_link::Snapshot media_before(media);
  // A sky box sets the back end's environment as it is made: those are made
  // once nothing can fail any more.
  // The data stays in the documents, held to the end of the load.
  std::vector<std::pair<std::uint32_t, const json*>> sky_boxes;
  try {
    in_file("media_assets", [&] { media_link::load(media, folder); });
    in_file("components.json", [&] {
      fresh->components.read(documents.components, [&](IComponentSerializer& serializer, const json& data) {
        auto* sky_box = dynamic_cast<SkyBoxLoaderSaver*>(&serializer);
        if (!sky_box) return false;
        sky_box->texture_of(data);
        sky_boxes.emplace_back(static_cast<std::uint32_t>(fresh->components.size()), &data);
        return true;
      });
    });
    // Objects are placed by the transforms of master.json's tree, given the
    // components just made; the scene is built without looking again.
    in_file("master.json", [&] { SceneDeserializer::check_placements(documents.master, fresh->components); });
    if (!is_empty_document(documents.tasks)) in_file("action_tasks.json", [&] { fresh->tasks->read(documents.tasks); });
    // The frames draw the set once the load has let go of its documents:
    // what they keep and take comes beside all the load made and keeps. What
    // the components take drawn once each is charged first, then what the
    // scene's objects add by drawing the same ones again.
    DrawnFrames drawn;
    drawn.read_scene(documents.master);
    drawn.read_components(documents.components);
    drawn.read_meshes(documents.meshes);
    const DrawnFrames::Charge frames = drawn.charge();
    memory.release(documents_held + drawn.bytes());
    in_file("components.json",
            [&] { memory.charge_making(frames.components, "the frames that draw components.json"); });
    in_file("master.json",
            [&] { memory.charge_making(frames.scene - frames.components, "the frames that draw master.json"); });
  } catch (...) {
    media_before.restore();
    throw;
  }

  // From here on nothing is expected to fail.
  const auto replaced = materials.attach(*fresh->materials, *material_manager);
  const std::unordered_map<backend::Material*, backend::Material*> made_of(replaced.begin(), replaced.end());
  for (const CompStorePack& pack : fresh->components.elements) {
    const auto component = std::dynamic_pointer_cast<engine::MaterialComponent>(pack.component);
    if (!component) continue;
    for (backend::Material*& material : component->materials()) {
      if (const auto found = made_of.find(material); found != made_of.end()) material = found->second;
    }
  }
  IComponentSerializer& sky_box_serializer = *fresh->components.serializers.at(typeid(engine::SkyboxComponent));
  for (const auto& [index, data] : sky_boxes) {
    fresh->components.replace(
        index, {std::type_index(typeid(engine::SkyboxComponent)), sky_box_serializer.load(*data).second});
  }
  stores = std::move(fresh);
  // The manager keeps every material it made for good, and pointers to them
  // stay valid: the replaced set's materials stay in it, but let go of their
  // textures and samplers, or every load would keep the set it replaced.
  // Whatever else still uses one of those keeps it alive.
  const std::unordered_set<backend::Material*> let_go = std::exchange(made_materials, {});
  replaced_materials.insert(let_go.begin(), let_go.end());
  for (backend::Material* material : let_go) {
    for (const char* slot : kTextureSlots) clear_texture(material, slot);
  }
  for (const auto& [held, made] : replaced) made_materials.insert(made);

  // Held to the end of the load: the objects taken out are let go of once the
  // new set is read.
  const auto roots = scene.roots;
  scene.remove_roots();
  for (const auto& object : editor_objects) scene.add_obj(object, nullptr);
  SceneDeserializer(scene, stores->components).read(documents.master);
  stores->components.clear();
  stores->tasks->clear();
}

// ---------------------------------------------------------------- manager

WorkspaceManager::WorkspaceManager(const std::function<engine::Scene&()>& scene_getter,
                                   backend::MaterialManager* materials, backend::Device* device,
                                   MediaAssets* media_assets)
    : impl(std::make_unique<Impl>(scene_getter, materials, device, media_assets)) {}

WorkspaceManager::~WorkspaceManager() { spdlog::default_logger()->debug("Workspace Manager Destruct"); }

namespace {

// A save or load builds and lets go of many small blocks (a document's
// values): they go back to the system when it ends, however it ends.
struct GiveBackFreedMemory {
  GiveBackFreedMemory() = default;
  ~GiveBackFreedMemory() { malloc_trim(0); }
  GiveBackFreedMemory(const GiveBackFreedMemory&) = delete;
  GiveBackFreedMemory& operator=(const GiveBackFreedMemory&) = delete;
};

}  // namespace

void WorkspaceManager::load(std::string_view folder) {
  const GiveBackFreedMemory give_back;
  try {
    impl->load(folder);
  } catch (const std::exception& error) {
    log_error("Workspace {} not loaded: {}", folder, error.what());
    throw;
  }
}

void WorkspaceManager::save(std::string_view folder) {
  const GiveBackFreedMemory give_back;
  try {
    impl->save(folder);
  } catch (const std::exception& error) {
    log_error("Workspace {} not saved: {}", folder, error.what());
    throw;
  }
}

std::vector<fs::path> WorkspaceManager::check_folders(std::string_view folder) {
  return set_folders(fs::path(std::string(folder)));
}

void WorkspaceManager::set_editor_objects(const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
  impl->editor_objects = objects;
}

void WorkspaceManager::add_material(const std::string& name) {
  backend::Material* material = backend::create_default_material(*impl->material_manager, name);
  if (material) {
    impl->stores->materials->add(material);
    impl->made_materials.insert(material);
    log_info("{} added to Material", utils::quoted_excerpt(name));
  } else {
    log_warn("Material {} not added", utils::quoted_excerpt(name));
  }
}

std::shared_ptr<backend::Sampler> WorkspaceManager::create_material_sampler(backend::Material* material,
                                                                            std::shared_ptr<backend::Texture> texture) {
  auto& log = *spdlog::default_logger();
  // Names a set brought may be of any length: a log line quotes their start.
  const std::string texture_name = texture ? utils::quoted_excerpt(texture->name) : std::string();
  const std::string material_name = material ? utils::quoted_excerpt(material->name()) : std::string();
  std::shared_ptr<backend::Sampler> sampler;
  if (material && texture) {
    sampler = impl->device->create_immediate_context()->create_sampler(backend::passes::blank_sampler_desc());
  }
  if (!sampler) {
    log.debug("Problem creating sampler for texture {} in material {}. Not creating sampler", texture_name,
              material_name);
    return nullptr;
  }
  material->set_sampler_for(texture, sampler);
  log.debug("Sampler created for texture {} in material {}", texture_name, material_name);
  return sampler;
}

void WorkspaceManager::clear_material_texture(backend::Material* material, const std::string& slot) {
  if (!material) return;
  clear_texture(material, slot);
}

void WorkspaceManager::remove_material(backend::Material* material) {
  if (!material) return;
  MaterialStore& store = *impl->stores->materials;
  const auto found = std::find(store.elements.begin(), store.elements.end(), material);
  if (found == store.elements.end()) {
    log_warn("Material {} not present in Assets. Not deleting.", utils::quoted_excerpt(material->name()));
    return;
  }
  store.erase(static_cast<std::uint32_t>(found - store.elements.begin()));
  log_info("Material {} removed from Assets", utils::quoted_excerpt(material->name()));
}

void WorkspaceManager::update_sampler(std::shared_ptr<backend::Sampler> sampler, backend::SamplerDesc description) {
  if (!sampler) return;
  impl->device->create_immediate_context()->update_sampler(static_cast<std::int32_t>(sampler->id), description);
  spdlog::default_logger()->debug("Sampler updated");
}

bool WorkspaceManager::replaced_material(const backend::Material* material) const {
  return impl->replaced_materials.count(material) != 0;
}

MediaAssets* WorkspaceManager::media_assets() { return impl->media; }
IVideoFilterService& WorkspaceManager::filter_parsers() { return impl->filter_parsers; }
TextureStore& WorkspaceManager::texture_store() { return *impl->stores->textures; }
MeshStore& WorkspaceManager::mesh_store() { return *impl->stores->meshes; }
SamplerStore& WorkspaceManager::sampler_store() { return *impl->stores->samplers; }
MaterialStore& WorkspaceManager::material_store() { return *impl->stores->materials; }
ComponentStore& WorkspaceManager::component_store() { return impl->stores->components; }
ActionTaskStore& WorkspaceManager::action_task_store() { return *impl->stores->tasks; }

}  // namespace corvan::k5
