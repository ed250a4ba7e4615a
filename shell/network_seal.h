// The web view has no way out to the network: everything it may show is served by the shell, so
// its network session is pointed at a proxy that refuses every connection, and the features that
// open connections ahead of any request (preconnect, DNS prefetch) are off.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "result.h"

namespace folvo::network_seal {

// The web view's features that resolve names or open connections on a page's hint alone, before
// (or without) any request that the content security policy would judge.
inline constexpr std::array<std::string_view, 4> kSpeculativeFeatures = {"LinkPreconnect", "LinkPreconnectEarlyHints",
                                                                         "LinkDNSPrefetch", "LinkPrefetch"};

// The address of a proxy that refuses every connection: a loopback TCP port that this process
// holds bound, without ever listening on it, for as long as it runs. No other program can take
// the port, and a connection to it is refused at once. Through an HTTP proxy the network session
// never resolves a host name itself, so neither DNS nor any other address is reached.
Result<std::string> dead_end_proxy();

}  // namespace folvo::network_seal
