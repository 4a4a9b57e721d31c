// Standard streams for a microcontroller run by a debug host: stdout and
// stderr are the host's own, through Arm semihosting (under qemu, qemu's
// stdout and stderr). Each stream hands a whole line, or a full buffer, to
// the host in one SYS_WRITE, so that a reader sees each line as it is
// written. A write the host refuses sets the stream's error, with EIO as the
// reason: the host tells how much went unwritten, not why.
#include <errno.h>
#include <semihost.h>
#include <stdio.h>
#include <stdlib.h>

struct line_stream {
  FILE file;  // first, so that the library's FILE * is this stream's too
  int mode;   // SYS_OPEN's mode for ":tt": 4 ("w") is stdout, 8 ("a") stderr
  int handle;
  size_t length;
  char line[256];
};

static int hand_over(struct line_stream* stream)
{
  if (stream->length == 0) {
    return 0;
  }
  if (stream->handle < 0) {
    stream->handle = sys_semihost_open(":tt", stream->mode);
  }
  const uintptr_t unwritten =
      stream->handle < 0 ? stream->length
                         : sys_semihost_write(stream->handle, stream->line, stream->length);
  stream->length = 0;
  if (unwritten != 0) {
    errno = EIO;
    return _FDEV_ERR;
  }
  return 0;
}

static int put(char c, FILE* file)
{
  struct line_stream* stream = (struct line_stream*)file;
  stream->line[stream->length++] = c;
  if (c == '\n' || stream->length == sizeof stream->line) {
    return hand_over(stream);
  }
  return 0;
}

static int flush(FILE* file)
{
  return hand_over((struct line_stream*)file);
}

// Nothing is ever read: standard input is always at its end.
static int no_input(FILE* file)
{
  (void)file;
  return _FDEV_EOF;
}

static struct line_stream output = {
    .file = FDEV_SETUP_STREAM(put, NULL, flush, _FDEV_SETUP_WRITE), .mode = 4, .handle = -1};
static struct line_stream errors = {
    .file = FDEV_SETUP_STREAM(put, NULL, flush, _FDEV_SETUP_WRITE), .mode = 8, .handle = -1};
static FILE input = FDEV_SETUP_STREAM(NULL, no_input, NULL, _FDEV_SETUP_READ);

FILE* const stdin = &input;
FILE* const stdout = &output.file;
FILE* const stderr = &errors.file;

// A processor fault is reported on stderr, never on stdout where the report
// goes, and ends the run as abort() would.
static void fault(void)
{
  fputs("size-report: processor fault\n", stderr);
  fflush(stderr);
  _Exit(134);
}

// picolibc's names for the fault handlers, its own spelling of "memmanage"
// included.
void arm_hardfault_isr(void) __attribute__((alias("fault")));
void arm_memmange_isr(void) __attribute__((alias("fault")));
void arm_busfault_isr(void) __attribute__((alias("fault")));
void arm_usagefault_isr(void) __attribute__((alias("fault")));
