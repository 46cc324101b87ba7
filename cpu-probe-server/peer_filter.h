// Which peers may take tests and write results: the console sits on the
// desk's local network, so only loopback, private and link-local addresses.
#pragma once

#include "sockline/platform.h"

bool isLocalPeer(const sockline::platform::PeerAddress& peer);
