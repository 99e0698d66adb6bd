// For the window's tests: a real browser without a window, driven by the web view host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui_host.h"
#include "platform/browser.h"
#include "test_util.h"

namespace velmar::testutil {

// Each test gets a headless browser with a profile of its own; without a browser on this
// machine the test is skipped.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::FindBrowser().empty()) GTEST_SKIP() << "no Chromium-family browser is installed";
    HostSettings s;
    s.userDataDir = profile_.Full("profile");
    s.title = "test";
    s.headless = true;
    s.answerTimeout = std::chrono::seconds(60);  // the machine may be busy with other builds
    Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
    ASSERT_TRUE(created.ok()) << created.err.message();
    host_ = created.value;
  }

  void TearDown() override {
    if (host_) host_->Destroy();
  }

  // Runs the window until the page closes it; a page that never does fails the test.
  void RunUntilClosed(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    WebViewHost* host = host_.get();
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, limit, [&] { return done; })) return;
      host->Dispatch([host] {
        ADD_FAILURE() << "the page did not finish in time";
        host->Close();
      });
    });
    host_->Run();
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_all();
    watchdog.join();
  }

  // Binds "finish", which keeps its first argument and closes the window.
  void BindFinish() {
    ASSERT_FALSE(host_->Bind("finish", [this](const json::Value& args) -> Result<json::Value> {
      finished_ = args[0];
      host_->Close();
      return json::Value();
    }));
  }

  ScratchDir profile_;
  std::shared_ptr<WebViewHost> host_;
  json::Value finished_;
};

}  // namespace velmar::testutil
