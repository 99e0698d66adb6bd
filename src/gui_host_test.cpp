/*
 * Checks the window host at three levels: the message splitter alone, creation with a browser that
 * is missing, silent or slow, and whole pages that talk to bound functions. The page tests follow
 * one course: bind, load an HTML text, run until the window closes, then examine `finished_`,
 * which holds what the page passed to `finish`. Binding has to come before loading, because a name
 * is defined only in pages loaded after it.
 */
#include "gui_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(BrowserTest, MessageFramer, WebViewHost);

using testutil::BrowserTest;

TEST(MessageFramer, SplitsMessagesWhereverTheReadsEnd) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> messages;
  };
  // The lengths are explicit because a string built from a plain literal would stop at its first
  // NUL. In the third case the read "e\0t" completes "one" and leaves "t", which the next read
  // turns into "two". Two bare NULs are two empty messages, and text without a NUL is held back.
  const Case cases[] = {
      {{std::string("{\"a\":1}\0", 8)}, {"{\"a\":1}"}},
      {{std::string("one\0two\0", 8)}, {"one", "two"}},
      {{"o", "n", std::string("e\0t", 3), std::string("wo\0", 3)}, {"one", "two"}},
      {{std::string("\0\0", 2)}, {"", ""}},
      {{"unfinished"}, {}},
  };
  for (const Case& c : cases) {
    MessageFramer framer;
    std::vector<std::string> got;
    for (const auto& r : c.reads) framer.Feed(r, [&](std::string_view m) { got.emplace_back(m); });
    EXPECT_EQ(got, c.messages);
  }
}

TEST(WebViewHost, CreateFailsWhenTheBrowserCannotStart) {
  testutil::ScratchDir dir;
  HostSettings s;
  // Nothing was written to this fresh directory, so the path names no program. Setting it also
  // keeps the host from choosing the platform's browser.
  s.browser = dir.Full(platform::kWindows ? "missing.exe" : "missing");
  s.userDataDir = dir.Full("profile");
  s.headless = true;
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
  EXPECT_FALSE(created.ok());
}

