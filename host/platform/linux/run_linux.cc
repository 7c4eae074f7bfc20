// What the update needs of the system besides files: running a program for
// its answer (a new executable is asked its version before it is put in
// place), and swapping two names at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace nevo {

Status Platform::runForOutput(const std::string& exe, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit, std::string* output) {
  using Clock = std::chrono::steady_clock;
  output->clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return Status::Error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = 0;
  // A file just written may for a moment still be open for writing in a
  // child that another thread was starting; it cannot be run until then.
  for (int tries = 0; tries < 20; ++tries) {
    err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    if (err != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return Status::Error(exe + ": " + std::strerror(err));
  }

  bool timedOut = false;
  const auto end = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < 4096) output->append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    return Status::Error("ei vastannut " + std::to_string((limit.count() + 999) / 1000) +
                         " sekunnissa");
  }
  if (WIFSIGNALED(status))
    return Status::Error("päättyi signaaliin " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::Error("päättyi koodilla " + std::to_string(WEXITSTATUS(status)));
  }
  return Status();
}

Status Platform::exchangeFiles(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return Status::Error("exchange " + a + " " + b + ": " + std::strerror(errno));
  }
  return Status();
}

}  // namespace nevo
