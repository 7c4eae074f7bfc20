// The Linux side of installation and removal: the removal question, helper
// programs, the delayed removal and the desktop folder.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/platform.h"

extern char** environ;

namespace nevo {
namespace {

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Standard output of a program found on the search path; "" when it fails.
std::string outputOf(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv = argvOf(program, args);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (err == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (err != 0) return "";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

bool Platform::askYesNo(const std::string& question) {
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_YES_NO, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Nevo");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return answer == GTK_RESPONSE_YES;
  }
  // No display: ask on the terminal, if there is one.
  if (!isatty(STDIN_FILENO)) return false;
  std::cout << question << " [k/e] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = lowerAscii(answer);
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  return answer == "k" || answer == "kyllä" || answer == "y" || answer == "yes";
}

Status Platform::runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argvOf(program, args);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) return Status::Error(program + ": " + std::strerror(err));
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return Status::Error(program + ": " + std::strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::Error(program + ": päättyi virheeseen");
  }
  return Status();
}

Status Platform::removeLater(const std::vector<std::string>& folders) {
  // The folders reach the shell as its positional parameters, never as part
  // of the command text, so no name can change what the command does.
  std::vector<std::string> args = {"-c", "sleep 2; rm -rf -- \"$@\"", "nevo-poisto"};
  args.insert(args.end(), folders.begin(), folders.end());
  const std::string shell = "/bin/sh";
  std::vector<char*> argv = argvOf(shell, args);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, shell.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return Status::Error(shell + ": " + std::strerror(err));
  return Status();
}

std::string Platform::desktopDir() {
  const std::string home = homeDir();
  // xdg-user-dir answers with the home folder itself when the user has no
  // desktop folder of its own.
  std::string named = outputOf("xdg-user-dir", {"DESKTOP"});
  if (!named.empty() && cleanPath(named) != cleanPath(home) && isDirectory(named)) return named;
  const std::string fallback = joinPath(home, "Desktop");
  return isDirectory(fallback) ? fallback : "";
}

}  // namespace nevo
