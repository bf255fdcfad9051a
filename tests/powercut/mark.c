/* mark DEVICE TEXT: writes "TOVREN-MARK TEXT" into the last sector of
 * DEVICE with direct I/O, so that it reaches the disk (and the write log)
 * at once and in its place among the other writes, without a flush.  The
 * power-cut guest's own tool, linked statically. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mark DEVICE TEXT\n");
        return 2;
    }
    int fd = open(argv[1], O_WRONLY | O_DIRECT);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    off_t end = lseek(fd, 0, SEEK_END);
    void* sector;
    if (end < 512 || posix_memalign(&sector, 4096, 512) != 0) return 1;
    memset(sector, ' ', 512);
    snprintf(sector, 512, "TOVREN-MARK %s ", argv[2]);
    if (pwrite(fd, sector, 512, end - 512) != 512) {
        perror("pwrite");
        return 1;
    }
    return close(fd) == 0 ? 0 : 1;
}
