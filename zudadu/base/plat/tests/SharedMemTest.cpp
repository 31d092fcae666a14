/*
 * Tests shared memory segments of both kinds, POSIX and System V, between real processes. A
 * segment writes a short descriptor to a stream, and a receiver attaches the same memory from it;
 * in-memory streams stand in for the connection, and hand-built descriptors serve both as expected
 * output and as bad input. A fixture points the runtime folder, where lock and marker files live,
 * at a temporary directory. Child processes show that memory is really shared, that it goes with
 * its creator, and that leftovers of dead processes are removed while segments in use are kept.
 */
#include "zudadu/base/plat/SharedMem.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Growing in-memory output stream.
struct VecOut : rdr::OutStream {
  std::vector<uint8_t> v;
  // ptr and end come from the base stream and bound the free space; both must point into v from
  // the start.
  VecOut() : v(16) { ptr = v.data(), end = v.data() + v.size(); }
  int length() override { return static_cast<int>(ptr - v.data()); }
  int spaceLeft() override { return static_cast<int>(end - ptr); }
  // Called when the space runs out. Resizing may move the buffer, so the fill level is saved as an
  // offset and both pointers are set again. Doubling and adding the request makes room for all
  // items at once: 16 bytes with 4 more wanted grow to 36.
  int overrun(int itemSize, int nItems) override {
    size_t used = ptr - v.data();
    v.resize(v.size() * 2 + itemSize * nItems);
    ptr = v.data() + used;
    end = v.data() + v.size();
    return nItems;
  }
  // Stops at the write position and leaves out the unused rest of the buffer.
  std::vector<uint8_t> bytes() const { return {v.data(), static_cast<const uint8_t*>(ptr)}; }
};

// Reads a fixed byte vector, then end of stream.
struct VecIn : rdr::InStream {
  std::vector<uint8_t> v;
  // The pointers are taken from v after the move, not from the parameter, which no longer owns the
  // bytes.
  explicit VecIn(std::vector<uint8_t> bytes) : v(std::move(bytes)) {
    ptr = v.data();
    end = v.data() + v.size();
  }
  int pos() override { return static_cast<int>(ptr - v.data()); }
  // All the bytes are there from the beginning, so a call for more means that the descriptor is
  // cut short. The truncated and empty cases of ReceiveRefusesBadDescriptors rely on this.
  bool refill(int) override { throw rdr::EndOfStream(); }
};

// Highest byte first: 0x1234 becomes 00 00 12 34.
void put32(std::vector<uint8_t>& b, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(x >> s));
}
void put64(std::vector<uint8_t>& b, uint64_t x) {
  put32(b, static_cast<uint32_t>(x >> 32));
  put32(b, static_cast<uint32_t>(x));
}
// Layout: kind 0, size, name length, name without a terminating NUL, file flag, 64-bit position.
// That makes 18 bytes plus the name.
std::vector<uint8_t> posixDesc(uint32_t size, const std::string& name, uint8_t isFile, uint64_t pos) {
  std::vector<uint8_t> b{0};
  put32(b, size);
  put32(b, static_cast<uint32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(isFile);
  put64(b, pos);
  return b;
}
// Layout: kind 1, size, segment id, nine bytes in all.
std::vector<uint8_t> sysvDesc(uint32_t size, uint32_t id) {
  std::vector<uint8_t> b{1};
  put32(b, size);
  put32(b, id);
  return b;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Gives each test its own runtime folder, so the lock and marker files it looks for can only be
// its own.
class SharedMemTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Segment names carry the product's path word.
    if (!os::AppInfo::isInitialised()) os::AppInfo::set("shmtest", "test", "ziz", nullptr, nullptr);
    dir = filetest::makeTempDir("shm");
    ASSERT_FALSE(dir.empty());
    plat::setSharedMemRuntimeDirForTest(dir.c_str());
  }
  void TearDown() override {
    // The override is dropped before the folder is deleted, so that nothing later works with a
    // path that is gone.
    plat::setSharedMemRuntimeDirForTest(nullptr);
    plat::rmDir(dir.c_str(), true);
  }
  std::string dir;
};

