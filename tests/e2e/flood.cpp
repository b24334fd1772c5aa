// A same-user process that floods a program's channel: flood SOCKET COUNT
// opens COUNT connections to the listening socket SOCKET and sends nothing
// on them. Its first line of input is answered with "ready N" (N
// connections made), each later one with "open N" (N of them that the
// program has not closed), each answer ended by a line "." as the
// headless protocol ends its answers, so that the tests' driver reads
// them. It holds them until its input ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path socketPath = argv[1];
  const int count = std::atoi(argv[2]);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // A long folder is reached through its descriptor, so the name fits.
  const int folder = open(socketPath.parent_path().c_str(), O_PATH | O_DIRECTORY);
  const std::string name = "/proc/self/fd/" + std::to_string(folder) + "/" + socketPath.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (folder < 0 || name.size() >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  std::vector<pollfd> connections;
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      break;
    }
    connections.push_back({fd, POLLIN, 0});
  }
  bool first = true;
  for (char c; read(STDIN_FILENO, &c, 1) > 0;) {
    if (c != '\n') continue;
    if (first) {
      std::printf("ready %zu\n.\n", connections.size());
      first = false;
    } else {
      // The program's end closed reads as the end of the connection.
      poll(connections.data(), connections.size(), 0);
      int open = 0;
      for (const pollfd& p : connections) open += (p.revents & (POLLHUP | POLLIN)) ? 0 : 1;
      std::printf("open %d\n.\n", open);
    }
    std::fflush(stdout);
  }
  return 0;
}
