/*
 * Starts programs with fork and execve and collects their exit code and CPU time. running() polls
 * without blocking and reaps the child once it has ended; wait() repeats that until the time is
 * up, then kills. From then on pid_ is -1, which keeps later calls and the destructor away from a
 * process that is gone.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace support {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::vector<std::string>& env,
                         double timeoutSeconds) {
  BackgroundProcess process(program, args, directory, env);
  ProcessResult result;
  result.exitCode = process.wait(timeoutSeconds);
  // Only after wait(), since the usage is filled in when the child is reaped.
  result.cpuSeconds = process.cpuSeconds();
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& directory, const std::vector<std::string>& env,
                                     const std::vector<int>& keepFds, int stdinFd, int stdoutFd) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  pid_ = fork();
  // The parent returns here, also when fork failed; pid_ is then -1 and wait() gives -1 at once.
  if (pid_ != 0) return;
  if (stdinFd >= 0) dup2(stdinFd, 0);
  if (stdoutFd >= 0) dup2(stdoutFd, 1);
  // Clears close-on-exec, so these descriptors survive execve.
  for (int fd : keepFds) fcntl(fd, F_SETFD, 0);
  // A relative program path is looked up from this directory. Exit code 126 means the directory
  // could not be entered, 127 that the program could not be started.
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

BackgroundProcess::~BackgroundProcess() {
  // Without this check a pid_ of -1 would send the signal to every process the test may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int BackgroundProcess::wait(double timeoutSeconds) {
  if (waitUntil([this] { return !running(); }, std::chrono::duration<double>(timeoutSeconds)))
    return exitCode_;
  kill(pid_, SIGKILL);
  wait4(pid_, nullptr, 0, &usage_);
  pid_ = -1;
  return -1;
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, wait4 gives 0 while the child still runs.
  if (wait4(pid_, &status, WNOHANG, &usage_) != pid_) return true;
  // A child ended by a signal has no exit code and counts as -1.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return false;
}

double BackgroundProcess::cpuSeconds() const {
  // User and system time together, in seconds.
  return static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
         static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6;
}

std::string doorBinary() { return std::string(TESSEL_BIN_DIR) + "/keldmor"; }

}  // namespace support
