// The recording path of the real program objects: a file sink made through a
// "File Sink" creator the test registers, the recorder it puts on a pipe, and
// starting and stopping the recorders of the editor pipe.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_service_impl.hpp"
#include "app/record_filter.hpp"
#include "engine/components/pipe_component.hpp"
#include "media/media_fakes.hpp"
#include "media_assets/media_assets.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "ui/services/stream_info.hpp"
#include "workspace/assets_manager.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

// Makes a fake sink of one video and one audio stream per id, or nothing
// when told to; remembers every id it was asked about.
class FakeFileSinkCreator final : public SinkCreator {
 public:
  std::string display_name() override { return "File Sink"; }
  source_type create_by_id(std::string_view id) override {
    made_ids.emplace_back(id);
    if (make_nothing) return {};
    auto sink = std::make_shared<media_test::FakeSink>(1, 1);
    sinks.push_back(sink);
    return {sink, "Recording " + std::to_string(sinks.size()), std::string(id)};
  }
  source_type create(const std::shared_ptr<source_creator::IQuery>&) override { return {}; }
  bool accepts(std::string_view id) override {
    asked_ids.emplace_back(id);
    return accept;
  }

  bool accept = true;
  bool make_nothing = false;
  std::vector<std::string> asked_ids;
  std::vector<std::string> made_ids;
  std::vector<std::shared_ptr<media_test::FakeSink>> sinks;
};

VideoStreamInfo video_profile() {
  VideoStreamInfo video;
  video.bit_rate = 4'000'000;
  video.gop = 12;
  video.time_base = {1, 30};
  video.dimension = {64, 32};
  return video;
}

class Recording : public testing::Test {
 protected:
  void SetUp() override {
    log = test::install_capturing_app_logger();
    app = std::make_unique<App>();
    auto creator = std::make_unique<FakeFileSinkCreator>();
    creator_ = creator.get();
    media().sink_creator_list.push_back(std::move(creator));
  }
  void TearDown() override { app.reset(); }

  AppBackend& backend() { return app->controller().backend(); }
  MediaAssets& media() { return *backend().workspace->media_assets(); }
  std::shared_ptr<engine::PipeComponent> editor_pipe() {
    return backend().default_objects().pipe->get_component<engine::PipeComponent>();
  }
  std::vector<RecordFilter*> recorders() {
    std::vector<RecordFilter*> found;
    for (backend::Filter* filter : editor_pipe()->filters()) {
      if (auto* recorder = dynamic_cast<RecordFilter*>(filter)) found.push_back(recorder);
    }
    return found;
  }

  test::WorkingFolder working_folder;
  std::shared_ptr<test::CapturingSink> log;
  std::unique_ptr<App> app;
  FakeFileSinkCreator* creator_ = nullptr;
};

AppServiceImpl service_without_ui(AppBackend& backend) {
  return AppServiceImpl(
      AppServiceImpl::ContextAccess{[&backend] { return &backend; }, [] { return false; }, [](bool) {}});
}

TEST_F(Recording, AFileSinkIsConfiguredGroupedStreamedAndRecordedTo) {
  auto service = service_without_ui(backend());
  auto& modification = service.action_tasks().modification();
  AudioStreamInfo audio;
  audio.bit_rate = 384'000;
  audio.sample_rate = 48'000;
  audio.time_base = {1, 48'000};
  audio.format = media::audio_format::S16_STEREO;  // not the default: the record is copied whole
  modification.create_file_sink(editor_pipe(), "/shows/take.mp4", video_profile(), {audio}, false);

  ASSERT_EQ(creator_->made_ids.size(), 1u);
  EXPECT_EQ(creator_->asked_ids, creator_->made_ids);
  const std::string prefix = "File Media Sink\n";
  const std::string& id = creator_->made_ids[0];
  ASSERT_EQ(id.substr(0, prefix.size()), prefix);
  const json config = json::parse(id.substr(prefix.size()));
  EXPECT_EQ(id.substr(prefix.size()), config.dump()) << "compact, keys in order";
  EXPECT_EQ(config, json::parse(R"({"url":"/shows/take.mp4","name":"/shows/take.mp4","info":{
      "v_info":{"bit_rate":4000000,"dimension":{"width":64,"height":32},"gop":12,"time_base":{"num":1,"den":30}},
      "a_infos":[{"bit_rate":384000,"sample_rate":48000}]}})"));

  // The sink joins its creator's group, a streamer is made for it under its title.
  ASSERT_EQ(media().sink_groups.size(), 1u);
  const auto& group = media().sink_groups.at("File Sink");
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].source, creator_->sinks[0]);
  EXPECT_EQ(group[0].title, "Recording 1");
  const auto streamers = backend().assets->streamer_store().list_streamers();
  ASSERT_EQ(streamers.size(), 1u);
  EXPECT_EQ(streamers[0].name, "Recording 1");

  // The recorder on the pipe writes to that streamer, which waits to be started.
  ASSERT_EQ(recorders().size(), 1u);
  RecordFilter* recorder = recorders()[0];
  EXPECT_EQ(recorder->settings().destination, "/shows/take.mp4");
  EXPECT_EQ(recorder->settings().video, video_profile());
  EXPECT_EQ(recorder->settings().video.format, utils::pix::YUV420P);
  EXPECT_EQ(recorder->settings().audios, std::vector<AudioStreamInfo>{audio});
  auto streamer = recorder->streamer().lock();
  ASSERT_NE(streamer, nullptr);
  EXPECT_EQ(streamer, streamers[0].streamer);
  EXPECT_TRUE(streamer->is_stopped());

  // Without audio the configuration has no "a_infos"; a start flag starts the new recording.
  modification.create_file_sink(editor_pipe(), "/shows/silent.mp4", video_profile(), {}, true);
  ASSERT_EQ(creator_->made_ids.size(), 2u);
  EXPECT_FALSE(json::parse(creator_->made_ids[1].substr(prefix.size()))["info"].contains("a_infos"));
  ASSERT_EQ(recorders().size(), 2u);
  auto second = recorders()[1]->streamer().lock();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->is_playing());
  EXPECT_TRUE(streamer->is_stopped());
  EXPECT_EQ(media().sink_groups.at("File Sink").size(), 2u);
}

