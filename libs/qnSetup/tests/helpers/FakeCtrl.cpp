// A stand-in for the installed server's control channel, for the road
// tests; the helper starts it through "RunCmd", so it runs as the helper's
// root.
//
//   qnsetup_fake_ctrl <record file>
//
// Listens at "/tmp/.ziz-quzservice/vuzozudor-x11.CtrlComms" (the service
// channel), goes to the background once listening (the parent exits 0),
// answers "verifyChannel" with "channelCreds" and appends "uid <uid>" and
// then the name of every message it receives to the record file. It ends
// after a "reload", or after 30 s.

#include "libs/smisc/tests/FakeCtrlServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <record file>\n", argv[0]);
    return 64;
  }
  std::string record = argv[1];
  mkdir("/tmp/.ziz-quzservice", 0700);
  int fd = ctrltest::listenAt("/tmp/.ziz-quzservice/vuzozudor-x11.CtrlComms");
  if (fd < 0) {
    perror("listen");
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid > 0) return 0;
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::ofstream(record, std::ios::app) << "uid " << getuid() << "\n";
  alarm(30);
  for (;;) {
    bool reload = false;
    std::vector<ctrltest::Received> got = ctrltest::serveOne(fd, [&](const ctrltest::Received& m) {
      std::ofstream(record, std::ios::app) << m.name << "\n";
      if (m.name == "reload") reload = true;
      return ctrltest::answerCreds(m);
    });
    if (reload || got.empty()) break;
  }
  return 0;
}
