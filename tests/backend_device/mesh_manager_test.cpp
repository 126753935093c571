/*
 * Tests MeshManager's id and lifetime bookkeeping, and BufferStager's transfers into and out of
 * vertex and index buffers through staging buffers, on the shared test device. Each sequence that
 * uses the immediate context holds the device group's mutex throughout. Injected Map and
 * CreateBuffer failures check three things: a failed write keeps the old contents, a failed read
 * leaves the destination untouched, and a missing slot throws before any stage is made.
 */
#include "backend/device/mesh_manager.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <vector>

#include "backend/device/buffer_stager.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/pipeline_states.hpp"
#include "device_fixture.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;

namespace {

class MeshManagerTest : public ::testing::Test {
 protected:
  // Clears any failure a test queued but did not consume.
  void TearDown() override { platform::testing::clear_failures(); }

  DevGroup& group = test_device::device().dev_group();
  // Built fresh for each test after group is initialised (declaration order), so ids start again
  // at 1 in every test.
  MeshManager meshes{group.device.get()};

  // Writes `bytes` into the mesh's buffer at `slot`, making it first, as the immediate context does.
  void write_vertices(MeshData& mesh, std::uint32_t slot, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(group.mutex);
    // Stride 12 and 3 components are stored as given; the byte width is the input size, for
    // example 36 bytes for three 12-byte vertices.
    dx11::add_vertex_buffer(group.device.get(), mesh, slot, static_cast<std::uint32_t>(bytes.size()), 12, 3);
    BufferStager(group.device.get(), group.context.get()).update_vertex_buffer(mesh, slot, bytes);
  }
  std::vector<std::uint8_t> read_vertices(MeshData& mesh, std::uint32_t slot, std::size_t length) {
    std::lock_guard lock(group.mutex);
    BufferStager stager(group.device.get(), group.context.get());
    // map_at looks up the slot and fails for a slot that was never written.
    ID3D11Buffer* buffer = map_at(mesh.vertex_buffers, slot).buffer.get();
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    // The stage is sized from the buffer's real ByteWidth rather than `length`, so reads shorter
    // or longer than the buffer can be tested.
    const auto stage = stager.create_read_stage(desc.ByteWidth);
    group.context->CopyResource(stage.get(), buffer);
    // Prefilled with 0xEE so bytes past the buffer's end show up as untouched.
    std::vector<std::uint8_t> out(length, 0xEE);
    EXPECT_TRUE(stager.read_buffer(stage.get(), out));
    return out;
  }
};

TEST_F(MeshManagerTest, IdsCountFromOneAndAreNeverReused) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  auto first = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  auto second = meshes.create_mesh(Mesh::Patch{3});
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(std::get<Mesh::draw_mode_std>(first->mode), Mesh::draw_mode_std::triangles);
  EXPECT_EQ(std::get<Mesh::Patch>(second->mode).value, 3u);
  EXPECT_TRUE(first->name.empty());
  const MeshData& entry = meshes.at(1);
  EXPECT_TRUE(entry.vertex_buffers.empty());
  EXPECT_FALSE(entry.index_buffer.buffer);
  EXPECT_EQ(entry.index_buffer.stride, 0u);
  EXPECT_EQ(entry.index_buffer.components, 0u);
  EXPECT_EQ(device_log.count("Create Mesh", spdlog::level::debug), 2u);