TEST_F(Recording, StartAndStopActOnTheEditorPipesRecordersInTurn) {
  auto service = service_without_ui(backend());
  auto& modification = service.action_tasks().modification();
  auto& presentation = service.action_tasks().presentation();
  modification.create_file_sink(editor_pipe(), "/shows/a.mp4", video_profile(), {}, false);
  modification.create_file_sink(editor_pipe(), "/shows/b.mp4", video_profile(), {}, false);
  ASSERT_EQ(recorders().size(), 2u);
  auto first = recorders()[0]->streamer().lock();
  auto second = recorders()[1]->streamer().lock();
  ASSERT_TRUE(first && second);

  // Each start plays the first recorder that is not playing yet.
  presentation.start_recording();
  EXPECT_TRUE(first->is_playing());
  EXPECT_TRUE(second->is_stopped());
  EXPECT_FALSE(presentation.is_output_running()) << "a found recorder needs no pop-up";
  presentation.start_recording();
  EXPECT_TRUE(second->is_playing());

  // Each stop stops the first recorder that is not stopped yet.
  presentation.stop_recording();
  EXPECT_TRUE(first->is_stopped());
  EXPECT_TRUE(second->is_playing());
  presentation.stop_recording();
  EXPECT_TRUE(second->is_stopped());
  EXPECT_EQ(log->count("Start Recording"), 2u);
  EXPECT_EQ(log->count("Stop Recording"), 2u);

  // With every recorder playing, a start finds none to start: it asks for a new one.
  presentation.start_recording();
  presentation.start_recording();
  presentation.start_recording();
  EXPECT_TRUE(presentation.is_output_running());
}

// A sink the creator does not make, or a configuration it refuses, leaves the
// groups, the streamers and the pipe as they were.
TEST_F(Recording, NoSinkNoEntry) {
  auto service = service_without_ui(backend());
  auto& modification = service.action_tasks().modification();
  const std::size_t filters_before = editor_pipe()->filters().size();

  creator_->make_nothing = true;
  modification.create_file_sink(editor_pipe(), "/shows/none.mp4", video_profile(), {}, true);
  EXPECT_EQ(creator_->made_ids.size(), 1u);
  EXPECT_EQ(log->count("File Sink not made for /shows/none.mp4", spdlog::level::warn), 1u);

  creator_->make_nothing = false;
  creator_->accept = false;
  modification.create_file_sink(editor_pipe(), "/shows/refused.mp4", video_profile(), {}, true);
  EXPECT_EQ(creator_->made_ids.size(), 1u);
  EXPECT_EQ(log->count("File Sink Config Not Valid in Create PopUp", spdlog::level::warn), 1u);

  EXPECT_TRUE(media().sink_groups.empty() || media().sink_groups.at("File Sink").empty());
  EXPECT_TRUE(backend().assets->streamer_store().list_streamers().empty());
  EXPECT_EQ(editor_pipe()->filters().size(), filters_before);
}

}  // namespace
}  // namespace corvan::k5