// Sends the segment's descriptor through a pipe to a forked child, which
// receives it, checks the pattern the parent wrote and writes the inverse.
void roundTripThroughChild(plat::SharedMem& mem) {
  uint8_t* p = static_cast<uint8_t*>(mem.getAddress());
  // Seven is odd, so the pattern runs through all 256 byte values before it repeats, and a mapping
  // shifted by a few bytes shows up.
  for (uint32_t i = 0; i < mem.getSize(); i++) p[i] = static_cast<uint8_t>(i * 7 + 3);
  VecOut out;
  mem.send(&out);
  std::vector<uint8_t> desc = out.bytes();

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child must close its copy of the write end, or the read loop below would never see the
    // end of the data.
    close(fds[1]);
    std::vector<uint8_t> got;
    uint8_t buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) got.insert(got.end(), buf, buf + n);
    // The exit code tells the parent what went wrong: 2 for the size, 3 for the contents, 4 for an
    // exception.
    int rc = 0;
    try {
      VecIn in(got);
      std::unique_ptr<plat::SharedMem> peer = plat::SharedMem::receive(&in);
      if (peer->getSize() != mem.getSize()) rc = 2;
      uint8_t* q = static_cast<uint8_t*>(peer->getAddress());
      for (uint32_t i = 0; rc == 0 && i < peer->getSize(); i++) {
        if (q[i] != static_cast<uint8_t>(i * 7 + 3)) rc = 3;
        q[i] = static_cast<uint8_t>(~q[i]);
      }
    } catch (plat::Exception& e) {
      fprintf(stderr, "child: %s\n", e.message);
      rc = 4;
    }
    // Leaves without running destructors of objects copied by the fork. The child's copy of mem
    // would otherwise remove the segment that the parent still uses.
    _exit(rc);
  }
  close(fds[0]);
  ssize_t written = write(fds[1], desc.data(), desc.size());
  close(fds[1]);  // the child sees the end of the descriptor whatever happens
  EXPECT_EQ(static_cast<ssize_t>(desc.size()), written);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  // The parent finds the inverted bytes in its own mapping, which proves that both processes had
  // the same memory and not a copy. No byte equals its inverse, so an untouched one is noticed.
  for (uint32_t i = 0; i < mem.getSize(); i++)
    ASSERT_EQ(static_cast<uint8_t>(~static_cast<uint8_t>(i * 7 + 3)), p[i]) << i;
}

TEST_F(SharedMemTest, PosixRoundTripWithSecondProcess) {
  std::string name;
  {
    std::unique_ptr<plat::SharedMem> mem = plat::SharedMem::create(10000);
    auto* posix = dynamic_cast<plat::SharedMemPosix*>(mem.get());
    ASSERT_NE(nullptr, posix);
    name = posix->getName();
    // The name is built from the product word, the process id and the serial, so segments of
    // several processes, or of one, do not collide.
    EXPECT_EQ("/ziz-" + std::to_string(getpid()) + "-" + std::to_string(mem->getSerial()), name);
    EXPECT_TRUE(plat::SharedMemPosix::isOwnObjectName(name.c_str()));
    EXPECT_EQ(0u, posix->getMapOffset());
    EXPECT_TRUE(exists(dir + "/shm/Posix" + name));  // the creator's lock file
    roundTripThroughChild(*mem);
  }
  // The object and its lock file go with the creator's object.
  EXPECT_FALSE(exists(dir + "/shm/Posix" + name));
  // errno is cleared first so that ENOENT below can only come from this call.
  errno = 0;
  EXPECT_EQ(-1, shm_open(name.c_str(), O_RDONLY, 0));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(SharedMemTest, SysVRoundTripWithSecondProcess) {
  // Kept outside the block to ask the kernel about the segment after its object is destroyed.
  int id;
  {
    plat::SharedMemSysV mem(5000);
    id = mem.getShmid();
    // System V segments have no name, so the marker file is called after the id.
    EXPECT_TRUE(exists(dir + "/shm/SysV/" + std::to_string(id)));
    roundTripThroughChild(mem);
  }
  EXPECT_FALSE(exists(dir + "/shm/SysV/" + std::to_string(id)));
  struct shmid_ds ds;
  EXPECT_NE(0, shmctl(id, IPC_STAT, &ds));
}

// A segment removed when detached is marked for removal at once and keeps
// no marker (the folder is not even made), yet a second process still
// attaches it while this one is attached; it is gone with the object, and
// with a process that ends without destroying it.
TEST_F(SharedMemTest, SysVRemovedWhenDetachedLeavesNothingBehind) {
  int id;
  {
    plat::SharedMemSysV mem(5000, plat::SharedMemSysV::Removal::WhenDetached);
    id = mem.getShmid();
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
    // SHM_DEST is set once removal has been asked for; the kernel frees the segment at the last
    // detach.
    EXPECT_NE(0, ds.shm_perm.mode & SHM_DEST);
    EXPECT_FALSE(exists(dir + "/shm/SysV"));
    // Linux still lets a process attach by id a segment that is marked for removal, as long as it
    // exists.
    roundTripThroughChild(mem);
  }
  struct shmid_ds ds;
  EXPECT_NE(0, shmctl(id, IPC_STAT, &ds));

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // Deliberately not deleted, so the end of the process is what detaches it.
    auto* kept = new plat::SharedMemSysV(4096, plat::SharedMemSysV::Removal::WhenDetached);
    int childId = kept->getShmid();
    (void)!write(fds[1], &childId, sizeof childId);
    _exit(0);  // the object never destroyed
  }
  close(fds[1]);
  int childId = -1;
  ASSERT_EQ((ssize_t)sizeof childId, read(fds[0], &childId, sizeof childId));
  close(fds[0]);
  int status = 0;
  // The child has to be gone before the segment is looked up; until then it might still be
  // attached.
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_NE(0, shmctl(childId, IPC_STAT, &ds));
  EXPECT_FALSE(exists(dir + "/shm/SysV"));
}

