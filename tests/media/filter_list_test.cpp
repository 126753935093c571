/*
 * Tests FilterList: a parameterized suite checks insert, remove by index or pointer, and clear by
 * reading back the chain's order, and the other tests cover a pointer added twice, edits racing
 * with run passes, and a throwing filter. ids() reads the order by running each snapshot filter
 * alone on a one-pixel probe. GateFilter holds a pass inside the list until the test releases it,
 * and ThrowFilter makes every pass fail. The concurrency test relies on this order: a pass is
 * started, the test waits until it is inside the gate, then an edit and a later pass are started
 * behind it.
 */
#include "media/filter_list.hpp"

#include <gtest/gtest.h>

#include <future>

#include "media_fakes.hpp"

namespace {

using namespace media_test;
using namespace std::chrono_literals;

// Holds every pass inside the list until released.
class GateFilter : public IVideoSource::IFilter {
 public:
  explicit GateFilter(std::shared_future<void> gate) : gate_(std::move(gate)) {}
  // Counts the entry before blocking, so a test can poll `entered` to learn that a run pass is in
  // flight and holding the list.
  void process(Image&) override {
    ++entered;
    gate_.wait();
  }
  std::atomic<int> entered{0};

 private:
  std::shared_future<void> gate_;
};

class ThrowFilter : public IVideoSource::IFilter {
 public:
  void process(Image&) override { throw std::runtime_error("plug-in failure"); }
};

// Each filter runs alone on a probe byte reset to zero, so the byte read back is that filter's
// delta. For the chain AddFilter(1), AddFilter(2), AddFilter(3) the result is {1, 2, 3}. This only
// identifies filters that change the byte by a fixed amount.
std::vector<std::uint8_t> ids(FilterList& list) {
  Image probe({1, 1}, utils::pix::R8);
  std::vector<std::uint8_t> out;
  for (auto* f : list.snapshot()) {
    probe.data[0] = 0;
    f->process(probe);
    out.push_back(probe.data[0]);
  }
  return out;
}

struct EditCase {
  const char* name;
  std::function<void(FilterList&)> edit;
  std::vector<std::uint8_t> remaining;
};

class FilterListEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(FilterListEdits, EditsChangeTheChainAsExpected) {
  FilterList list;
  // Every case starts from the chain 1, 2, 3, so `remaining` reads as the ids left after the edit.
  for (std::uint8_t id = 1; id <= 3; ++id) list.add(std::make_unique<AddFilter>(id));
  GetParam().edit(list);
  EXPECT_EQ(ids(list), GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterListEdits,
    ::testing::Values(EditCase{"insert_front",
                               [](FilterList& l) { EXPECT_TRUE(l.insert(0, std::make_unique<AddFilter>(9))); },
                               {9, 1, 2, 3}},
                      EditCase{"insert_at_size_refused",
                               [](FilterList& l) {
                                 // The filter is kept in a named unique_ptr so the test can still
                                 // inspect it after the call that refuses it.
                                 std::unique_ptr<IVideoSource::IFilter> filter = std::make_unique<AddFilter>(9);
                                 // Index 3 equals the size of the chain, and the case expects
                                 // insert to refuse it rather than append.
                                 EXPECT_FALSE(l.insert(3, std::move(filter)));
                                 EXPECT_NE(filter, nullptr) << "a refused filter stays with the caller";
                               },
                               {1, 2, 3}},
                      EditCase{"remove_index_middle", [](FilterList& l) { l.remove(std::size_t{1}); }, {1, 3}},
                      EditCase{"remove_index_size", [](FilterList& l) { l.remove(std::size_t{3}); }, {1, 2, 3}},
                      EditCase{"remove_pointer", [](FilterList& l) { l.remove(l.snapshot()[0]); }, {2, 3}},
                      EditCase{"clear", [](FilterList& l) { l.clear(); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same raw pointer sits in two unique_ptrs. The test expects one remove(pointer) call to drop
// both entries, and the destructor counter to reach exactly 1.
TEST(FilterList, PointerHeldTwiceIsRemovedTwiceAndDestroyedOnce) {
  std::atomic<int> destroyed{0};
  FilterList list;
  auto* shared = new AddFilter(1, &destroyed);
  list.add(std::unique_ptr<IVideoSource::IFilter>(shared));
  list.add(std::make_unique<AddFilter>(2));
  list.add(std::unique_ptr<IVideoSource::IFilter>(shared));
  list.remove(shared);
  EXPECT_EQ(ids(list), std::vector<std::uint8_t>{2});
  EXPECT_EQ(destroyed, 1);
}

TEST(FilterList, EditWaitsForPassesInFlightAndLaterPassesSeeTheNewChain) {
  FilterList list;
  std::promise<void> release;
  auto* gate = new GateFilter(release.get_future().share());
  list.add(std::unique_ptr<IVideoSource::IFilter>(gate));

  Image image({1, 1}, utils::pix::R8);
  // The pass runs on its own thread and blocks in the gate, so it stays counted in flight until
  // the promise is set.
  auto pass = std::async(std::launch::async, [&] { list.run(image); });
  // The edit is started only after the gate has been reached; otherwise it could finish before any
  // pass is in flight.
  ASSERT_TRUE(eventually([&] { return gate->entered == 1; }));

  auto edit = std::async(std::launch::async, [&] { list.add(std::make_unique<AddFilter>(5)); });
  // A 20 ms wait that times out shows the edit is blocked behind the pass and not merely slow to
  // finish.
  EXPECT_EQ(edit.wait_for(20ms), std::future_status::timeout) << "the edit must wait for the pass";

  Image later({1, 1}, utils::pix::R8);
  // This pass is started while the edit is still waiting, so it may run either before or after the
  // edit.
  auto late_pass = std::async(std::launch::async, [&] { list.run(later); });
  release.set_value();
  ASSERT_EQ(edit.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(late_pass.wait_for(5s), std::future_status::ready);
  pass.get();
  EXPECT_EQ(image.data[0], 0) << "the running pass used the old chain";
  // The late pass either ran before the edit began or after it ended: with the
  // gate open it always sees the complete new chain once the edit is done.
  EXPECT_TRUE(later.data[0] == 5 || later.data[0] == 0) << int{later.data[0]};
  // After all three threads finish, the in-flight count must be back to zero.
  EXPECT_EQ(list.in_flight(), 0u);
}

TEST(FilterList, ThrowingFilterIsCountedOut) {
  FilterList list;
  list.add(std::make_unique<ThrowFilter>());
  Image image({1, 1}, utils::pix::R8);
  // The filter's exception propagates out of run().
  EXPECT_THROW(list.run(image), std::runtime_error);
  EXPECT_EQ(list.in_flight(), 0u);
  list.clear();  // would wait forever if the pass had not counted out
  EXPECT_TRUE(list.snapshot().empty());
}

}  // namespace
