// The pop-up queue: order of showing, closing and destruction in one frame,
// pop-ups added from other threads and from callbacks, failures inside
// pop-ups, result cells and text buffers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "imgui_harness.hpp"
#include "support/log_capture.hpp"
#include "ui/popups/callback_guard.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/standard_popups.hpp"
#include "ui/popups/text_buffer.hpp"
#include "ui/popups/ui_event_future.hpp"

namespace corvan::k5 {
namespace {

using test::ImGuiHarness;

// Builds a notification whose message is derived from the title, with "OK" as the confirm label
// and an optional cancel label.
ui::NotificationInfo question(const std::string& title, std::optional<std::string> cancel = std::nullopt) {
  return {title, "Message of " + title, "OK", std::move(cancel)};
}

// A pop-up that counts its frames and can be told to close or throw.
class Probe : public IPopUp {
 public:
  // destroyed is optional. When it is given, the destructor increments it, so a test can count
  // pop-ups released by the queue.
  Probe(std::string_view name, bool modal, int* destroyed = nullptr) : IPopUp(name, modal), destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_) ++*destroyed_;
  }
  // The order matters. The frame is counted first, then on_frame can set close_now for this same
  // frame, and a throwing probe never reaches close().
  void exec_code() override {
    ++frames;
    if (on_frame) on_frame(*this);
    if (throw_now) throw std::runtime_error("probe failed");
    if (close_now) close();
  }
  int frames = 0;
  bool close_now = false;
  bool throw_now = false;
  std::function<void(Probe&)> on_frame;

 private:
  int* destroyed_;
};

class PopupQueue : public testing::Test {
 protected:
  void draw() {
    ui_.frame([&] { popups_.draw_popups(); });
  }
  Probe* add_probe(std::string_view name, bool modal = true, int* destroyed = nullptr) {
    auto probe = std::make_unique<Probe>(name, modal, destroyed);
    Probe* raw = probe.get();
    popups_.add_popup(std::move(probe));
    return raw;
  }

  ImGuiHarness ui_;
  std::shared_ptr<test::CapturingSink> log_ = test::install_capturing_app_logger();
  // A pop-up context built with a null argument; the tests use only its queue.
  PopupContext popups_{nullptr};
};

TEST_F(PopupQueue, ShowsOnePopUpAtATimeAndTheNextInTheFrameTheFirstCloses) {
  int destroyed = 0;
  Probe* first = add_probe("First", true, &destroyed);
  Probe* second = add_probe("Second", true, &destroyed);
  // A pop-up asks to be opened as soon as it is queued, before any frame.
  EXPECT_TRUE(first->open_requested());

  draw();
  EXPECT_EQ(first->frames, 1);
  EXPECT_EQ(second->frames, 0) << "a second modal beside the first would close it";
  EXPECT_TRUE(ui_.shown(first->window_id()));

  first->close_now = true;
  draw();
  // The first probe is destroyed by the queue within the frame in which it called close.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(second->frames, 1) << "the next pop-up is drawn in the frame the first one closed";
  EXPECT_EQ(popups_.names(), std::vector<std::string>{"Second"});

  second->close_now = true;
  draw();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(popups_.size(), 0u);
}

TEST_F(PopupQueue, TwoPopUpsClosingInOneFrameAreBothRemovedAndTheThirdDrawn) {
  int destroyed = 0;
  Probe* a = add_probe("A", true, &destroyed);
  Probe* b = add_probe("B", true, &destroyed);
  Probe* c = add_probe("C");  // stays open past the counter's scope
  draw();
  a->close_now = true;
  b->close_now = true;
  // Both close in the same frame; both are destroyed, and the third is still drawn in that frame.
  draw();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(c->frames, 1);
}

TEST_F(PopupQueue, PopUpsOfOneNameNeverShareAWindow) {
  Probe* a = add_probe("Same");
  Probe* b = add_probe("Same");
  // Each pop-up gets its own window id, made from its name, "##popup" and a sequence number per
  // context. The first pop-up is therefore "Ask##popup0", and after two probes an error box is
  // "Error##popup2".
  EXPECT_NE(a->window_id(), b->window_id());
  const std::string window_a = a->window_id();
  draw();
  a->close_now = true;
  draw();  // a closes and b opens in the same frame
  EXPECT_EQ(b->frames, 1);
  ImGuiWindow* window_b = ImGui::FindWindowByName(b->window_id().c_str());
  ASSERT_NE(window_b, nullptr);
  EXPECT_NE(ImGui::FindWindowByName(window_a.c_str()), window_b);
  EXPECT_TRUE(window_b->Active);
  EXPECT_EQ(std::string(window_b->Name).substr(0, 6), "Same##");
}

TEST_F(PopupQueue, APlainPopUpIsDroppedWhenDearImGuiClosesIt) {
  int destroyed = 0;
  Probe* plain = add_probe("Plain", false, &destroyed);
  draw();
  EXPECT_EQ(plain->frames, 1);
  ui_.frame([&] {
    // Closes every open pop-up, as a click outside would. The queue must then notice that its
    // plain pop-up was closed, and drop and destroy it.
    ImGui::ClosePopupsOverWindow(nullptr, false);  // a click outside it
    popups_.draw_popups();
  });
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(popups_.size(), 0u);
}

