// The application record shared by start-up, the page server, the window and
// the dialogs, and the page token.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/paths.h"
#include "platform/platform.h"

namespace nevo {

// The window that a later start may ask to be raised; shared with the
// platform's listener, which may outlive the record.
struct PresentTarget {
  std::mutex mu;
  Window* w = nullptr;  // set while the message loop runs
  void present() {
    std::lock_guard<std::mutex> guard(mu);
    if (w) w->dispatch([target = w] { target->present(); });
  }
  void set(Window* window) {
    std::lock_guard<std::mutex> guard(mu);
    w = window;
  }
};

struct App {
  Platform* platform = nullptr;
  Paths paths;
  Window* w = nullptr;  // the one window, once it exists
  std::string token;    // the page token
  std::mutex mu;        // guards writable
  std::set<std::string> writable;
  std::string startup;  // project named on the command line, handed to the page once
  std::shared_ptr<PresentTarget> presentTarget = std::make_shared<PresentTarget>();

  // Adds the cleaned path to the writable set.
  void approve(const std::string& path);
  // Exact, case-sensitive membership of an already cleaned path.
  bool isWritable(const std::string& cleaned);
};

// 24 bytes of the system's random source as 48 lower-case hex digits.
Result<std::string> makeToken(Platform& platform);

}  // namespace nevo
