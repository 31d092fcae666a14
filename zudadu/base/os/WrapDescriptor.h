#pragma once
// Wrapping an inherited or received descriptor into a connection of the
// right kind.

namespace io {
class Io;
}

namespace os {

// Makes fd close-on-exec and wraps it (the connection owns it): a TCP
// stream socket (IPv4 or IPv6) becomes an io::TcpIo, a unix-domain stream
// socket an os::UnixIo, anything else (pipes, files, datagram sockets) an
// io::FdIo. The caller owns the result until it calls shutdown. Throws
// "setInheritable" for a descriptor that is not open.
io::Io* wrapDescriptor(int fd);

} // namespace os
