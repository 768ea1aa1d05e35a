#pragma once
// A program run as a child process, with its standard input and output
// connected to the test, and its end waited for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

class CChildProcess {
public:
  // Starts program with the arguments; Running() tells whether that worked.
  CChildProcess(const std::string &program, const std::vector<std::string> &arguments) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
      return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
      ::close(toChild[0]);
      ::close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
      argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_nInput = toChild[1];
    m_nOutput = fromChild[0];
  }
  ~CChildProcess() {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGKILL);
      Wait();
    }
    if (m_nInput >= 0)
      ::close(m_nInput);
    if (m_nOutput >= 0)
      ::close(m_nOutput);
  }
  CChildProcess(const CChildProcess &) = delete;
  CChildProcess &operator=(const CChildProcess &) = delete;

  bool Running() const { return m_Pid > 0; }

  // The next line of the child's output, without its line end; empty at the
  // end of the output or after nTimeoutMs without one.
  std::string ReadLine(int nTimeoutMs = 20000) {
    std::string line;
    for (;;) {
      pollfd fd = {m_nOutput, POLLIN, 0};
      if (::poll(&fd, 1, nTimeoutMs) <= 0)
        return line;
      char c;
      if (::read(m_nOutput, &c, 1) != 1 || c == '\n')
        return line;
      line += c;
    }
  }
  // Everything the child writes until it closes its output.
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    ssize_t nRead;
    while ((nRead = ::read(m_nOutput, buffer, sizeof(buffer))) > 0)
      text.append(buffer, static_cast<size_t>(nRead));
    return text;
  }
  void WriteLine(const std::string &line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t nWritten = ::write(m_nInput, text.data(), text.size());
  }
  void Signal(int nSignal) {
    if (m_Pid > 0)
      ::kill(m_Pid, nSignal);
  }
  // The exit code, or 128 + the signal that ended it; -1 when not started.
  int Wait() {
    if (m_Pid <= 0)
      return m_nStatus;
    int nStatus = 0;
    while (::waitpid(m_Pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
    m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return m_nStatus;
  }

private:
  pid_t m_Pid = -1;
  int m_nInput = -1;
  int m_nOutput = -1;
  int m_nStatus = -1;
};
