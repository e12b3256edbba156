// The sessions of new links: made by the library with the ports a test may have set, unless a test has put a
// maker of its own in the library's place.
#pragma once

#include "external/ISessionExternal.h"

namespace Mardel {

using SessionMaker = Varnix::PF::External::ISessionExternal* (*)();

// Null restores the library's factory. A made session goes back through the library's DestroySessionExternal.
void SetSessionMaker(SessionMaker maker);
// A new session for a link; null when none could be made.
Varnix::PF::External::ISessionExternal* NewLinkSession();

}  // namespace Mardel
