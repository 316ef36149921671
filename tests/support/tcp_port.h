// Test support: a loopback TCP port for a line or a door to listen on.
#pragma once

namespace support {

// A loopback port nobody listens on now, below the host's range of ephemeral
// ports: so no other test's free-port pick or outgoing connection takes it
// meanwhile, and a peer that connects before the listener is up can never
// meet itself (a connection from an ephemeral port to the same port). -1
// when none is found.
int freeTcpPort();

}  // namespace support
