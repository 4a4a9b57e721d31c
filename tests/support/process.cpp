#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace harness {
namespace {

[[noreturn]] void fail(const std::string& what)
{
  const int error = errno;  // before anything below can change it
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// The child gets only the streams its case sets up: every other descriptor
// (the test's own files, whatever CTest left open) is closed before exec.
void close_all_but_standard_streams()
{
  if (close_range(3, ~0U, 0) == 0) {
    return;
  }
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd) {
    close(static_cast<int>(fd));
  }
}

// Everything `fd` gives until its end, or until a non-blocking one is empty.
std::string read_all(int fd)
{
  std::string all;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    all.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return all;
}

// Reads every record waiting on a socket of records (a write of nothing hands
// nothing over and is left out). The caller keeps the socket's writing side
// open, so that recv tells an empty record from having read them all.
void read_records(int records_fd, std::vector<std::string>& records)
{
  std::array<char, 4096> record{};
  ssize_t n = 0;
  while ((n = recv(records_fd, record.data(), record.size(), MSG_DONTWAIT)) >= 0) {
    if (n > 0) {
      records.emplace_back(record.data(), static_cast<std::size_t>(n));
    }
  }
}

// Reads the capture pipes and the records socket (if any, else -1) while the
// child runs, until it has ended: a child that fills any of them must never
// stall waiting for a reader. Once the pipes are closed (a child may close or
// replace both), only its end tells when to stop; while records may still
// come, look for it between short waits.
void collect(pid_t pid, int out_fd, int err_fd, int records_fd, Outcome& outcome)
{
  std::array<pollfd, 3> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {records_fd, POLLIN, 0}}};
  const std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  for (;;) {
    const bool pipes_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (poll(fds.data(), fds.size(), pipes_open ? -1 : 10) < 0) {
      // Interrupted, it tells nothing of the descriptors: ask again.
      if (errno == EINTR) {
        continue;
      }
      fail("poll");
    }
    for (std::size_t k = 0; k < sinks.size(); ++k) {
      if (fds.at(k).fd < 0 || fds.at(k).revents == 0) {
        continue;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = read(fds.at(k).fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks.at(k)->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        fds.at(k).fd = -1;
      }
    }
    if (records_fd >= 0) {
      read_records(records_fd, outcome.records);
    }
    if (!pipes_open) {
      const pid_t ended = waitpid(pid, &outcome.status, records_fd >= 0 ? WNOHANG : 0);
      if (ended == pid) {
        break;
      }
      if (ended < 0 && errno != EINTR) {
        fail("waitpid");
      }
    }
  }
  if (records_fd >= 0) {
    read_records(records_fd, outcome.records);
  }
}

