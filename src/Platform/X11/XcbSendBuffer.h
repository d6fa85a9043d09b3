#pragma once
// The send buffer of Qt's connection to the X server.
//
// The brell's frames reach the server as image requests written to the
// connection's socket (see DesktopMain for why not through shared memory).
// With the kernel's default send buffer, about 208 KiB, one frame of a
// scrolling list fills it, and the GUI thread then waits for the server to
// read before it can go on: 1 to 9 ms of every such frame. A buffer that
// holds a few frames lets the thread go on at once while the server reads.

namespace XcbSendBuffer {

// Asks for at least `bytes` on the application's X connection (the kernel
// caps it at net.core.wmem_max); nothing without an X connection.
void widen(int bytes);

} // namespace XcbSendBuffer
