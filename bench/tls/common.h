// Shared by the handshake programs: argument reading, the TCP connection and
// the phase timer. Each program makes one TLS connection with mutual
// authentication the way cvxctl does (its own roots only, the server name
// checked, ALPN "h2"), completes the handshake, says goodbye and exits 0.
//
//   PROGRAM CA CERT KEY HOST PORT SERVER_NAME [1.2]
//
// With TLS_PHASES=1 in the environment it prints, on standard error, the
// wall and CPU microseconds spent setting up (material and context) and in
// the handshake.
#ifndef BENCH_TLS_COMMON_H
#define BENCH_TLS_COMMON_H

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

struct args {
  const char *ca, *cert, *key, *host, *port, *server_name;
  int tls12;  // restrict to TLS 1.2
};

static inline void die(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  fputc('\n', stderr);
  exit(1);
}

static inline struct args parse_args(int argc, char** argv) {
  if (argc < 7) die("usage: %s CA CERT KEY HOST PORT SERVER_NAME [1.2]", argv[0]);
  struct args a = {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], 0};
  a.tls12 = argc > 7 && strcmp(argv[7], "1.2") == 0;
  return a;
}

static inline int dial(const struct args* a) {
  struct addrinfo hints = {0}, *res = NULL;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(a->host, a->port, &hints, &res) != 0) die("bad address %s:%s", a->host, a->port);
  int fd = socket(res->ai_family, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) die("cannot connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  freeaddrinfo(res);
  return fd;
}

struct phase {
  struct timespec wall, cpu;
};

static inline struct phase now(void) {
  struct phase p;
  clock_gettime(CLOCK_MONOTONIC, &p.wall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p.cpu);
  return p;
}

static inline long micros(struct timespec a, struct timespec b) {
  return (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000L;
}

// Prints the phases when TLS_PHASES=1: start → set up → handshake done.
static inline void report(struct phase start, struct phase setup, struct phase done) {
  const char* on = getenv("TLS_PHASES");
  if (!on || strcmp(on, "1") != 0) return;
  fprintf(stderr, "setup %ld %ld handshake %ld %ld\n", micros(start.wall, setup.wall),
          micros(start.cpu, setup.cpu), micros(setup.wall, done.wall), micros(setup.cpu, done.cpu));
}

#endif
