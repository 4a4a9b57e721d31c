// Black-box tests: start size-report as a real process and check what it
// hands the operating system on its standard streams, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <concepts>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/target.hpp"

namespace {

using harness::Outcome;
using harness::OutputFile;
using harness::RunOptions;
using target::System;

// Runs the program under test with `args` after its own command.
Outcome run_program(const RunOptions& options = {}, const std::vector<std::string>& args = {})
{
  std::vector<std::string> command = target::program();
  command.insert(command.end(), args.begin(), args.end());
  return harness::run(command, options);
}

// Runs the program under strace with `trace_options`, tracing the processes
// it starts too (an emulator's, such as 32-bit wine starting 64-bit wine).
// Only the traced calls stop the processes (--seccomp-bpf): wine makes so
// many others that stopping at each would take a minute a run.
Outcome run_traced(const std::string& strace, const std::vector<std::string>& trace_options,
                   RunOptions options)
{
  std::vector<std::string> command = {strace, "-f", "--seccomp-bpf", "-qq"};
  command.insert(command.end(), trace_options.begin(), trace_options.end());
  command.insert(command.end(), target::program().begin(), target::program().end());
  // LeakSanitizer cannot work under a tracer; leaks are the other cases' to find.
  std::vector<std::string> environment =
      options.environment.value_or(harness::inherited_environment());
  environment.insert(environment.begin(), "ASAN_OPTIONS=detect_leaks=0");
  options.environment = environment;
  return harness::run(command, options);
}

// ---- What the program should write ----

std::vector<std::string> expected_lines()
{
  const std::array<const char*, 9> labels = {
      "Character sizeof = ", "Bool sizeof = ",   "Integer sizeof = ",
      "Float sizeof = ",     "Double sizeof = ", "Short sizeof = ",
      "Long sizeof = ",      "String sizeof = ", "String sizeof = ",
  };
  std::vector<std::string> lines;
  for (std::size_t row = 0; row < labels.size(); ++row) {
    lines.push_back(labels.at(row) + std::to_string(target::sizes().at(row)) + "\n");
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

// The rows before `row` (counted from 1), as a report cut short there holds.
std::string rows_before(std::size_t row)
{
  const std::vector<std::string> lines = expected_lines();
  std::string rows;
  for (std::size_t k = 1; k < row; ++k) {
    rows += lines.at(k - 1);
  }
  return rows;
}

// The diagnostic for a write that failed with `error`, in the words of the
// target's C library. A debug host tells only that a write failed, not why,
// so on a board the reason is always EIO; WASI's C library (musl's words)
// and the boards' (picolibc) call it "I/O error".
std::string write_error(int error)
{
  const bool board = target::system() == System::Generic;
  const bool io_error = board || error == EIO;
  const std::string reason =
      io_error && (board || target::system() == System::WASI) ? "I/O error" : std::strerror(error);
  return "size-report: write error: " + reason + "\n";
}

// A whole report, nothing on stderr, status 0.
void expect_full_report(const Outcome& outcome, const std::string& written)
{
  EXPECT_EQ(written, expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_PRED1(testing::ExitedWithCode(0), outcome.status);
}

// ---- Where a situation cannot be set up ----

// Why a case cannot apply on the target's platform, or nullptr where it can.
struct Inapplicable {
  const char* on_windows = nullptr;
  const char* on_wasi = nullptr;
  const char* on_generic = nullptr;
};

const char* reason_to_skip(const Inapplicable& inapplicable)
{
  switch (target::system()) {
    case System::Windows:
      return inapplicable.on_windows;
    case System::WASI:
      return inapplicable.on_wasi;
    case System::Generic:
      return inapplicable.on_generic;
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
    .on_windows =
        "under wine the file size limit binds the wineserver it starts as well, and "
        "the program sees the limit as EINVAL"};

// A case of a table, as GoogleTest shows it and names its test
// (testing::PrintToStringParamName): after the case's label().
template <typename Case>
concept LabelledCase = requires(const Case& labelled)
{
  {
    label(labelled)
    } -> std::convertible_to<std::string>;
};

template <LabelledCase Case>
void PrintTo(const Case& labelled, std::ostream* os)
{
  *os << label(labelled);
}

// For use in the child only: stdout a file that takes `bytes` and refuses
// the rest, as a device filling up during the report would.
std::function<void()> file_taking(std::size_t bytes)
{
  return [=] {
    harness::connect_stdout_to_file_limited_to(harness::anonymous_file(), bytes);
    harness::set_signal(SIGXFSZ, SIG_IGN);
  };
}

// The report's size is known only once the command line has given the
// target's sizes, after the tables of cases are made.
std::function<void()> file_taking_all_but(std::size_t bytes)
{
  return [=] { file_taking(expected_report().size() - bytes)(); };
}

// ---- The report ----

TEST(Report, ShowsThisTargetsSizesByteForByte)
{
  const Outcome outcome = run_program();
  expect_full_report(outcome, outcome.out);
}

TEST(Report, IsTheReferenceReportOnX86_64WithLibstdcxx)
{
  if (target::is_foreign()) {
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
  EXPECT_EQ(run_program().out, reference);
#else
  GTEST_SKIP() << "not x86-64 with libstdc++'s current string ABI";
#endif
}

// A socket of records keeps the boundary of every write(2), so each record
// read back is exactly what one write handed over.
TEST(Report, WritesEachLineAsItsOwnWriteInOrder)
{
  const Outcome outcome = run_program({.records_stream = STDOUT_FILENO});
  EXPECT_EQ(outcome.records, expected_lines());
  EXPECT_PRED1(testing::ExitedWithCode(0), outcome.status);
}

TEST(Report, ReachesARegularFile)
{
  const OutputFile file;
  const Outcome outcome =
      run_program({.prepare = [&] { harness::duplicate_onto(file.fd(), STDOUT_FILENO); }});
  expect_full_report(outcome, file.contents());
}

// A log that the report is added to keeps what it held.
TEST(Report, IsAppendedToALog)
{
  const OutputFile file;
  const std::string earlier = "an earlier line\nand another\n";
  ASSERT_EQ(write(file.fd(), earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));
  const Outcome outcome = run_program({.prepare = [&] {
    harness::redirect(STDOUT_FILENO, file.path().c_str(), O_WRONLY | O_APPEND);
  }});
  EXPECT_EQ(file.contents(), earlier + expected_report());
  EXPECT_EQ(outcome.err, "");
  EXPECT_PRED1(testing::ExitedWithCode(0), outcome.status);
}

// Where people look at it most: a terminal, in raw mode so that the
// terminal's own line discipline adds nothing to what the program wrote.
TEST(Report, ReachesATerminalByteForByte)
{
  SKIP_WHERE_INAPPLICABLE(
      {.on_windows = "wine puts its own console between the program and a terminal",
       .on_generic = "qemu's semihosting console is its own stdout"});
  const harness::Terminal terminal;
  const RunOptions on_terminal = {.prepare = [&] { terminal.connect(STDOUT_FILENO); }};
  const std::string strace = harness::find_on_path("strace");
  if (strace.empty()) {
    const Outcome outcome = run_program(on_terminal);
    expect_full_report(outcome, terminal.drain());
    GTEST_SKIP() << "no strace here to count the writes (on Debian, apt-get install strace)";
  }
  // What the program hands the terminal, write by write.
  const OutputFile trace;
  const Outcome outcome = run_traced(
      strace, {"-o", trace.path(), "-P", terminal.name(), "-e", "trace=write,writev"}, on_terminal);
  expect_full_report(outcome, terminal.drain());
  // Each traced write's result, the bytes it handed over; a write of nothing
  // (as node makes after each line) hands nothing over and is left out.
  std::vector<std::size_t> written;
  std::istringstream log(trace.contents());
  for (std::string line; std::getline(log, line);) {
    const std::size_t result = line.rfind(" = ");
    if (line.find("write") != std::string::npos && result != std::string::npos) {
      const long long bytes = std::strtoll(line.c_str() + result + 3, nullptr, 10);
      if (bytes > 0) {
        written.push_back(static_cast<std::size_t>(bytes));
      }
    }
  }
  std::vector<std::size_t> line_lengths;
  for (const std::string& line : expected_lines()) {
    line_lengths.push_back(line.size());
  }
  EXPECT_EQ(written, line_lengths) << trace.contents();
}

TEST(Report, FitsAFileThatTakesExactlyTheReport)
{
  SKIP_WHERE_INAPPLICABLE(file_limit);
  const OutputFile file;
  const Outcome outcome = run_program({.prepare = [&] {
    harness::connect_stdout_to_file_limited_to(file.fd(), expected_report().size());
  }});
  expect_full_report(outcome, file.contents());
}

TEST(Report, LeavesStandardInputUnread)
{
  harness::Pipe input;
  const std::size_t filled = input.fill();
  // Closed first, so that a program reading to the end would not hang.
  input.close_write();
  const Outcome outcome =
      run_program({.prepare = [&] { harness::duplicate_onto(input.read_end(), STDIN_FILENO); }});
  EXPECT_EQ(input.drain(), filled);
  expect_full_report(outcome, outcome.out);
}

// ---- Inputs the program must not care about ----

struct Situation {
  const char* name;
  std::vector<std::string> args;
  RunOptions options;
};

std::string label(const Situation& situation)
{
  return situation.name;
}

class IgnoredInput : public testing::TestWithParam<Situation> {};

TEST_P(IgnoredInput, GivesTheSameReport)
{
  const Situation& situation = GetParam();
  const Outcome outcome = run_program(situation.options, situation.args);
  expect_full_report(outcome, outcome.out);
}

INSTANTIATE_TEST_SUITE_P(
    Report, IgnoredInput,
    testing::Values(
        Situation{"HelpAndVersionOptions", {"--help", "--version", "-h"}, {}},
        Situation{"UnknownOptionsAndOperands", {"-x", "--bogus=1", "-", "--", "file"}, {}},
        Situation{"EmptyAndOddArguments", {"", " ", "\xff\xfe", std::string(10000, 'a')}, {}},
        Situation{"StandardInputClosed", {}, {.prepare = [] { close(STDIN_FILENO); }}},
        Situation{"StandardInputAnEmptyPipe",
                  {},
                  {.prepare = [] { harness::connect_to_pipe_with_far_end_closed(STDIN_FILENO); }}},
        Situation{"EmptyEnvironment", {}, {.environment = std::vector<std::string>{}}},
        // What a user meets most: a locale the machine does not have, on
        // which a program that asks the environment for its locale dies.
        Situation{"LocaleThisMachineLacks",
                  {},
                  {.environment = std::vector<std::string>{"LANG=xx_XX.invalid",
                                                           "LC_ALL=xx_XX.invalid"}}}),
    testing::PrintToStringParamName());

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
    std::string definition;
    for (const char* category : {"CTYPE", "COLLATE", "MONETARY", "TIME", "MESSAGES", "PAPER",
                                 "NAME", "ADDRESS", "TELEPHONE", "MEASUREMENT", "IDENTIFICATION"}) {
      definition.append("LC_").append(category).append("\ncopy \"POSIX\"\nEND LC_");
      definition.append(category).append("\n");
    }
    definition +=
        "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 1\nEND LC_NUMERIC\n";
    std::ofstream file(source);
    file << definition;
    file.close();
    const std::string compiled = locales + "/" + name;
    const std::string localedef = harness::find_on_path("localedef");
    if (file.fail() || localedef.empty()) {
      return;
    }
    // localedef exits 1 where it only warns.
    const int status = harness::run({localedef, "-i", source, "-f", "UTF-8", compiled}).status;
    made = (testing::ExitedWithCode(0)(status) || testing::ExitedWithCode(1)(status)) &&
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
  const Outcome outcome = run_program(
      {.environment = std::vector<std::string>{"LOCPATH=" + locales, GetParam() + ("=" + name)}});
  expect_full_report(outcome, outcome.out);
}

INSTANTIATE_TEST_SUITE_P(Report, MadeLocale, testing::Values("LC_ALL", "LC_NUMERIC", "LANG"),
                         [](const testing::TestParamInfo<const char*>& variable) {
                           return std::string("NamedBy") + variable.param;
                         });

// ---- Output that cannot be written ----

// The error a failed write is reported with: `error`, or where Windows' C
// runtime makes another of it, `on_windows` there.
struct ReportedError {
  int error;
  int on_windows = 0;
};

std::string diagnostic_for(const ReportedError& reported)
{
  const bool windows_error = target::system() == System::Windows && reported.on_windows != 0;
  return write_error(windows_error ? reported.on_windows : reported.error);
}

struct BrokenOutput {
  const char* name;
  std::function<void()> prepare;
  ReportedError reported;
  Inapplicable inapplicable = {};
};

std::string label(const BrokenOutput& broken)
{
  return broken.name;
}

class WriteFailure : public testing::TestWithParam<BrokenOutput> {};

TEST_P(WriteFailure, IsReportedOnStandardErrorWithStatusOne)
{
  const BrokenOutput& broken = GetParam();
  SKIP_WHERE_INAPPLICABLE(broken.inapplicable);
  const Outcome outcome = run_program({.prepare = broken.prepare});
  EXPECT_EQ(outcome.err, diagnostic_for(broken.reported));
  EXPECT_PRED1(testing::ExitedWithCode(1), outcome.status);
}

INSTANTIATE_TEST_SUITE_P(
    Report, WriteFailure,
    testing::Values(
        BrokenOutput{.name = "FullDevice",
                     .prepare = [] { harness::redirect(STDOUT_FILENO, "/dev/full", O_WRONLY); },
                     .reported = {ENOSPC}},
        BrokenOutput{.name = "FileFullInTheThirdRow",
                     .prepare = file_taking(40),
                     .reported = {EFBIG},
                     .inapplicable = file_limit},
        // The last row's own write fails, or the last few bytes of it: a
        // report cut short at its very end still fails.
        BrokenOutput{.name = "FileFullBeforeTheLastRow",
                     .prepare = file_taking_all_but(expected_lines().back().size()),
                     .reported = {EFBIG},
                     .inapplicable = file_limit},
        BrokenOutput{.name = "FileFullInTheLastRow",
                     .prepare = file_taking_all_but(3),
                     .reported = {EFBIG},
                     .inapplicable = file_limit},
        BrokenOutput{.name = "FileFullBeforeTheLastLineFeed",
                     .prepare = file_taking_all_but(1),
                     .reported = {EFBIG},
                     .inapplicable = file_limit},
        BrokenOutput{.name = "ClosedStandardOutput",
                     .prepare = [] { close(STDOUT_FILENO); },
                     .reported = {EBADF},
                     .inapplicable = {.on_wasi = "node opens /dev/null in place of a closed "
                                                 "standard stream before the program starts"}},
        // Windows' C runtime makes EINVAL of the pipe's ERROR_NO_DATA.
        BrokenOutput{.name = "PipeWithoutReaderAndSigpipeIgnored",
                     .prepare =
                         [] {
                           harness::connect_to_pipe_with_far_end_closed(STDOUT_FILENO);
                           harness::set_signal(SIGPIPE, SIG_IGN);
                         },
                     .reported = {.error = EPIPE, .on_windows = EINVAL}}),
    testing::PrintToStringParamName());

// A failure that clears: the write of one row fails once, as on a disk that
// is full until a moment later, a non-blocking output that is full for now,
// or a write interrupted by a signal, and any later write would succeed. The
// report must end before the row that failed rather than go on with a hole
// in it. strace makes the failure; it picks out the writes to the output file
// by its name, so that those of an emulator or launcher around the program
// do not count. The processes it starts are traced too (32-bit wine starts
// 64-bit wine as a child); one that lingers, as wine's server does for a few
// seconds, only makes the case slower.
struct TransientFailure {
  const char* reason;  // as strace names it
  ReportedError reported;
  std::size_t row;
  Inapplicable inapplicable = {};
};

std::string label(const TransientFailure& failure)
{
  return std::string(failure.reason) + "InRow" + std::to_string(failure.row);
}

class TransientWriteFailure : public testing::TestWithParam<TransientFailure> {};

TEST_P(TransientWriteFailure, EndsTheReportBeforeTheFailedRow)
{
  const TransientFailure& failure = GetParam();
  SKIP_WHERE_INAPPLICABLE(failure.inapplicable);
  const std::string strace = harness::find_on_path("strace");
  if (strace.empty()) {
    GTEST_SKIP() << "no strace here to make one write fail (on Debian, apt-get install strace)";
  }
  const OutputFile file;
  const std::string injection = std::string("inject=write,writev:error=") + failure.reason +
                                ":when=" + std::to_string(failure.row);
  const Outcome outcome = run_traced(
      strace, {"-o", "/dev/null", "-P", file.path(), "-e", "trace=write,writev", "-e", injection},
      {.prepare = [&] { harness::duplicate_onto(file.fd(), STDOUT_FILENO); }});

  EXPECT_EQ(file.contents(), rows_before(failure.row));
  EXPECT_EQ(outcome.err, diagnostic_for(failure.reported));
  EXPECT_PRED1(testing::ExitedWithCode(1), outcome.status);
}

// Wine retries a write that would block, and one that was interrupted; node
// one that was interrupted.
const Inapplicable retried_by_wine = {
    .on_windows = "wine retries the write itself, so the program never sees this failure"};
const Inapplicable retried_by_wine_and_node = {
    .on_windows = retried_by_wine.on_windows,
    .on_wasi = "node retries the write itself, so the program never sees this failure"};

// A full device at every row: a program could go on after any one of them;
// the other reasons in a middle row, with rows after it to lose.
std::vector<TransientFailure> transient_failures()
{
  std::vector<TransientFailure> failures;
  for (std::size_t row = 1; row <= target::sizes().size(); ++row) {
    failures.push_back({.reason = "ENOSPC", .reported = {ENOSPC}, .row = row});
  }
  failures.push_back(
      {.reason = "EAGAIN", .reported = {EAGAIN}, .row = 5, .inapplicable = retried_by_wine});
  failures.push_back(
      {.reason = "EINTR", .reported = {EINTR}, .row = 5, .inapplicable = retried_by_wine_and_node});
  // Windows' C runtime makes EINVAL of the I/O error wine reports.
  failures.push_back({.reason = "EIO", .reported = {.error = EIO, .on_windows = EINVAL}, .row = 5});
  return failures;
}

INSTANTIATE_TEST_SUITE_P(Report, TransientWriteFailure, testing::ValuesIn(transient_failures()),
                         testing::PrintToStringParamName());

// A non-blocking output that is full, as when a process sharing the pipe
// made it non-blocking: the first write fails for now, and the report must
// stop there rather than skip a row and carry on.
TEST(Report, FailsOnAFullNonBlockingPipe)
{
  SKIP_WHERE_INAPPLICABLE(retried_by_wine);
  harness::Pipe pipe;
  const std::size_t filled = pipe.fill();
  const Outcome outcome =
      run_program({.prepare = [&] { harness::duplicate_onto(pipe.write_end(), STDOUT_FILENO); }});
  pipe.close_write();
  EXPECT_EQ(pipe.drain(), filled) << "the program wrote to a pipe that had no room";
  EXPECT_EQ(outcome.err, write_error(EAGAIN));
  EXPECT_PRED1(testing::ExitedWithCode(1), outcome.status);
}

// A daemon or cron job may run it with neither stream open: the status is
// all that is left to tell the failure.
TEST(Report, FailsWithBothStandardStreamsClosed)
{
  SKIP_WHERE_INAPPLICABLE(
      {.on_windows = "with neither standard handle, Windows' C runtime may drop what is written "
                     "and report success (32-bit wine's does)",
       .on_wasi = "node opens /dev/null in place of a closed standard stream before the program "
                  "starts"});
  const Outcome outcome = run_program({.prepare = [] {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  }});
  EXPECT_PRED1(testing::ExitedWithCode(1), outcome.status);
}

// Past a file size limit the system ends the program by SIGXFSZ, as it does
// by SIGPIPE, with what the limit let through written.
TEST(Report, EndsBySigxfszAtAFileSizeLimit)
{
  SKIP_WHERE_INAPPLICABLE(
      {.on_windows = file_limit.on_windows,
       .on_wasi = "node ignores SIGXFSZ for the program; the limit is a write error there",
       .on_generic = "qemu ignores SIGXFSZ; the limit is a write error there"});
  const OutputFile file;
  constexpr std::size_t limit = 40;
  const Outcome outcome = run_program(
      {.prepare = [&] { harness::connect_stdout_to_file_limited_to(file.fd(), limit); }});
  EXPECT_EQ(file.contents(), expected_report().substr(0, limit));
  EXPECT_EQ(outcome.err, "");
  EXPECT_PRED1(testing::KilledBySignal(SIGXFSZ), outcome.status);
}

// Short of memory, where the C library still starts but little is left for
// the program: the report still goes out a line per write, a failure is
// still reported, and the program never aborts. Where the program's idle
// twin, linked the same way, cannot start under the limit either, the
// environment is at fault and the case is skipped; anywhere else a crash is
// the program's. Under an emulator or a launcher the limit would bind them
// instead.
class ShortMemory : public testing::TestWithParam<std::size_t> {};

TEST_P(ShortMemory, NeverAbortsNorSplitsALine)
{
  if (target::program().size() != 1) {
    GTEST_SKIP() << "the memory limit would bind the emulator or launcher as well";
  }
  if (target::idle_program().empty()) {
    GTEST_SKIP() << "no idle program (--idle-program) tells whether any program linked this way "
                    "starts under the limit";
  }
  const rlim_t data_limit = GetParam() * 1024;
  const auto limit_memory = [=] {
    const rlimit limit{data_limit, data_limit};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) {
      _exit(126);
    }
  };
  const Outcome idle = harness::run(target::idle_program(), {.prepare = limit_memory});
  if (!testing::ExitedWithCode(0)(idle.status)) {
    GTEST_SKIP() << "the idle program, linked as this one is, cannot start under this limit "
                    "either (wait status "
                 << idle.status << ")";
  }

  const Outcome report = run_program({.prepare = limit_memory, .records_stream = STDOUT_FILENO});
  // A dynamic program's loader maps the program's own libraries, which the
  // idle one's may not match; where it cannot, it ends with 127 before main,
  // saying so, and the program never ran.
  if (testing::ExitedWithCode(127)(report.status) && report.records.empty() &&
      (report.err.find("error while loading shared libraries") != std::string::npos ||
       report.err.find("cannot allocate TLS data structures for initial thread") !=
           std::string::npos)) {
    GTEST_SKIP() << "the dynamic loader cannot start the program under this limit, before main: "
                 << report.err;
  }
  EXPECT_PRED1(testing::ExitedWithCode(0), report.status) << report.err;
  EXPECT_EQ(report.records, expected_lines());

  const Outcome failure = run_program({.prepare = [=] {
    limit_memory();
    harness::redirect(STDOUT_FILENO, "/dev/full", O_WRONLY);
  }});
  EXPECT_PRED1(testing::ExitedWithCode(1), failure.status);
  EXPECT_EQ(failure.err, write_error(ENOSPC));
}

// Through the window where the C library starts but the heap runs out, in
// KiB of data (a dynamic build's loader needs about 200).
INSTANTIATE_TEST_SUITE_P(Report, ShortMemory, testing::Range(std::size_t{120}, std::size_t{520}, 8),
                         [](const testing::TestParamInfo<std::size_t>& kib) {
                           return "DataLimitKiB" + std::to_string(kib.param);
                         });

// On a stderr shared with other processes, a line written in pieces can be
// torn apart by theirs.
TEST(Report, WritesTheDiagnosticInOneWrite)
{
  const Outcome outcome =
      run_program({.prepare = [] { harness::redirect(STDOUT_FILENO, "/dev/full", O_WRONLY); },
                   .records_stream = STDERR_FILENO});
  EXPECT_EQ(outcome.records, std::vector<std::string>{write_error(ENOSPC)});
  EXPECT_PRED1(testing::ExitedWithCode(1), outcome.status);
}

TEST(Report, EndsBySigpipeWhenThePipeReaderIsGone)
{
  SKIP_WHERE_INAPPLICABLE(
      {.on_windows = "a Windows program gets no SIGPIPE; a pipe without reader is a write error "
                     "there",
       .on_wasi = "node ignores SIGPIPE for the program; a pipe without reader is a write error "
                  "there",
       .on_generic = "qemu ignores SIGPIPE; a pipe without reader is a write error there"});
  const Outcome outcome =
      run_program({.prepare = [] { harness::connect_to_pipe_with_far_end_closed(STDOUT_FILENO); }});
  EXPECT_EQ(outcome.err, "");
  EXPECT_PRED1(testing::KilledBySignal(SIGPIPE), outcome.status);
}

}  // namespace