// A null-terminated vector of pointers into `words`, as exec takes them.
std::vector<char*> pointers_to(std::vector<std::string>& words)
{
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) {
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Outcome run(const std::vector<std::string>& command, const RunOptions& options)
{
  std::vector<std::string> words = command;
  std::vector<char*> argv = pointers_to(words);
  std::vector<std::string> entries = options.environment.value_or(inherited_environment());
  std::vector<char*> env = pointers_to(entries);

  std::array<int, 2> sockets{-1, -1};
  if (options.records_stream &&
      socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
    fail("socketpair");
  }
  const Descriptor records_read(sockets[0]);
  const Descriptor records_write(sockets[1]);

  Pipe out;
  Pipe err;
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    duplicate_onto(out.write_end(), STDOUT_FILENO);
    duplicate_onto(err.write_end(), STDERR_FILENO);
    // Never the caller's stdin: a program that read it would wait on a
    // terminal or a pipe of whoever runs the tests.
    redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    set_signal(SIGPIPE, SIG_DFL);
    // An exception must not unwind into a second copy of the suite.
    try {
      if (options.prepare) {
        options.prepare();
      }
    } catch (...) {
      _exit(126);
    }
    if (options.records_stream && dup2(records_write.get(), *options.records_stream) < 0) {
      _exit(126);
    }
    close_all_but_standard_streams();
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  out.close_write();
  err.close_write();
  Outcome outcome;
  collect(pid, out.read_end(), err.read_end(), records_read.get(), outcome);
  return outcome;
}

std::vector<std::string> inherited_environment()
{
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::string find_on_path(const std::string& program)
{
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

void duplicate_onto(int fd, int stream)
{
  if (dup2(fd, stream) < 0) {
    _exit(126);
  }
}

void redirect(int target, const char* path, int flags)
{
  const int fd = open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    _exit(126);
  }
  duplicate_onto(fd, target);
  close(fd);
}

void set_signal(int signal_number, void (*handler)(int))
{
  if (std::signal(signal_number, handler) == SIG_ERR) {
    _exit(126);
  }
}

void connect_to_pipe_with_far_end_closed(int stream)
{
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0) {
    _exit(126);
  }
  const std::size_t used = stream == STDIN_FILENO ? 0 : 1;
  close(fds.at(1 - used));
  duplicate_onto(fds.at(used), stream);
  close(fds.at(used));
}

void connect_stdout_to_file_limited_to(int fd, std::size_t bytes)
{
  const rlimit limit{bytes, bytes};
  if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 || dup2(fd, STDOUT_FILENO) < 0) {
    _exit(126);
  }
  if (fd != STDOUT_FILENO) {
    close(fd);
  }
}

namespace {

// A name for a new file in the test's temporary folder, with its real path:
// tools that pick a file by name see it through the program's descriptor.
std::string temp_file_template()
{
  std::string folder = testing::TempDir();
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  }
  return folder + "/size-report-test-XXXXXX";
}

}  // namespace

int anonymous_file()
{
  std::string path = temp_file_template();
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) {
    unlink(path.c_str());
  }
  return fd;
}

void Descriptor::reset(int fd)
{
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = fd;
}

OutputFile::OutputFile() : path_(temp_file_template()), fd_(mkostemp(path_.data(), O_CLOEXEC))
{
  if (fd_.get() < 0) {
    fail("mkostemp");
  }
}

OutputFile::~OutputFile()
{
  unlink(path_.c_str());
}

std::string OutputFile::contents() const
{
  std::string written;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(written.size()))) >
         0) {
    written.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return written;
}

Pipe::Pipe()
{
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    fail("pipe");
  }
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
}

std::size_t Pipe::fill()
{
  if (fcntl(write_end(), F_SETFL, O_NONBLOCK) != 0) {
    fail("fcntl");
  }
  const std::string chunk(4096, 'x');
  std::size_t filled = 0;
  ssize_t n = 0;
  while ((n = write(write_end(), chunk.data(), chunk.size())) > 0) {
    filled += static_cast<std::size_t>(n);
  }
  if (errno != EAGAIN) {
    fail("filling a pipe");
  }
  return filled;
}

std::size_t Pipe::drain()
{
  return read_all(read_end()).size();
}

Terminal::Terminal() : controller_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
{
  const int controller = controller_.get();
  std::array<char, 64> device_name{};
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 ||
      ptsname_r(controller, device_name.data(), device_name.size()) != 0) {
    fail("a pseudo-terminal");
  }
  name_ = device_name.data();
  device_.reset(open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios settings{};
  if (device_.get() < 0 || tcgetattr(device_.get(), &settings) != 0) {
    fail(name_);
  }
  cfmakeraw(&settings);
  if (tcsetattr(device_.get(), TCSANOW, &settings) != 0 ||
      fcntl(controller, F_SETFL, O_NONBLOCK) != 0) {
    fail(name_);
  }
}

void Terminal::connect(int stream) const
{
  if (dup2(device_.get(), stream) < 0) {
    _exit(126);
  }
}

std::string Terminal::drain() const
{
  return read_all(controller_.get());
}

}  // namespace harness
