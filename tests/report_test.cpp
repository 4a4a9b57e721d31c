// Black-box tests: start size-report as a real process and check what it
// hands the operating system on its standard streams, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// The platform the program under test was built for. On Windows (under wine),
// WASI (under node) and a microcontroller (whose streams are a debug host's,
// through semihosting under qemu) some situations cannot be set up; those
// cases skip with the reason.
enum class System { Linux, Windows, Wasi, Semihosting };
System target_system = System::Linux;

// Why a case cannot apply on the target's platform, or nullptr where it can.
struct Inapplicable {
  const char* on_windows = nullptr;
  const char* on_wasi = nullptr;
  const char* on_semihosting = nullptr;
};

const char* reason_to_skip(const Inapplicable& inapplicable)
{
  switch (target_system) {
    case System::Windows:
      return inapplicable.on_windows;
    case System::Wasi:
      return inapplicable.on_wasi;
    case System::Semihosting:
      return inapplicable.on_semihosting;
    case System::Linux:
      break;
  }
  return nullptr;
}

#define SKIP_WHERE_INAPPLICABLE(...)                      \
  if (const char* reason = reason_to_skip(__VA_ARGS__)) { \
    GTEST_SKIP() << reason;                               \
  }

const Inapplicable file_limit = {
    "under wine the file size limit binds the wineserver it starts as well, and the program "
    "sees the limit as EINVAL"};

// The command that starts the program under test, possibly behind a launcher
// such as valgrind; given on the test binary's command line.
std::vector<std::string> program_command;

