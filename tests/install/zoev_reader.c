/* A reader of /dev/zoev built against the installed <vantrel/zoev.h> alone: prints every record
 * the device holds as "<seq> <bytes>", one per line, and fails on anything that is no record. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vantrel/zoev.h>

/* The read protocol's header is 40 bytes on every architecture. */
typedef char zoev_record_is_40_bytes[sizeof(struct zoev_record) == 40 ? 1 : -1];

int main(void) {
  static char buffer[sizeof(struct zoev_record) + 65536];
  struct zoev_record header;
  ssize_t got;
  int records = 0;
  const int fd = open("/dev/zoev", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "zoev_reader: open: %s\n", strerror(errno));
    return 1;
  }
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
    memcpy(&header, buffer, sizeof(header));
    if (header.hdr_size != sizeof(header) || (size_t)got != header.hdr_size + header.len) {
      fprintf(stderr, "zoev_reader: a read of %zd bytes is no record\n", got);
      return 1;
    }
    printf("%llu %.*s\n", (unsigned long long)header.seq, (int)header.len,
           buffer + header.hdr_size);
    ++records;
  }
  if (got < 0 && errno != EAGAIN) {
    fprintf(stderr, "zoev_reader: read: %s\n", strerror(errno));
    return 1;
  }
  close(fd);
  return records > 0 ? 0 : 1;
}
