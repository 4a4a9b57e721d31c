// Black-box tests: start size-report as a real process and check what it
// hands the operating system on its standard streams, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// The command that starts the program under test, possibly behind a launcher
// such as valgrind; given on the test binary's command line.
std::vector<std::string> program_command;

struct Outcome {
  std::string out;  // empty when the child's stdout was sent elsewhere
  std::string err;
  int status = 0;  // as returned by waitpid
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

// Reads both pipes to their end at once, so that a child writing much to one
// of them cannot stall while the other is being drained.
void drain(int out_fd, int err_fd, Outcome& outcome)
{
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) {
        continue;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = read(fds[k].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[k]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
}

// Starts the program with extra arguments; `prepare` runs in the child just
// before exec, after stdout and stderr have been connected to capture pipes,
// so it can redirect or close them.
Outcome run(const std::vector<std::string>& args = {}, const std::function<void()>& prepare = {},
            char** env = environ)
{
  std::vector<std::string> words = program_command;
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    dup2(out.write_end, STDOUT_FILENO);
    dup2(err.write_end, STDERR_FILENO);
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
  drain(out.read_end, err.read_end, outcome);
  while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

bool exited_with(const Outcome& outcome, int code)
{
  return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

// The report as this target's compiler sees it: the test is built for the
// same target and against the same library as the program.
std::vector<std::string> expected_lines()
{
  const std::pair<const char*, std::size_t> rows[] = {
      {"Character sizeof = ", sizeof(char)},
      {"Bool sizeof = ", sizeof(bool)},
      {"Integer sizeof = ", sizeof(int)},
      {"Float sizeof = ", sizeof(float)},
      {"Double sizeof = ", sizeof(double)},
      {"Short sizeof = ", sizeof(short)},
      {"Long sizeof = ", sizeof(long int)},
      {"String sizeof = ", sizeof(std::string)},
      {"String sizeof = ", 1},
  };
  std::vector<std::string> lines;
  for (const auto& [label, value] : rows) {
    lines.push_back(label + std::to_string(value) + "\n");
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

std::string write_error(int error)
{
  return std::string("size-report: write error: ") + std::strerror(error) + "\n";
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
// read back is exactly what one write handed over.
TEST(Report, WritesEachLineAsItsOwnWriteInOrder)
{
  std::array<int, 2> sockets{};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()), 0);
  const Outcome outcome = run({}, [&] { dup2(sockets[1], STDOUT_FILENO); });
  close(sockets[1]);

  std::vector<std::string> writes;
  std::array<char, 4096> record{};
  ssize_t n = 0;
  while ((n = recv(sockets[0], record.data(), record.size(), MSG_DONTWAIT)) > 0) {
    writes.emplace_back(record.data(), static_cast<std::size_t>(n));
  }
  close(sockets[0]);
  EXPECT_EQ(writes, expected_lines());
  EXPECT_TRUE(exited_with(outcome, 0)) << "wait status " << outcome.status;
}

// A file in the test's temporary folder, already removed, open for reading
// and writing.
int anonymous_file()
{
  std::string path = testing::TempDir() + "size-report-test-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) {
    unlink(path.c_str());
  }
  return fd;
}

TEST(Report, ReachesARegularFile)
{
  const int fd = anonymous_file();
  ASSERT_GE(fd, 0);
  const Outcome outcome = run({}, [&] { dup2(fd, STDOUT_FILENO); });

  std::string written;
  if (FILE* file = fdopen(fd, "rb")) {
    std::rewind(file);
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      written.append(buffer.data(), n);
    }
    std::fclose(file);
  }
  EXPECT_EQ(written, expected_report());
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

const std::vector<const char*> foreign_locale = {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8",
                                                 "LC_NUMERIC=ar_EG.UTF-8"};

void PrintTo(const Situation& situation, std::ostream* os)
{
  *os << situation.name;
}

class IgnoredInput : public testing::TestWithParam<Situation> {};

TEST_P(IgnoredInput, GivesTheSameReport)
{
  const Situation& situation = GetParam();
  std::vector<char*> env;
  for (const char* entry : situation.env) {
    env.push_back(const_cast<char*>(entry));
  }
  env.push_back(nullptr);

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
        Situation{"StandardInputAtEnd",
                  {},
                  [] { redirect(STDIN_FILENO, "/dev/null", O_RDONLY); },
                  inherited_environment()},
        Situation{"EmptyEnvironment", {}, {}, {}},
        Situation{"ForeignLocale", {}, {}, foreign_locale}),
    case_name<Situation>);

// ---- Output that cannot be written ----

struct BrokenOutput {
  const char* name;
  std::function<void()> prepare;
  int error;
};

void PrintTo(const BrokenOutput& broken, std::ostream* os)
{
  *os << broken.name;
}

class WriteFailure : public testing::TestWithParam<BrokenOutput> {};

TEST_P(WriteFailure, IsReportedOnStandardErrorWithStatusOne)
{
  const BrokenOutput& broken = GetParam();
  const Outcome outcome = run({}, broken.prepare);
  EXPECT_EQ(outcome.err, write_error(broken.error));
  EXPECT_TRUE(exited_with(outcome, 1)) << "wait status " << outcome.status;
}

// For use in the child only: a pipe whose reader is gone before the program
// starts.
void connect_stdout_to_widowed_pipe()
{
  std::array<int, 2> fds{};
  if (pipe(fds.data()) != 0) {
    _exit(126);
  }
  close(fds[0]);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
}

// For use in the child only: a regular file that takes 40 bytes (two lines
// and the start of the third) and refuses the rest, as a device filling up
// halfway through the report would.
void connect_stdout_to_file_filling_up()
{
  const int fd = anonymous_file();
  const rlimit limit{40, 40};
  if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    _exit(126);
  }
  dup2(fd, STDOUT_FILENO);
  close(fd);
  signal(SIGXFSZ, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(
    Report, WriteFailure,
    testing::Values(BrokenOutput{"FullDevice",
                                 [] { redirect(STDOUT_FILENO, "/dev/full", O_WRONLY); }, ENOSPC},
                    BrokenOutput{"FileFillingUpHalfway", connect_stdout_to_file_filling_up, EFBIG},
                    BrokenOutput{"ClosedStandardOutput", [] { close(STDOUT_FILENO); }, EBADF},
                    BrokenOutput{"PipeWithoutReaderAndSigpipeIgnored",
                                 [] {
                                   connect_stdout_to_widowed_pipe();
                                   signal(SIGPIPE, SIG_IGN);
                                 },
                                 EPIPE}),
    case_name<BrokenOutput>);

TEST(Report, EndsBySigpipeWhenThePipeReaderIsGone)
{
  const Outcome outcome = run({}, connect_stdout_to_widowed_pipe);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGPIPE)
      << "wait status " << outcome.status;
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [gtest options] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  program_command.assign(argv + 1, argv + argc);
  return RUN_ALL_TESTS();
}
