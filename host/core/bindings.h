// The host functions bound into the page. Each is a global function that
// returns a promise; the host settles it on the window's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/platform.h"

namespace nevo {

// The kinds of value a bound function takes, in JSON.
enum class Arg { Integer, Text, Boolean };

// Gets the call's arguments, already counted and checked against their
// kinds; returns the result or an error whose text rejects the page's promise.
using Binding = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

class Bridge {
 public:
  explicit Bridge(Window& window) : window_(window) {}
  void bind(const std::string& name, std::vector<Arg> params, Binding fn);
  // Script that defines every bound name; run before any page script.
  std::string startScript() const;
  // One call from the page: {"id": n, "name": "...", "args": [...]}.
  void handle(const std::string& message);

 private:
  struct Entry {
    std::string name;
    std::vector<Arg> params;
    Binding fn;
  };
  void settle(long long id, bool ok, const nlohmann::json& value);
  Window& window_;
  std::vector<Entry> entries_;
};

// The eight host functions, in their fixed order, on the window of app.
void bindHostFunctions(App& app, Bridge& bridge);

}  // namespace nevo