TEST(WebViewHost, CreateGivesUpOnABrowserThatDoesNotAnswer) {
  if (platform::kWindows) GTEST_SKIP() << "needs a shell script as the browser";
  testutil::ScratchDir dir;
  // With `exec` the sleep takes over the shell's process, so ending the started process leaves no
  // sleeping child behind.
  const std::string silent = dir.Write("silent-browser", "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
  HostSettings s;
  s.browser = silent;
  s.userDataDir = dir.Full("profile");
  // Both limits are cut to one second, so the ten-second bound below fails if a default of 90 or
  // 15 seconds is used, or if creation waits for the script's 60 seconds to pass.
  s.firstAnswerTimeout = std::chrono::seconds(1);
  s.answerTimeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.err.message().find("did not answer"), std::string::npos) << created.err.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A browser that starts slowly gets the time of a cold start for its first answer, not
// the limit of the answers after it.
TEST(WebViewHost, TheFirstAnswerMayTakeLongerThanTheOthers) {
  const std::string browser = platform::FindBrowser();
  if (platform::kWindows || browser.empty()) GTEST_SKIP() << "needs a shell script and a browser";
  testutil::ScratchDir dir;
  // The three-second delay lies between the two limits of 2 and 90 seconds, so creation succeeds
  // only if the first answer gets the longer one. `exec` and "$@" hand the process, its open pipe
  // and the switches on to the browser.
  const std::string slow = dir.Write("slow-browser", "#!/bin/sh\nsleep 3\nexec '" + browser + "' \"$@\"\n");
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  HostSettings s;
  s.browser = slow;
  s.userDataDir = dir.Full("profile");
  s.headless = true;
  s.firstAnswerTimeout = std::chrono::seconds(90);
  s.answerTimeout = std::chrono::seconds(2);
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
  ASSERT_TRUE(created.ok()) << created.err.message();
  created.value->Destroy();
}

// The promise contract: results as JSON, errors as rejections with the message, calls
// on the window thread, and every bound name defined before the page's own script.
TEST_F(BrowserTest, BoundFunctionsAnswerThroughPromises) {
  // Holds what breaks careless quoting: a closing script tag that would end the inline script
  // early, the line separators U+2028 and U+2029, and an emoji that needs a surrogate pair in
  // UTF-16.
  const std::string tricky =
      "quote\" backslash\\ \xE2\x80\xA8 \xE2\x80\xA9 </script> & <b> \xED\x95\x9C \n\t \xF0\x9F\x98\x80";
  std::vector<std::thread::id> threads;
  // Wraps each function to note the thread it runs on. `fn` is copied because the parameter ends
  // with this call, while the host calls the function later. A failed assertion leaves only this
  // lambda, not the test.
  auto bind = [&](const std::string& name, const WebViewHost::BoundFunction& fn) {
    ASSERT_FALSE(host_->Bind(name, [&threads, fn](const json::Value& args) {
      threads.push_back(std::this_thread::get_id());
      return fn(args);
    }));
  };
  bind("add", [](const json::Value& args) -> Result<json::Value> {
    return json::Value(args[0].AsNumber() + args[1].AsNumber());
  });
  bind("fail",
       [](const json::Value& args) -> Result<json::Value> { return Error::New("it broke: " + args[0].AsString()); });
  bind("echo", [](const json::Value& args) -> Result<json::Value> { return args[0]; });
  bind("nothing", [](const json::Value&) -> Result<json::Value> { return json::Value(); });
  BindFinish();
  ASSERT_FALSE(host_->LoadHTML(Sprintf(R"(<!DOCTYPE html><script>
(async () => {
  const out = { types: [typeof add, typeof fail, typeof echo, typeof nothing] };
  out.sum = await add(2, 3);
  try { await fail("x"); out.failed = "resolved"; } catch (e) { out.failed = e; }
  out.echo = await echo(%s);
  out.nothing = await nothing();
  const many = await Promise.all([1, 2, 3, 4, 5].map((n) => add(n, 10)));
  out.many = many;
  finish(out);
})();
</script>)",
                                       json::Quote(tricky))));
  RunUntilClosed();

  const json::Value& out = finished_;
  EXPECT_EQ(out["types"].Write(), R"(["function","function","function","function"])");
  EXPECT_EQ(out["sum"].AsNumber(), 5);
  ASSERT_TRUE(out["failed"].isString());
  EXPECT_EQ(out["failed"].AsString(), "it broke: x");
  EXPECT_EQ(out["echo"].AsString(), tricky);
  // An undefined result would vanish from the JSON object, so presence and null are checked
  // separately.
  EXPECT_TRUE(out.Has("nothing"));
  EXPECT_TRUE(out["nothing"].isNull());
  // Five calls are pending at once; each promise must get its own answer, so 1 to 5 become 11 to
  // 15 in order.
  EXPECT_EQ(out["many"].Write(), "[11,12,13,14,15]");
  // Without this check the loop would pass on an empty list.
  ASSERT_FALSE(threads.empty());
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Only the page's own document is answered: not a frame inside it, not another document
// that the window is sent to. That document is replaced by the page, which finds no
// history behind it.
TEST_F(BrowserTest, OnlyThePagesOwnDocumentIsAnswered) {
  std::vector<std::string> hits;
  // Counted outside the page, since a replaced document loses its variables: the first load gets
  // 1, the one after the foreign document gets 2.
  int loads = 0;
  ASSERT_FALSE(host_->Bind("hit", [&](const json::Value& args) -> Result<json::Value> {
    hits.push_back(args[0].AsString());
    return json::Value("answered");
  }));
  ASSERT_FALSE(host_->Bind("loaded", [&](const json::Value&) -> Result<json::Value> {
    return json::Value(static_cast<int64_t>(++loads));
  }));
  BindFinish();
  // The first load waits for the frame's `onload`, so the frame's script has had its chance to
  // call `hit` before the window moves on. The second polls for at most 100 times 50 ms. The inner
  // closing tags are written with a backslash so that they don't end the outer script.
  ASSERT_FALSE(host_->LoadHTML(R"(<!DOCTYPE html><body><script>
(async () => {
  const n = await loaded();
  if (n > 1) {
    // The browser tells the document of its pruned history a moment later.
    for (let i = 0; i < 100 && history.length > 1; i++) await new Promise((r) => setTimeout(r, 50));
    return finish({ n, history: history.length });
  }
  const frame = document.createElement("iframe");
  frame.srcdoc = "<script>hit('frame')<\/script>";
  await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
  const foreign = "<title>foreign</title><script>hit('foreign'); finish({ foreign: true })<\/script>";
  location.href = URL.createObjectURL(new Blob([foreign], { type: "text/html" }));
})();
</script>)"));
  RunUntilClosed();

  EXPECT_TRUE(hits.empty()) << Join(hits, ", ");
  EXPECT_EQ(finished_["n"].AsInt(), 2) << finished_.Write();
  EXPECT_EQ(finished_["history"].AsInt(), 1);
}

// Jobs handed over from another thread reach the page in the order they were handed.
TEST_F(BrowserTest, JobsFromAnotherThreadRunInOrder) {
  constexpr int kJobs = 300;
  std::thread sender;
  WebViewHost* host = host_.get();
  ASSERT_FALSE(host_->Bind("ready", [&](const json::Value&) -> Result<json::Value> {
    // The page must call `ready` just once: assigning to a thread that is still joinable ends the
    // program.
    sender = std::thread([host] {
      for (int i = 0; i < kJobs; ++i) host->Dispatch([host, i] { host->Eval(Sprintf("seen.push(%d)", i)); });
      // Handed over last, so it reports the full list only if no push was overtaken or lost.
      host->Dispatch([host] { host->Eval("finish(seen)"); });
    });
    return json::Value();
  }));
  BindFinish();
  // `seen` must exist before `ready` is called, because the sender starts pushing at once.
  ASSERT_FALSE(host_->LoadHTML("<script>window.seen = []; ready();</script>"));
  RunUntilClosed();
  // Joined before the assertions, since a failing one returns and would destroy a joinable thread.
  // It is not joinable if the page never called `ready`.
  if (sender.joinable()) sender.join();

  ASSERT_EQ(finished_.Items().size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(finished_[static_cast<size_t>(i)].AsInt(), i) << "at " << i;
}

}  // namespace
}  // namespace velmar