  // Dropping the handle removes the mesh: id 1 then throws from at, and the next mesh gets id 3,
  // so ids are not reused.
  first.reset();
  EXPECT_EQ(device_log.count("Remove Mesh", spdlog::level::debug), 1u);
  try {
    meshes.at(1);
    FAIL() << "the removed mesh is still listed";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  EXPECT_EQ(meshes.create_mesh(Mesh::draw_mode_std::triangles)->id, 3u);
}

TEST_F(MeshManagerTest, VertexBufferRoundTripAndPartialReads) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  MeshData& entry = meshes.at(mesh->id);
  std::vector<std::uint8_t> bytes(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  // Slot 2 is written with slots 0 and 1 empty, so vertex slots need not be contiguous.
  write_vertices(entry, 2, bytes);
  EXPECT_EQ(entry.vertex_buffers.at(2).stride, 12u);
  EXPECT_EQ(entry.vertex_buffers.at(2).components, 3u);

  EXPECT_EQ(read_vertices(entry, 2, 36), bytes);
  // Reading 10 of the 36 bytes gives the first 10; reading 40 gives all 36 followed by 4 untouched
  // 0xEE bytes.
  const auto shorter = read_vertices(entry, 2, 10);
  EXPECT_EQ(shorter, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
  const auto longer = read_vertices(entry, 2, 40);
  EXPECT_EQ(std::vector<std::uint8_t>(longer.begin(), longer.begin() + 36), bytes);
  EXPECT_EQ(std::vector<std::uint8_t>(longer.begin() + 36, longer.end()), std::vector<std::uint8_t>(4, 0xEE));
}

TEST_F(MeshManagerTest, ReplacingASlotLeavesTheOthers) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  MeshData& entry = meshes.at(mesh->id);
  const std::vector<std::uint8_t> a(24, 1), b(48, 2);
  write_vertices(entry, 0, a);
  write_vertices(entry, 1, a);
  // Keeping a com_ptr to slot 1's buffer lets the test check that rewriting slot 0 with a larger
  // 48-byte buffer leaves slot 1's buffer object in place.
  const winrt::com_ptr<ID3D11Buffer> old_slot_one = entry.vertex_buffers.at(1).buffer;
  write_vertices(entry, 0, b);
  EXPECT_EQ(read_vertices(entry, 0, 48), b);
  EXPECT_EQ(entry.vertex_buffers.at(1).buffer, old_slot_one);
  EXPECT_EQ(read_vertices(entry, 1, 24), a);
}

TEST_F(MeshManagerTest, IndexBufferWrite) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  MeshData& entry = meshes.at(mesh->id);
  const std::array<std::uint32_t, 6> indices{0, 1, 2, 2, 1, 3};
  const auto* raw = reinterpret_cast<const std::uint8_t*>(indices.data());
  std::lock_guard lock(group.mutex);
  // sizeof indices is 24 bytes (six uint32 values); stride 12 and components 3 are stored as
  // passed.
  dx11::set_index_buffer(group.device.get(), entry, sizeof indices, 12, 3);
  BufferStager stager(group.device.get(), group.context.get());
  stager.update_index_buffer(entry, std::span(raw, sizeof indices));
  const auto stage = stager.create_read_stage(sizeof indices);
  group.context->CopyResource(stage.get(), entry.index_buffer.buffer.get());
  std::array<std::uint32_t, 6> back{};
  ASSERT_TRUE(stager.read_buffer(stage.get(), std::span(reinterpret_cast<std::uint8_t*>(back.data()), sizeof back)));
  EXPECT_EQ(back, indices);
  EXPECT_EQ(entry.index_buffer.stride, 12u);
  EXPECT_EQ(entry.index_buffer.components, 3u);
}

TEST_F(MeshManagerTest, MissingSlotFailsBeforeAnyStageIsMade) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  // A stage made for this call would fail with ResourceAllocationError instead.
  platform::testing::fail_next(platform::testing::D3dCall::CreateBuffer, E_FAIL);
  std::lock_guard lock(group.mutex);
  const std::vector<std::uint8_t> bytes(12, 0);
  try {
    BufferStager(group.device.get(), group.context.get()).update_vertex_buffer(meshes.at(mesh->id), 5, bytes);
    FAIL() << "a missing slot was written";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

TEST_F(MeshManagerTest, UnmappableStageKeepsTheOldContents) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  MeshData& entry = meshes.at(mesh->id);
  const std::vector<std::uint8_t> old_bytes(24, 7), new_bytes(24, 9);
  write_vertices(entry, 0, old_bytes);
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  // The Map on the write stage fails: the call throws MemoryAccessError, one backend error line is
  // logged, and slot 0 still reads back all 7s.
  platform::testing::fail_next(platform::testing::D3dCall::Map, E_FAIL);
  {
    std::lock_guard lock(group.mutex);
    try {
      BufferStager(group.device.get(), group.context.get()).update_vertex_buffer(entry, 0, new_bytes);
      FAIL() << "the write succeeded";
    } catch (const excpt::MemoryAccessError& e) {
      EXPECT_STREQ(e.what(), "Cannot Map Stage Buffer Write");
    }
  }
  EXPECT_EQ(backend_log.count("Cannot Map Stage Buffer Write", spdlog::level::err), 1u);
  EXPECT_EQ(read_vertices(entry, 0, 24), old_bytes);
}

TEST_F(MeshManagerTest, FailedReadMapLeavesTheDestination) {
  auto mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  std::lock_guard lock(group.mutex);
  BufferStager stager(group.device.get(), group.context.get());
  const auto stage = stager.create_read_stage(16);
  // Map fails on the read stage; read_buffer reports this by returning false rather than throwing,
  // and out keeps its 0x55 bytes.
  platform::testing::fail_next(platform::testing::D3dCall::Map, E_FAIL);
  std::vector<std::uint8_t> out(16, 0x55);
  EXPECT_FALSE(stager.read_buffer(stage.get(), out));
  EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0x55));
}

}  // namespace
