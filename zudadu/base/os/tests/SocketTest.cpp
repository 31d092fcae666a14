// Socket set-up over loopback and unix-domain sockets.

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Follows one loopback TCP connection from bind through listen, connect and accept, checking at
// each stage that the helpers leave descriptors close-on-exec and in the blocking mode that was
// asked for. The order matters: the listener's real port has to be read back before connecting.
TEST(Socket, BindConnectAcceptLoopback) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int lfd = os::bindSocket((sockaddr*)&a, sizeof a, SOCK_STREAM, false);
  ASSERT_GE(lfd, 0);
  EXPECT_FALSE(os::getInheritable(lfd));
  ASSERT_EQ(0, listen(lfd, 4));
  socklen_t l = sizeof a;
  // The address was bound with port 0, so the kernel picked a free port; this writes it into a for
  // the connect below.
  ASSERT_EQ(0, getsockname(lfd, (sockaddr*)&a, &l));
  os::setBlocking(lfd, false);
  EXPECT_EQ(-1, os::acceptConnection(lfd));  // nothing pending: EAGAIN
  int c = os::connectSocket((sockaddr*)&a, sizeof a, SOCK_STREAM, false);
  ASSERT_GE(c, 0);
  EXPECT_EQ(O_NONBLOCK, fcntl(c, F_GETFL) & O_NONBLOCK);
  // The connect was started without blocking, so a blocking listener lets the accept wait for the
  // connection to arrive instead of racing it.
  os::setBlocking(lfd, true);
  int s = os::acceptConnection(lfd);
  ASSERT_GE(s, 0);
  EXPECT_FALSE(os::getInheritable(s));
  EXPECT_TRUE(os::isSocket(s));
  EXPECT_EQ(SOCK_STREAM, os::getSocketType(s));
  EXPECT_EQ(AF_INET, os::getSocketFamily(s));
  int got = os::setSocketBufferSize(s, 256 * 1024, SO_RCVBUF);
  EXPECT_GE(got, 256 * 1024);
  EXPECT_EQ(got, os::setSocketBufferSize(s, 1024, SO_RCVBUF));  // already larger: unchanged
  EXPECT_FALSE(os::setPathMtuDiscovery(s, AF_INET, true));
  for (int fd : {s, c, lfd}) close(fd);
}

// A pipe end is a valid descriptor but no socket, so type and family come back as -1 rather than
// as an exception.
TEST(Socket, FactsAndFailures) {
  int sp[2];
  os::makeSocketPair(sp);
  EXPECT_EQ(AF_UNIX, os::getSocketFamily(sp[0]));
  int p[2];
  os::makePipe(p);
  EXPECT_FALSE(os::isSocket(p[0]));
  EXPECT_EQ(-1, os::getSocketType(p[0]));
  EXPECT_EQ(-1, os::getSocketFamily(p[0]));
  for (int fd : {sp[0], sp[1], p[0], p[1]}) close(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  // Connecting to port 0 of loopback is refused at once (blocking form).
  try {
    int fd = os::connectSocket((sockaddr*)&a, sizeof a, SOCK_STREAM, true);
    close(fd);
    ADD_FAILURE() << "connected";
  } catch (plat::SystemException& e) {
    // Only the 9 characters of the prefix are compared; the system's error text after them may
    // vary.
    EXPECT_EQ(0, strncmp(e.message, "connect: ", 9)) << e.message;
  }
}

} // namespace
