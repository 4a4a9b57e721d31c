// Starting a program as a real process and collecting what it hands the
// operating system: its standard output and error, the writes it makes to a
// socket of records, and how it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harness {

struct Outcome {
  std::string out;  // empty when the child's stdout was sent elsewhere
  std::string err;
  std::vector<std::string> records;  // each write to the records socket, if one was asked for
  int status = 0;                    // as returned by waitpid
};

struct RunOptions {
  // Runs in the child just before exec, once stdout and stderr are capture
  // pipes and stdin is /dev/null, so that it can redirect or close them.
  std::function<void()> prepare = {};
  // The whole environment; unset, the child inherits this process's.
  std::optional<std::vector<std::string>> environment = {};
  // A descriptor of the child's (stdout or stderr) to connect, after
  // `prepare`, to a socket that keeps the boundary of every write.
  std::optional<int> records_stream = {};
};

// Runs `command` (its first word a path, not searched for) to its end.
Outcome run(const std::vector<std::string>& command, const RunOptions& options = {});

// This process's environment, entry by entry.
std::vector<std::string> inherited_environment();

// The full path of `program` as found on PATH, or "" where it is not there.
std::string find_on_path(const std::string& program);

// ---- For use in the child only (in `prepare`): a failure ends it with
// status 126, which no case expects. ----

// Makes the open descriptor `fd` the child's `stream` too.
void duplicate_onto(int fd, int stream);

// Opens `path` with `flags` as descriptor `target`.
void redirect(int target, const char* path, int flags);

// Sets the disposition of `signal_number`, which exec keeps if ignored.
void set_signal(int signal_number, void (*handler)(int));

// Connects `stream` to the end of a new pipe that the program uses (the read
// end for stdin, the write end otherwise), the other end already closed: an
// input at its end, or an output whose reader is gone.
void connect_to_pipe_with_far_end_closed(int stream);

// Makes `fd` the child's stdout, with a file size limit of `bytes`.
void connect_stdout_to_file_limited_to(int fd, std::size_t bytes);

// A file in the test's temporary folder, already removed, open for reading
// and writing.
int anonymous_file();

// ---- Files and pipes the test itself holds ----

// A descriptor that closes when it goes, or when another takes its place;
// -1 for none. The files, pipes and terminals below hold theirs in one, and
// so cannot be copied either.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1);

 private:
  int fd_;
};

// A named file for the program's output, read back once it has run, and
// removed with the case.
class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string contents() const;

 private:
  std::string path_;
  Descriptor fd_;
};

// A pipe whose two ends close with it.
class Pipe {
 public:
  Pipe();

  [[nodiscard]] int read_end() const { return read_end_.get(); }
  [[nodiscard]] int write_end() const { return write_end_.get(); }
  void close_write() { write_end_.reset(); }
  // Makes the write end non-blocking (for every process that shares it) and
  // writes until the pipe is full; the bytes written.
  std::size_t fill();
  // Reads the pipe to its end (write ends closed) or, non-blocking, to
  // empty; the bytes read.
  std::size_t drain();

 private:
  Descriptor read_end_;
  Descriptor write_end_;
};

// A pseudo-terminal in raw mode, so that its line discipline adds nothing
// (no carriage return before a line feed) to what a program writes to it.
class Terminal {
 public:
  Terminal();

  // The terminal device's name, as a program sees it (/dev/pts/N).
  [[nodiscard]] const std::string& name() const { return name_; }
  // For use in the child only: makes the terminal its `stream`.
  void connect(int stream) const;
  // What has been written to the terminal and not yet read.
  [[nodiscard]] std::string drain() const;

 private:
  Descriptor controller_;
  Descriptor device_;
  std::string name_;
};

}  // namespace harness