TEST_F(SharedMemTest, SerialsCountUp) {
  std::unique_ptr<plat::SharedMem> a = plat::SharedMem::create(100);
  plat::SharedMemSysV b(100);
  std::unique_ptr<plat::SharedMem> c = plat::SharedMem::create(100);
  // Both kinds draw from one counter: with n for a, b gets n + 1 and c gets n + 2.
  EXPECT_EQ(a->getSerial() + 1, b.getSerial());
  EXPECT_EQ(b.getSerial() + 1, c->getSerial());
}

TEST_F(SharedMemTest, FileMappingAtUnalignedPosition) {
  std::string path = dir + "/data";
  std::vector<uint8_t> content(12000);
  // The period of 251 does not divide a page, so a mapping that is one page off shows different
  // bytes: 4096 % 251 = 80.
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i % 251);
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));

  // Maps 3000 bytes from position 5000, which ends at 8000, well inside the 12000 bytes of the
  // file.
  plat::SharedMemPosix mem(path.c_str(), 5000, 3000);
  long page = sysconf(_SC_PAGESIZE);
  // A mapping has to start on a page boundary. With pages of 4096 bytes it starts at 4096, and the
  // address handed out lies 5000 - 4096 = 904 bytes further on.
  EXPECT_EQ(static_cast<size_t>(5000 % page), mem.getMapOffset());
  if (page == 4096) {
    EXPECT_EQ(904u, mem.getMapOffset());
  }
  EXPECT_TRUE(mem.getIsFile());
  EXPECT_EQ(5000u, mem.getPosition());
  const uint8_t* p = static_cast<const uint8_t*>(mem.getAddress());
  EXPECT_EQ(0, memcmp(p, content.data() + 5000, 3000));
  static_cast<uint8_t*>(mem.getAddress())[0] = 0xAB;  // written through
  uint8_t b = 0;
  // Reads through the file descriptor, not the mapping, to see that the change reached the file at
  // position 5000.
  ASSERT_EQ(1, pread(fd, &b, 1, 5000));
  EXPECT_EQ(0xAB, b);

  // Beyond the end of the file: refused, not a mapping that faults later.
  EXPECT_THROW(plat::SharedMemPosix(path.c_str(), 11000, 3000), plat::Exception);
  // A file is never created.
  try {
    plat::SharedMemPosix missing((dir + "/missing").c_str(), 0, 10);
    ADD_FAILURE();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.getErrorCode());
  }
  EXPECT_FALSE(exists(dir + "/missing"));
  close(fd);
}

