// Test support: a loopback TCP port for a line or a door to listen on.
#pragma once

namespace support {

// A loopback port nobody listens on now, below the host's range of ephemeral
// ports: so no other test's free-port pick or outgoing connection takes it
// meanwhile, and a peer that connects before the listener is up can never
// meet itself (a connection from an ephemeral port to the same port). -1
// when none is found.
int freeTcpPort();

// Connects to the loopback port, trying again until something listens
// there (within the patience); -1 when nothing did. Each write goes out at
// once in its own packet, as a telnet client sends the keys it is given.
int connectToLoopback(int port);

}  // namespace support