struct Outcome {
  std::string out;  // empty when the child's stdout was sent elsewhere
  std::string err;
  std::vector<std::string> records;  // each write to the records socket, if one was given
  int status = 0;                    // as returned by waitpid
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe()
  {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    read_end = fds[0];
    write_end = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe()
  {
    if (read_end >= 0) {
      close(read_end);
    }
    close_write();
  }
  void close_write()
  {
    if (write_end >= 0) {
      close(write_end);
    }
    write_end = -1;
  }
};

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
  std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  for (;;) {
    const bool pipes_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (poll(fds.data(), fds.size(), pipes_open ? -1 : 10) < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (std::size_t k = 0; k < sinks.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) {
        continue;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = read(fds[k].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[k]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        fds[k].fd = -1;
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
        throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
      }
    }
  }
  if (records_fd >= 0) {
    read_records(records_fd, outcome.records);
  }
}

// An argument vector for exec, pointing into `words`.
std::vector<char*> argv_of(std::vector<std::string>& words)
{
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// Starts the program with extra arguments; `prepare` runs in the child just
// before exec, after stdout and stderr have been connected to capture pipes
// and stdin to /dev/null, so it can redirect or close them. `launcher` goes
// before the program's command, and `records_fd` is the reading end of a
// records socket to collect while the child runs.
Outcome run(const std::vector<std::string>& args = {}, const std::function<void()>& prepare = {},
            char** env = environ, const std::vector<std::string>& launcher = {},
            int records_fd = -1)
{
  std::vector<std::string> words = launcher;
  words.insert(words.end(), program_command.begin(), program_command.end());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argv_of(words);

  Pipe out;
  Pipe err;
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    dup2(out.write_end, STDOUT_FILENO);
    dup2(err.write_end, STDERR_FILENO);
    // Never the caller's stdin: a program that read it would wait on a
    // terminal or a pipe of whoever runs the tests.
    const int null_input = open("/dev/null", O_RDONLY);
    if (null_input < 0) {
      _exit(126);
    }
    dup2(null_input, STDIN_FILENO);
    close(null_input);
    signal(SIGPIPE, SIG_DFL);
    if (prepare) {
      prepare();
    }
    execve(argv[0], argv.data(), env);
    _exit(127);
  }
  out.close_write();
  err.close_write();
  Outcome outcome;
  collect(pid, out.read_end, err.read_end, records_fd, outcome);
  return outcome;
}

bool exited_with(const Outcome& outcome, int code)
{
  return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

// The nine values of the report, in order. By default the ones this test's
// own compiler sees, which holds when the test and the program are built for
// the same target; a foreign target's come from the command line.
bool foreign_target = false;
std::vector<std::size_t> expected_sizes = {
    sizeof(char),     sizeof(bool),        sizeof(int),
    sizeof(float),    sizeof(double),      sizeof(short),
    sizeof(long int), sizeof(std::string), 1,
};

std::vector<std::string> expected_lines()
{
  const std::array<const char*, 9> labels = {
      "Character sizeof = ", "Bool sizeof = ",   "Integer sizeof = ",
      "Float sizeof = ",     "Double sizeof = ", "Short sizeof = ",
      "Long sizeof = ",      "String sizeof = ", "String sizeof = ",
  };
  std::vector<std::string> lines;
  for (std::size_t row = 0; row < labels.size(); ++row) {
    lines.push_back(labels.at(row) + std::to_string(expected_sizes.at(row)) + "\n");
  }
  return lines;
}

std::string expected_report()
{
  std::string report;
  for (const std::string& line : expected_lines()) {
    report += line;
  }
  return report;
}

// The diagnostic for a write that failed with `error`. A debug host tells
// only that a write failed, not why, so there the reason is always EIO, in
// the words of the microcontroller's C library.
std::string write_error(int error)
{
  const std::string reason =
      target_system == System::Semihosting ? "I/O error" : std::strerror(error);
  return "size-report: write error: " + reason + "\n";
}

// For use in the child only: a failure ends it with a status no test expects.
void redirect(int target, const char* path, int flags)
{
  const int fd = open(path, flags, 0600);
  if (fd < 0) {
    _exit(126);
  }
  dup2(fd, target);
  close(fd);
}

// For use in the child only: connects `stream` to the end of a new pipe that
// the program uses (the read end for stdin, the write end otherwise), with
// the other end already closed: an input at its end, or an output whose
// reader is gone.
void connect_to_pipe_with_far_end_closed(int stream)
{
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0) {
    _exit(126);
  }
  const std::size_t used = stream == STDIN_FILENO ? 0 : 1;
  close(fds.at(1 - used));
  dup2(fds.at(used), stream);
  close(fds.at(used));
}

// ---- The report ----

TEST(Report, ShowsThisTargetsSizesByteForByte)
{
  const Outcome outcome = run();
  EXPECT_EQ(outcome.out, expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

TEST(Report, IsTheReferenceReportOnX86_64WithLibstdcxx)
{
  if (foreign_target) {
    GTEST_SKIP() << "the program is built for another target than this test";
  }
#if defined(__x86_64__) && defined(__LP64__) && defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
  const std::string reference =
      "Character sizeof = 1\n"
      "Bool sizeof = 1\n"
      "Integer sizeof = 4\n"
      "Float sizeof = 4\n"
      "Double sizeof = 8\n"
      "Short sizeof = 2\n"
      "Long sizeof = 8\n"
      "String sizeof = 32\n"
      "String sizeof = 1\n";
  ASSERT_EQ(reference.size(), 161U);
  EXPECT_EQ(run().out, reference);
#else
  GTEST_SKIP() << "not x86-64 with libstdc++'s current string ABI";
#endif
}

// A socket of records keeps the boundary of every write(2), so each record
// read back is exactly what one write handed over. `stream` is the child's
// descriptor to connect to it; `prepare` sets up the rest of the child.
Outcome run_writing_records_to(int stream, const std::function<void()>& prepare = {})
{
  std::array<int, 2> sockets{};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  const auto connect = [&] {
    if (prepare) {
      prepare();
    }
    dup2(sockets[1], stream);
  };
  Outcome outcome = run({}, connect, environ, {}, sockets[0]);
  close(sockets[0]);
  close(sockets[1]);
  return outcome;
}

TEST(Report, WritesEachLineAsItsOwnWriteInOrder)
{
  const Outcome outcome = run_writing_records_to(STDOUT_FILENO);
  EXPECT_EQ(outcome.records, expected_lines());
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

// A name for a new file in the test's temporary folder, with its real path:
// tools that pick a file by name see it through the program's descriptor.
std::string temp_file_template()
{
  std::string folder = testing::TempDir();
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  return folder + "/size-report-test-XXXXXX";
}

// A file in the test's temporary folder, already removed, open for reading
// and writing; safe to call in the child.
int anonymous_file()
{
  std::string path = temp_file_template();
  const int fd = mkstemp(path.data());
  if (fd >= 0) {
    unlink(path.c_str());
  }
  return fd;
}

// A named file for the program's output, read back once it has run, and
// removed with the case.
struct OutputFile {
  std::string path = temp_file_template();
  int fd = mkstemp(path.data());
  OutputFile()
  {
    if (fd < 0) {
      throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile()
  {
    close(fd);
    unlink(path.c_str());
  }
  std::string contents() const
  {
    std::string written;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(written.size()))) > 0) {
      written.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return written;
  }
};

TEST(Report, ReachesARegularFile)
{
  const OutputFile file;
  const Outcome outcome = run({}, [&] { dup2(file.fd, STDOUT_FILENO); });
  EXPECT_EQ(file.contents(), expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

TEST(Report, LeavesStandardInputUnread)
{
  Pipe input;
  ASSERT_EQ(fcntl(input.write_end, F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  std::size_t filled = 0;
  ssize_t n = 0;
  while ((n = write(input.write_end, chunk.data(), chunk.size())) > 0) {
    filled += static_cast<std::size_t>(n);
  }
  // Closed first, so that a program reading to the end would not hang.
  input.close_write();
  const Outcome outcome = run({}, [&] { dup2(input.read_end, STDIN_FILENO); });

  std::size_t left = 0;
  std::array<char, 4096> buffer{};
  while ((n = read(input.read_end, buffer.data(), buffer.size())) > 0) {
    left += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(left, filled);
  EXPECT_EQ(outcome.out, expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

// Names a case of a parameterized test after its table entry.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& case_info)
{
  return case_info.param.name;
}

// ---- Inputs the program must not care about ----

struct Situation {
  const char* name;
  std::vector<std::string> args;
  std::function<void()> prepare;
  std::vector<const char*> env;  // the whole environment; empty means none
};

std::vector<const char*> inherited_environment()
{
  std::vector<const char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.push_back(*entry);
  }
  return env;
}

// An environment as execve takes it: the entries, then a null pointer.
std::vector<char*> environment_block(const std::vector<const char*>& entries)
{
  std::vector<char*> block;
  for (const char* entry : entries) {
    block.push_back(const_cast<char*>(entry));
  }
  block.push_back(nullptr);
  return block;
}

void PrintTo(const Situation& situation, std::ostream* os)
{
  *os << situation.name;
}

class IgnoredInput : public testing::TestWithParam<Situation> {};

TEST_P(IgnoredInput, GivesTheSameReport)
{
  const Situation& situation = GetParam();
  std::vector<char*> env = environment_block(situation.env);
  const Outcome outcome = run(situation.args, situation.prepare, env.data());
  EXPECT_EQ(outcome.out, expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

INSTANTIATE_TEST_SUITE_P(
    Report, IgnoredInput,
    testing::Values(
        Situation{
            "HelpAndVersionOptions", {"--help", "--version", "-h"}, {}, inherited_environment()},
        Situation{"UnknownOptionsAndOperands",
                  {"-x", "--bogus=1", "-", "--", "file"},
                  {},
                  inherited_environment()},
        Situation{"EmptyAndOddArguments",
                  {"", " ", "\xff\xfe", std::string(10000, 'a')},
                  {},
                  inherited_environment()},
        Situation{"StandardInputClosed", {}, [] { close(STDIN_FILENO); }, inherited_environment()},
        Situation{"StandardInputAnEmptyPipe",
                  {},
                  [] { connect_to_pipe_with_far_end_closed(STDIN_FILENO); },
                  inherited_environment()},
        Situation{"EmptyEnvironment", {}, {}, {}},
        // What a user meets most: a locale the machine does not have, on
        // which a program that asks the environment for its locale dies.
        Situation{
            "LocaleThisMachineLacks", {}, {}, {"LANG=xx_XX.invalid", "LC_ALL=xx_XX.invalid"}}),
    case_name<Situation>);

// Runs a helper tool to its end, its output discarded; true when it exits 0
// or, as localedef does on warnings only, 1.
bool run_tool(std::vector<std::string> words)
{
  std::vector<char*> argv = argv_of(words);
  const pid_t pid = fork();
  if (pid == 0) {
    redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) {
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// A locale that exists and would change the report: it groups every digit,
// so a program that took its number format from the environment would print
// "3.2" for 32. It is made afresh in a folder of this run's own and tried
// through each variable that can name it on its own.
//
// Static glibc gives the classic number format whatever locale is asked for,
// so against a static build these cases pass even for a program that took
// the environment's locale; the dynamic builds the suite also runs against
// (under the sanitizers and valgrind) are the ones that catch it.
class MadeLocale : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite()
  {
    std::string folder = testing::TempDir() + "size-report-locales-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      return;
    }
    locales = folder;
    const std::string source = locales + "/grouped.src";
    if (FILE* file = std::fopen(source.c_str(), "w")) {
      for (const char* category :
           {"CTYPE", "COLLATE", "MONETARY", "TIME", "MESSAGES", "PAPER", "NAME", "ADDRESS",
            "TELEPHONE", "MEASUREMENT", "IDENTIFICATION"}) {
        std::fprintf(file, "LC_%s\ncopy \"POSIX\"\nEND LC_%s\n", category, category);
      }
      std::fputs(
          "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 1\nEND LC_NUMERIC\n",
          file);
      std::fclose(file);
    }
    const std::string compiled = locales + "/" + name;
    made = run_tool({"localedef", "-i", source, "-f", "UTF-8", compiled}) &&
           access((compiled + "/LC_NUMERIC").c_str(), F_OK) == 0;
  }

  static void TearDownTestSuite()
  {
    if (!locales.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(locales, ignored);
    }
  }

  static inline const std::string name = "eo_XX";
  static inline std::string locales;
  static inline bool made = false;
};

TEST_P(MadeLocale, DoesNotChangeTheReport)
{
  if (!made) {
    GTEST_SKIP() << "localedef could not make a test locale here (on Debian it needs the "
                    "locales package)";
  }
  const std::string locpath = "LOCPATH=" + locales;
  const std::string setting = std::string(GetParam()) + "=" + name;
  std::vector<char*> env = environment_block({locpath.c_str(), setting.c_str()});
  const Outcome outcome = run({}, {}, env.data());
  EXPECT_EQ(outcome.out, expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

INSTANTIATE_TEST_SUITE_P(Report, MadeLocale, testing::Values("LC_ALL", "LC_NUMERIC", "LANG"),
                         [](const testing::TestParamInfo<const char*>& variable) {
                           return std::string("NamedBy") + variable.param;
                         });

// ---- Output that cannot be written ----

struct BrokenOutput {
  const char* name;
  std::function<void()> prepare;
  int error;
  Inapplicable inapplicable = {};
  int error_on_windows = 0;  // where Windows' C runtime reports another
};

void PrintTo(const BrokenOutput& broken, std::ostream* os)
{
  *os << broken.name;
}

class WriteFailure : public testing::TestWithParam<BrokenOutput> {};

TEST_P(WriteFailure, IsReportedOnStandardErrorWithStatusOne)
{
  const BrokenOutput& broken = GetParam();
  SKIP_WHERE_INAPPLICABLE(broken.inapplicable);
  const Outcome outcome = run({}, broken.prepare);
  const bool windows_error = target_system == System::Windows && broken.error_on_windows != 0;
  EXPECT_EQ(outcome.err, write_error(windows_error ? broken.error_on_windows : broken.error));
  EXPECT_TRUE(exited_with(outcome, 1)) << "wait status " << outcome.status;
}

// For use in the child only: makes `fd` its stdout, a regular file that
// takes `bytes` and refuses the rest, as a device filling up during the
// report would.
void connect_stdout_to_file_taking(int fd, std::size_t bytes)
{
  const rlimit limit{bytes, bytes};
  if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    _exit(126);
  }
  dup2(fd, STDOUT_FILENO);
  signal(SIGXFSZ, SIG_IGN);
}

std::function<void()> file_taking(std::size_t bytes)
{
  return [=] { connect_stdout_to_file_taking(anonymous_file(), bytes); };
}

// The report's size is known only once the command line has given the
// target's sizes, after the table of cases is made.
std::function<void()> file_taking_all_but(std::size_t bytes)
{
  return [=] { connect_stdout_to_file_taking(anonymous_file(), expected_report().size() - bytes); };
}

INSTANTIATE_TEST_SUITE_P(
    Report, WriteFailure,
    testing::Values(
        BrokenOutput{"FullDevice", [] { redirect(STDOUT_FILENO, "/dev/full", O_WRONLY); }, ENOSPC},
        BrokenOutput{"FileFullInTheThirdRow", file_taking(40), EFBIG, file_limit},
        // The last row's own write fails, or the last few bytes of it: a
        // report cut short at its very end still fails.
        BrokenOutput{"FileFullBeforeTheLastRow",
                     file_taking_all_but(expected_lines().back().size()), EFBIG, file_limit},
        BrokenOutput{"FileFullInTheLastRow", file_taking_all_but(3), EFBIG, file_limit},
        BrokenOutput{"FileFullBeforeTheLastLineFeed", file_taking_all_but(1), EFBIG, file_limit},
        BrokenOutput{"ClosedStandardOutput",
                     [] { close(STDOUT_FILENO); },
                     EBADF,
                     {nullptr,
                      "node opens /dev/null in place of a closed standard stream before "
                      "the program starts"}},
        // Windows' C runtime makes EINVAL of the pipe's ERROR_NO_DATA.
        BrokenOutput{"PipeWithoutReaderAndSigpipeIgnored",
                     [] {
                       connect_to_pipe_with_far_end_closed(STDOUT_FILENO);
                       signal(SIGPIPE, SIG_IGN);
                     },
                     EPIPE,
                     {},
                     EINVAL}),
    case_name<BrokenOutput>);

// The full path of `program` as found on PATH, or "" where it is not there.
std::string find_on_path(const std::string& program)
{
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// A failure that clears: the n-th write to stdout fails once, as on a disk
// that is full until a moment later, and any later write would succeed. The
// report must end before the row that failed rather than go on with a hole
// in it. strace makes the failure; it picks out the writes to the output file
// by its name, so that those of an emulator or launcher around the program
// do not count. The processes it starts are traced too (32-bit wine starts
// 64-bit wine as a child); one that lingers, as wine's server does for a few
// seconds, only makes the case slower.
class PassingWriteFailure : public testing::TestWithParam<std::size_t> {};

TEST_P(PassingWriteFailure, EndsTheReportBeforeTheFailedRow)
{
  const std::size_t failed_row = GetParam();
  const std::string strace = find_on_path("strace");
  if (strace.empty()) {
    GTEST_SKIP() << "no strace here to make one write fail (on Debian, apt-get install strace)";
  }
  const OutputFile file;
  const std::string failure = "inject=write,writev:error=ENOSPC:when=" + std::to_string(failed_row);
  // LeakSanitizer cannot work under a tracer; leaks are the other cases' to find.
  std::vector<const char*> entries = inherited_environment();
  entries.insert(entries.begin(), "ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> env = environment_block(entries);
  const Outcome outcome = run({}, [&] { dup2(file.fd, STDOUT_FILENO); }, env.data(),
                              {strace, "-f", "-qq", "-o", "/dev/null", "-P", file.path, "-e",
                               "trace=write,writev", "-e", failure});

  const std::vector<std::string> lines = expected_lines();
  std::string rows_before;
  for (std::size_t row = 1; row < failed_row; ++row) {
    rows_before += lines.at(row - 1);
  }
  EXPECT_EQ(file.contents(), rows_before);
  EXPECT_EQ(outcome.err, write_error(ENOSPC));
  EXPECT_TRUE(exited_with(outcome, 1)) << "wait status " << outcome.status;
}

// Every row: a program could go on after any one of them.
INSTANTIATE_TEST_SUITE_P(Report, PassingWriteFailure,
                         testing::Range(std::size_t{1}, expected_sizes.size() + 1),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return "InRow" + std::to_string(row.param);
                         });

TEST(Report, FitsAFileThatTakesExactlyTheReport)
{
  SKIP_WHERE_INAPPLICABLE(file_limit);
  const OutputFile file;
  const Outcome outcome =
      run({}, [&] { connect_stdout_to_file_taking(file.fd, expected_report().size()); });
  EXPECT_EQ(file.contents(), expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

// On a stderr shared with other processes, a line written in pieces can be
// torn apart by theirs.
TEST(Report, WritesTheDiagnosticInOneWrite)
{
  const Outcome outcome =
      run_writing_records_to(STDERR_FILENO, [] { redirect(STDOUT_FILENO, "/dev/full", O_WRONLY); });
  EXPECT_EQ(outcome.records, std::vector<std::string>{write_error(ENOSPC)});
  EXPECT_TRUE(exited_with(outcome, 1)) << "wait status " << outcome.status;
}

TEST(Report, EndsBySigpipeWhenThePipeReaderIsGone)
{
  SKIP_WHERE_INAPPLICABLE(
      {"a Windows program gets no SIGPIPE; a pipe without reader is a write error there",
       "node ignores SIGPIPE for the program; a pipe without reader is a write error there",
       "qemu ignores SIGPIPE; a pipe without reader is a write error there"});
  const Outcome outcome = run({}, [] { connect_to_pipe_with_far_end_closed(STDOUT_FILENO); });
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGPIPE)
      << "wait status " << outcome.status;
}

}  // namespace

namespace {

// "1,1,4,4,8,2,8,32,1": the nine values of a foreign target's report.
bool parse_sizes(const std::string& text)
{
  std::vector<std::size_t> sizes;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string field = text.substr(start, end - start);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    sizes.push_back(std::stoul(field));
    start = end + 1;
  }
  if (sizes.size() != expected_sizes.size()) {
    return false;
  }
  expected_sizes = sizes;
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const std::string option = argv[first];
    const std::string sizes_option = "--sizes=";
    if (option.compare(0, sizes_option.size(), sizes_option) == 0 &&
        parse_sizes(option.substr(sizes_option.size()))) {
      foreign_target = true;
    } else if (option == "--system=Windows") {
      target_system = System::Windows;
    } else if (option == "--system=WASI") {
      target_system = System::Wasi;
    } else if (option == "--system=Generic") {
      target_system = System::Semihosting;
    } else if (option != "--system=Linux") {
      first = argc;
    }
  }
  if (first >= argc) {
    std::fprintf(
        stderr,
        "usage: %s [gtest options] [--sizes=N,... (nine)] [--system=Linux|Windows|WASI|Generic] "
        "PROGRAM [ARGS...]\n",
        argv[0]);
    return 2;
  }
  program_command.assign(argv + first, argv + argc);
  return RUN_ALL_TESTS();
}
