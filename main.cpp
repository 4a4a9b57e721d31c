// size-report: print how many bytes the basic types and std::string take on
// the target this program was built for.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#ifdef _WIN32
  // Windows' C runtime would end each line in CR LF; the output is the same
  // bytes on every target, a line feed ending each line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifndef __PICOLIBC__
  // Standard output's buffer from static storage rather than the heap: short
  // of memory, the C library would go unbuffered and write each line in
  // pieces. (A board's streams are the program's own: the semihosting ones
  // with a static buffer, the serial ones with none, writing a byte at a time.)
  // Should the library refuse, its own buffering still writes whole lines.
  static std::array<char, BUFSIZ> output_buffer;
  (void)std::setvbuf(stdout, output_buffer.data(), _IOFBF, output_buffer.size());
#endif
  // A failure that gives no reason of its own must not report a stale one.
  errno = 0;
  const std::string str = "a";
  const char c{};
  const bool b{};
  const int i{};
  const float f{};
  const double d{};
  const short s{};
  const long int l{};

  // std::endl flushes, so each line reaches the system before the next one
  // is formatted and a reader sees the report as it is written.
  std::cout << "Character sizeof = " << sizeof c << std::endl;
  std::cout << "Bool sizeof = " << sizeof b << std::endl;
  std::cout << "Integer sizeof = " << sizeof i << std::endl;
  std::cout << "Float sizeof = " << sizeof f << std::endl;
  std::cout << "Double sizeof = " << sizeof d << std::endl;
  std::cout << "Short sizeof = " << sizeof s << std::endl;
  std::cout << "Long sizeof = " << sizeof l << std::endl;
  // The object itself, not the characters it holds.
  std::cout << "String sizeof = " << sizeof str << std::endl;  // NOLINT(bugprone-sizeof-container)
  std::cout << "String sizeof = " << str.size() << std::endl;

  // A failed write leaves the stream failed and skips the later rows; a
  // caller redirecting the report must not mistake that for success.
  if (!std::cout) {
    const int error = errno;
    // Put together without the heap, which may be what ran out, and written
    // at once, so that the line cannot be torn apart by other writers on a
    // shared stderr. A failure that set no reason is still the device's.
    const std::string_view prefix = "size-report: write error: ";
    const std::string_view reason = std::strerror(error != 0 ? error : EIO);
    constexpr std::size_t longest_diagnostic = 200;
    std::array<char, longest_diagnostic> diagnostic{};
    std::size_t length = prefix.copy(diagnostic.data(), prefix.size());
    length += reason.copy(&diagnostic.at(length), diagnostic.size() - length - 1);
    diagnostic.at(length++) = '\n';
    std::cerr.write(diagnostic.data(), static_cast<std::streamsize>(length));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
