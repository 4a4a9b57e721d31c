// Standard streams for a board on its own, with no debug host: stdout and
// stderr go out of the board's first UART at 115200 baud, 8N1, a byte at a
// time, so that each line is on the wire before the next is formatted. A
// serial port cannot tell the program that a byte was lost, so no write
// fails. There is no host to return a status to either: after the report the
// processor sleeps for good (a reset request would make a board print the
// report over and over). A processor fault prints one line and halts.
//
// The build names the board's UART: SIZE_REPORT_UART_CMSDK (Arm's CMSDK APB
// UART, on the MPS2 and MPS3 boards) or SIZE_REPORT_UART_NRF51 (the micro:bit's
// nRF51), its base address SIZE_REPORT_UART_BASE and its 115200-baud setting
// SIZE_REPORT_UART_BAUD (a divisor of the CMSDK UART's clock, or the nRF51's
// BAUDRATE value).
#include <stdint.h>
#include <stdio.h>

static volatile uint32_t* reg(uintptr_t address)
{
  return (volatile uint32_t*)address;
}

#define UART(offset) (*reg(SIZE_REPORT_UART_BASE + (offset)))

#if defined(SIZE_REPORT_UART_CMSDK)

enum { DATA = 0x00, STATE = 0x04, CTRL = 0x08, BAUDDIV = 0x10 };
enum { TX_FULL = 1u << 0, TX_ENABLE = 1u << 0 };

static void start_uart(void)
{
  UART(BAUDDIV) = SIZE_REPORT_UART_BAUD;
  UART(CTRL) = TX_ENABLE;
}

static void send(char c)
{
  while ((UART(STATE) & TX_FULL) != 0) {
  }
  UART(DATA) = (uint8_t)c;
}

#elif defined(SIZE_REPORT_UART_NRF51)

enum {
  TASKS_STARTTX = 0x008,
  EVENTS_TXDRDY = 0x11C,
  ENABLE = 0x500,
  PSELTXD = 0x50C,
  PSELRXD = 0x514,
  TXD = 0x51C,
  BAUDRATE = 0x524,
  CONFIG = 0x56C,
};
// The micro:bit's interface chip reads the nRF51's TX on pin P0.24.
enum { TX_PIN = 24, ENABLE_UART = 4, NO_PIN = 0xFFFFFFFFu };
#define CLOCK_TASKS_HFCLKSTART (*reg(0x40000000u))
#define CLOCK_EVENTS_HFCLKSTARTED (*reg(0x40000100u))
#define GPIO_OUTSET (*reg(0x50000508u))
#define GPIO_PIN_CNF_TX (*reg(0x50000700u + 4u * TX_PIN))

static void start_uart(void)
{
  // The crystal, for a baud rate the other end can follow.
  CLOCK_EVENTS_HFCLKSTARTED = 0;
  CLOCK_TASKS_HFCLKSTART = 1;
  while (CLOCK_EVENTS_HFCLKSTARTED == 0) {
  }
  // TX an output that idles high, as a serial line does.
  GPIO_OUTSET = 1u << TX_PIN;
  GPIO_PIN_CNF_TX = 1;
  UART(PSELTXD) = TX_PIN;
  UART(PSELRXD) = NO_PIN;
  UART(BAUDRATE) = SIZE_REPORT_UART_BAUD;
  UART(CONFIG) = 0;
  UART(ENABLE) = ENABLE_UART;
  UART(TASKS_STARTTX) = 1;
}

static void send(char c)
{
  UART(EVENTS_TXDRDY) = 0;
  UART(TXD) = (uint8_t)c;
  while (UART(EVENTS_TXDRDY) == 0) {
  }
}

#else
#error "the build names no UART for this board"
#endif

static int put(char c, FILE* file)
{
  (void)file;
  static int started;
  if (!started) {
    start_uart();
    started = 1;
  }
  send(c);
  return (unsigned char)c;
}

// Nothing is ever read: standard input is always at its end.
static int no_input(FILE* file)
{
  (void)file;
  return _FDEV_EOF;
}

static FILE output = FDEV_SETUP_STREAM(put, NULL, NULL, _FDEV_SETUP_WRITE);
static FILE input = FDEV_SETUP_STREAM(NULL, no_input, NULL, _FDEV_SETUP_READ);

FILE* const stdin = &input;
FILE* const stdout = &output;
FILE* const stderr = &output;

// The end of the run, whatever its status: sleep until power goes.
__attribute__((noreturn)) void _exit(int status)
{
  (void)status;
  for (;;) {
    __asm__ volatile("wfi");
  }
}

static void fault(void)
{
  fputs("size-report: processor fault\n", stderr);
  _exit(134);
}

// picolibc's names for the fault handlers, its own spelling of "memmanage"
// included.
void arm_hardfault_isr(void) __attribute__((alias("fault")));
void arm_memmange_isr(void) __attribute__((alias("fault")));
void arm_busfault_isr(void) __attribute__((alias("fault")));
void arm_usagefault_isr(void) __attribute__((alias("fault")));
