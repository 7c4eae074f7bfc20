// Which addresses the window may show. The page's bound functions reach the
// user's files, so the view stays on the page server's own origin: another
// web address goes to the user's browser, and anything else goes nowhere.
#pragma once

#include <string>

namespace nevo {

// "scheme://host" or "scheme://host:port" of an http or https address, the
// scheme and host lower-cased and a default port left out; "" for any other
// address and for one this reading cannot vouch for (a user name before the
// host, a control character, a port that is not a number up to 65535).
std::string originOf(const std::string& url);

enum class Navigation {
  InView,     // the window's own origin: the view may go there
  InBrowser,  // another web address: shown in the user's browser instead
  Refused,    // anything else: not shown at all
};

// Where an address the view was asked to show goes, for a window whose page
// came from ownOrigin ("" before it has loaded anything: nothing is its own).
Navigation navigationFor(const std::string& ownOrigin, const std::string& url);

}  // namespace nevo
