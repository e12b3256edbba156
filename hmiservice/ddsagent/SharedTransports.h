// The transport registrations that the participants of one controller endpoint share: they name it alike.
#pragma once

#include <memory>
#include <string>

#include "zvdds/Transport.h"

namespace Varnix::PF::DDSAgent {

// Counts a participant among the holders of the transport named as `transport` is. The first holder registers it and
// a thread resource of its name; a name that another registered already is left to it.
void HoldTransport(const std::shared_ptr<Varnix::rtps::TCPTransportConfig>& transport);
// Counts a holder of the transport off. The last withdraws what the first registered, so that one participant that
// goes never withdraws the transport under another of the endpoint, made or being made.
void LetGoTransport(const std::string& name);

}  // namespace Varnix::PF::DDSAgent