TEST_F(SharedMemTest, ReceiveRefusesBadDescriptors) {
  std::unique_ptr<plat::SharedMem> posix = plat::SharedMem::create(4096);
  std::string own = static_cast<plat::SharedMemPosix*>(posix.get())->getName();
  plat::SharedMemSysV sysv(4096);

  // A file the peer would like us to open read-write.
  std::string victim = dir + "/victim";
  int fd = open(victim.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The file is real and large enough for the 100 bytes asked for, so a refusal must come from the
  // name check and not from a missing or short file.
  ASSERT_EQ(0, ftruncate(fd, 8192));
  close(fd);

  // The size cases sit just past the limit: 4097 bytes of 4096, or 4096 bytes from position 1. In
  // the overflow case position plus size wraps round to 4095, so a plain sum would seem to fit.
  // The name cases vary one part each of the form that create gives its objects.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;  // null: any plat::Exception
  } cases[] = {
      {"unknown kind", {2, 0, 0, 0, 0}, "Unsupported memory type received"},
      {"sysv bad id", sysvDesc(16, 0xFFFFFFFFu), "Bad SharedMemSysV id -1"},
      {"sysv larger than segment", sysvDesc(4097, static_cast<uint32_t>(sysv.getShmid())),
       "invalid shared memory size"},
      {"posix larger than object", posixDesc(4097, own, 0, 0), "invalid shared memory size"},
      {"posix past the end", posixDesc(4096, own, 0, 1), "invalid shared memory size"},
      {"posix position overflow", posixDesc(4096, own, 0, ~0ull), "invalid shared memory size"},
      {"file path", posixDesc(100, victim, 1, 0), "Bad SharedMemPosix name"},
      {"file flag with own name", posixDesc(100, own, 1, 0), "Bad SharedMemPosix name"},
      {"path as object name", posixDesc(100, victim, 0, 0), "Bad SharedMemPosix name"},
      {"other program", posixDesc(100, "/other-1-1", 0, 0), "Bad SharedMemPosix name"},
      {"sub path", posixDesc(100, own + "/x", 0, 0), "Bad SharedMemPosix name"},
      {"dot dot", posixDesc(100, "/ziz-1-1/../../x", 0, 0), "Bad SharedMemPosix name"},
      {"no slash", posixDesc(100, own.substr(1), 0, 0), "Bad SharedMemPosix name"},
      {"empty serial", posixDesc(100, "/ziz-12-", 0, 0), "Bad SharedMemPosix name"},
      {"letters", posixDesc(100, "/ziz-12-3a", 0, 0), "Bad SharedMemPosix name"},
      {"embedded NUL", posixDesc(100, own + std::string(1, '\0') + "x", 0, 0), "Bad SharedMemPosix name"},
      {"name too long", posixDesc(100, "/ziz-1-" + std::string(1100, '1'), 0, 0), nullptr},
      {"truncated", std::vector<uint8_t>{0, 0, 0, 1}, nullptr},
      {"empty", {}, nullptr},
  };
  for (const Case& c : cases) {
    VecIn in(c.bytes);
    try {
      plat::SharedMem::receive(&in);
      // Counts as a failure even if the mapping did no harm: each of these descriptors must end in
      // an exception.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (plat::Exception& e) {
      if (c.message) {
        EXPECT_STREQ(c.message, e.message) << c.what;
      }
    }
  }
  // Nothing was written to the victim file, and the good descriptors of
  // the same segments still work.
  struct stat st;
  ASSERT_EQ(0, stat(victim.c_str(), &st));
  EXPECT_EQ(8192, st.st_size);
  for (plat::SharedMem* m : {posix.get(), static_cast<plat::SharedMem*>(&sysv)}) {
    VecOut out;
    m->send(&out);
    VecIn in(out.bytes());
    std::unique_ptr<plat::SharedMem> r = plat::SharedMem::receive(&in);
    // Written through the creator's mapping and read through the received one, so the check fails
    // unless both show the same memory.
    static_cast<uint8_t*>(m->getAddress())[17] = 0x5A;
    EXPECT_EQ(0x5A, static_cast<uint8_t*>(r->getAddress())[17]);
  }
}