TEST_F(PopupQueue, AModalClosedByAPopUpOutsideTheQueueIsOpenedAgain) {
  Probe* modal = add_probe("Question");
  draw();
  ui_.frame([&] {
    // Because the modal was closed in this frame, it was not drawn (frames stays 1). The queue
    // asks for it to be opened again, and it is drawn in the next frame.
    ImGui::OpenPopup("Somebody else");  // closes the modal at the same level
    popups_.draw_popups();
  });
  EXPECT_EQ(modal->frames, 1);
  EXPECT_TRUE(modal->open_requested());
  draw();
  EXPECT_EQ(modal->frames, 2) << "the question is asked again";
}

TEST_F(PopupQueue, PopUpsAddedFromOtherThreadsAreAllShownInOrder) {
  constexpr int count = 40;
  std::vector<std::string> shown;
  std::atomic<bool> done{false};
  // The producer only queues. Every on_frame runs on this thread inside draw, so shown is appended
  // to by one thread only.
  std::thread producer([&] {
    for (int i = 0; i < count; ++i) {
      auto probe = std::make_unique<Probe>("P" + std::to_string(i), true);
      probe->on_frame = [&shown](Probe& self) {
        shown.push_back(self.name());
        self.close_now = true;
      };
      popups_.add_popup(std::move(probe));
    }
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!done || popups_.size() > 0) && std::chrono::steady_clock::now() < deadline) draw();
  producer.join();
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(shown[i], "P" + std::to_string(i));
}

TEST_F(PopupQueue, APopUpAddedByACallbackIsDrawnInTheSameFrame) {
  Probe* follower = nullptr;
  // The answer callback queues a probe while the queue is being drawn; that probe must be drawn in
  // the same frame.
  auto box = std::make_unique<NotificationBox>(question("Ask"), [&](bool) { follower = add_probe("Follower"); });
  popups_.add_popup(std::move(box));
  draw();
  ASSERT_TRUE(ui_.press("Ask##popup0", "OK"));
  draw();
  ASSERT_NE(follower, nullptr);
  EXPECT_EQ(follower->frames, 1);
  EXPECT_EQ(popups_.names(), std::vector<std::string>{"Follower"});
}

TEST_F(PopupQueue, AFailingPopUpIsClosedLoggedAndReportedInANotification) {
  // Failing is popup0 and Next is popup1, so the error box added for the failure is popup2.
  Probe* failing = add_probe("Failing");
  Probe* next = add_probe("Next");
  failing->throw_now = true;
  draw();
  // The failing pop-up is removed and its error is appended at the end, behind Next, which is
  // still drawn in the same frame.
  EXPECT_EQ(popups_.names(), (std::vector<std::string>{"Next", "Error"}));
  EXPECT_EQ(next->frames, 1);
  EXPECT_EQ(log_->count("UI action failed in Failing: probe failed"), 1u);
  next->close_now = true;
  draw();
  EXPECT_EQ(popups_.names(), std::vector<std::string>{"Error"});
  EXPECT_TRUE(ui_.shown("Error##popup2"));
}

TEST_F(PopupQueue, AFailureInsideNestedWindowsLeavesTheStacksAsTheyWere) {
  bool survived = false;
  ui_.frame([&] {
    ImGui::Begin("Host");
    // run_guarded returns false when the action throws. The window, ID, group, style and
    // item-width stacks opened inside it are unwound, so the current window is Host again and End
    // matches the Begin above.
    const bool ok = run_guarded(&popups_, "Host action", [] {
      ImGui::PushID("scope");
      ImGui::BeginChild("Child");
      ImGui::BeginGroup();
      ImGui::PushStyleColor(ImGuiCol_Text, 0xff0000ffu);
      ImGui::PushItemWidth(50);
      ImGui::OpenPopup("Nested");
      ImGui::BeginPopup("Nested");
      throw std::logic_error("broken");
    });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "Host");
    ImGui::End();
    survived = true;
  });
  EXPECT_TRUE(survived);
  EXPECT_EQ(popups_.names(), std::vector<std::string>{"Error"});
  EXPECT_EQ(log_->count("UI action failed in Host action: broken"), 1u);
}

TEST_F(PopupQueue, ANotificationAskingTheSameAsAQueuedOneIsNotQueuedAgain) {
  // The first close question is accepted. It is drawn once, and a second box with the same
  // question is still refused, while a different title is accepted.
  EXPECT_TRUE(popups_.add_unique_notification(
      std::make_unique<NotificationBox>(question("Application Close", "Cancel"), nullptr)));
  draw();
  EXPECT_FALSE(popups_.add_unique_notification(
      std::make_unique<NotificationBox>(question("Application Close", "Cancel"), nullptr)));
  EXPECT_TRUE(popups_.add_unique_notification(std::make_unique<NotificationBox>(question("Other"), nullptr)));
  EXPECT_EQ(popups_.size(), 2u);
}

TEST_F(PopupQueue, NotificationAnswersThroughItsCallback) {
  std::vector<bool> answers;
  popups_.add_popup(
      std::make_unique<NotificationBox>(question("Q", "No"), [&](bool answer) { answers.push_back(answer); }));
  popups_.add_popup(
      std::make_unique<NotificationBox>(question("R", "No"), [&](bool answer) { answers.push_back(answer); }));
  draw();
  // No answers false and OK answers true. The second box is popup1 and is shown only after the
  // first one closes.
  ui_.press("Q##popup0", "No");
  draw();
  ui_.press("R##popup1", "OK");
  draw();
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(popups_.size(), 0u);
}

TEST_F(PopupQueue, InputBoxDeliversTheTextsInFieldOrder) {
  // Two fields, Name and Password, with their indices, then the confirm and cancel labels.
  ui::InputBoxInfo info{"Login", {{"Name", 0}, {"Password", 1}}, "Confirm", "Cancel"};
  std::vector<std::vector<std::string>> answers;
  auto box =
      std::make_unique<InputBoxPopUp>(info, [&](const std::vector<std::string>& texts) { answers.push_back(texts); });
  InputBoxPopUp* raw = box.get();
  popups_.add_popup(std::move(box));
  draw();
  // field(i) gives the text buffer of field i. The callback gets the texts in field order.
  raw->field(0).assign("anna");
  raw->field(1).assign("secret");
  ui_.press("Login##popup0", "Confirm");
  draw();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (std::vector<std::string>{"anna", "secret"}));

  // A box with no fields still confirms, and it delivers an empty vector.
  popups_.add_popup(
      std::make_unique<InputBoxPopUp>(ui::InputBoxInfo{"Empty", {}, "Go", std::nullopt},
                                      [&](const std::vector<std::string>& texts) { answers.push_back(texts); }));
  draw();
  ui_.press("Empty##popup1", "Go");
  draw();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[1].empty());
}

TEST_F(PopupQueue, SelectionAnswersItsWaiterAlsoWhenTheQueueGoesAway) {
  std::promise<std::optional<std::size_t>> chosen;
  auto chosen_future = chosen.get_future();
  // The promise is answered with the index of the chosen item.
  popups_.add_popup(std::make_unique<SelectPopUp>(std::vector<std::string>{"a", "b", "c"}, std::move(chosen)));
  draw();
  // Each item sits under an id scope of its index.
  ASSERT_TRUE(ui_.press_in_scope("Selection PopUp##popup0", 0, "a"));
  draw();
  ASSERT_EQ(chosen_future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(chosen_future.get(), std::optional<std::size_t>(0));

  std::promise<std::optional<std::size_t>> unanswered;
  auto unanswered_future = unanswered.get_future();
  {
    PopupContext short_lived(nullptr);
    // The context is destroyed before any frame. The promise of the unanswered selection is then
    // set to nullopt, so a waiter is never left blocking.
    short_lived.add_popup(std::make_unique<SelectPopUp>(std::vector<std::string>{"x"}, std::move(unanswered)));
  }
  ASSERT_EQ(unanswered_future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(unanswered_future.get(), std::nullopt);
}

TEST(UIEventFuture, TakesItsValueOnce) {
  // ready() is true before any value is set and false once the value has been taken. get() throws
  // std::invalid_argument ("Get Called Before") when there is nothing to take, including a second
  // time.
  UIEventFuture<std::string> cell;
  EXPECT_TRUE(cell.ready());
  EXPECT_FALSE(cell.has_value());
  EXPECT_THROW(
      {
        try {
          cell.get();
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "Get Called Before");
          throw;
        }
      },
      std::invalid_argument);
  cell.set("value");
  EXPECT_EQ(cell.get(), "value");
  EXPECT_FALSE(cell.ready());
  EXPECT_THROW(cell.get(), std::invalid_argument);
}

TEST(UIEventFuture, AValueSetOnAnotherThreadIsSeenWhole) {
  auto cell = std::make_shared<UIEventFuture<std::vector<int>>>();
  std::thread producer([cell] { cell->set(std::vector<int>(1000, 7)); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cell->has_value() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  producer.join();
  ASSERT_TRUE(cell->has_value());
  EXPECT_EQ(cell->get(), std::vector<int>(1000, 7));
}

TEST(TextBuffer, KeepsAZeroTerminatedTextWithinItsCapacity) {
  TextBuffer<100> empty("");
  EXPECT_TRUE(std::all_of(empty.data(), empty.data() + 100, [](char c) { return c == 0; }));
  // One byte is kept for the terminator, so 150 characters are cut to 99.
  TextBuffer<100> cut(std::string(150, 'x'));
  EXPECT_EQ(cut.view(), std::string(99, 'x'));
  TextBuffer<100> reused("abcdefgh");
  // Assigning a shorter text zeroes the rest of the buffer, so no tail of "abcdefgh" is left
  // behind.
  reused.assign("abc");
  EXPECT_EQ(reused.view(), "abc");
  EXPECT_TRUE(std::all_of(reused.data() + 3, reused.data() + 100, [](char c) { return c == 0; }));
}

}  // namespace
}  // namespace corvan::k5