TEST_F(SharedMemTest, DescriptorLayout) {
  plat::SharedMemSysV sysv(0x1234);
  VecOut out;
  sysv.send(&out);
  // For this size the descriptor starts 01 00 00 12 34, followed by the id. Comparing whole
  // vectors also catches extra bytes at the end.
  EXPECT_EQ(sysvDesc(0x1234, static_cast<uint32_t>(sysv.getShmid())), out.bytes());

  std::unique_ptr<plat::SharedMem> posix = plat::SharedMem::create(0x20);
  VecOut out2;
  posix->send(&out2);
  std::string name = static_cast<plat::SharedMemPosix*>(posix.get())->getName();
  EXPECT_EQ(posixDesc(0x20, name, 0, 0), out2.bytes());
}

TEST_F(SharedMemTest, StaleSegmentsOfDeadProcessesAreCleanedUp) {
  // System V: a marker for a segment nobody is attached to, one for a
  // segment that is gone, one for a segment still attached here.
  std::string sysvDir = dir + "/shm/SysV";
  plat::mkDirRecursive(sysvDir.c_str(), true);
  plat::mkDirRecursive((dir + "/shm/Posix").c_str(), true);
  // Made with the system call itself, so that no object of the class owns the segments and the
  // test alone decides which markers exist.
  int stale = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  int live = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(stale, 0);
  ASSERT_GE(live, 0);
  void* liveAddr = shmat(live, nullptr, 0);
  ASSERT_NE(reinterpret_cast<void*>(-1), liveAddr);
  // The last id, 2147483632 in decimal, stands for the segment that is gone; its marker must be
  // removed too.
  for (int id : {stale, live, 0x7ffffff0})
    close(open((sysvDir + "/" + std::to_string(id)).c_str(), O_CREAT | O_WRONLY, 0600));

  // POSIX: an object whose lock file nobody holds, and one whose lock a
  // live child process holds.
  std::string staleName = "/ziz-999999-1", liveName = "/ziz-999999-2";
  for (const std::string& n : {staleName, liveName}) {
    int fd = shm_open(n.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::string posixDir = dir + "/shm/Posix";
  // The file exists but no process holds its lock, which is what a dead creator leaves behind.
  close(open((posixDir + staleName).c_str(), O_CREAT | O_WRONLY, 0600));
  // The child reports through ready that it has the lock, and done keeps it alive until the parent
  // closes its end.
  int ready[2], done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  // The lock needs a process of its own: lockf locks belong to a process, so one taken here would
  // not stop this same process from locking the file.
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    // With this end left open in the child, its own read from done would never return.
    close(done[1]);
    int fd = open((posixDir + liveName).c_str(), O_CREAT | O_RDWR, 0600);
    char c = (fd >= 0 && lockf(fd, F_TLOCK, 0) == 0) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  // Lets the child go and reaps it however the test ends.
  struct Reaper {
    int fd;
    pid_t pid;
    ~Reaper() {
      // Closing comes first, as it ends the child's read; waiting before that would block for
      // good.
      close(fd);
      int status;
      waitpid(pid, &status, 0);
    }
  } reaper{done[1], holder};
  char c = 0;
  // The clean-up may start only once the lock is held, or the live object would look abandoned.
  ASSERT_EQ(1, read(ready[0], &c, 1));
  close(ready[0]);
  ASSERT_EQ('y', c);

  {
    // Creating one segment of each kind sets off the clean-up for that kind.
    plat::SharedMemSysV trigger(64);
    std::unique_ptr<plat::SharedMem> trigger2 = plat::SharedMem::create(64);
    struct shmid_ds ds;
    EXPECT_NE(0, shmctl(stale, IPC_STAT, &ds));
    EXPECT_FALSE(exists(sysvDir + "/" + std::to_string(stale)));
    EXPECT_FALSE(exists(sysvDir + "/2147483632"));
    // Still attached by this process, so both the segment and its marker must stay.
    EXPECT_EQ(0, shmctl(live, IPC_STAT, &ds));
    EXPECT_TRUE(exists(sysvDir + "/" + std::to_string(live)));

    EXPECT_FALSE(exists(posixDir + staleName));
    errno = 0;
    EXPECT_EQ(-1, shm_open(staleName.c_str(), O_RDONLY, 0));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_TRUE(exists(posixDir + liveName));
    int fd = shm_open(liveName.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
  }
  // These were made by hand and outlive the process unless removed. The stale object is unlinked
  // again in case the clean-up left it.
  shmdt(liveAddr);
  shmctl(live, IPC_RMID, nullptr);
  shm_unlink(liveName.c_str());
  shm_unlink(staleName.c_str());
}

} // namespace
