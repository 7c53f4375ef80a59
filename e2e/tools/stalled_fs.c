// A file system whose reads never return: every name in its top folder is one regular file of the size
// given, which can be looked up, stat'ed and opened, but whose every read waits until the reader is
// interrupted (a signal, or the reader's process ending), as a network file system that lost its
// server does.
//   stalled_fs FOLDER SIZE
// Mounts itself at FOLDER (an empty folder; needs the right to mount), prints "ready" once mounted and
// "read" for every read it holds, and unmounts on SIGTERM or SIGINT.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static volatile sig_atomic_t stopping = 0;
static void on_signal(int sig) {
  (void)sig;
  stopping = 1;
}

static int dev = -1;
static uint64_t file_size = 0;

static void reply(uint64_t unique, int error, const void* body, size_t size) {
  struct fuse_out_header out = {.len = (uint32_t)(sizeof out + size), .error = error, .unique = unique};
  struct iovec parts[2] = {{&out, sizeof out}, {(void*)body, size}};
  if (writev(dev, parts, body ? 2 : 1) < 0 && errno != ENOENT) perror("stalled_fs: reply");
}

// Each name is a file of its own (a read held on one must not hold the others in the page cache).
static char names[64][256];
static uint64_t named = 0;
static uint64_t node_of(const char* name) {
  if (!name[0] || strlen(name) >= sizeof names[0]) return 0;
  for (uint64_t i = 0; i < named; ++i)
    if (strcmp(names[i], name) == 0) return i + 2;
  if (named == sizeof names / sizeof names[0]) return 0;
  strcpy(names[named], name);
  return ++named + 1;
}

static void attr_of(uint64_t node, struct fuse_attr* a) {
  memset(a, 0, sizeof *a);
  a->ino = node;
  a->nlink = node == FUSE_ROOT_ID ? 2 : 1;
  a->mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  a->size = node == FUSE_ROOT_ID ? 0 : file_size;
  a->blocks = (a->size + 511) / 512;
  a->blksize = 4096;
  a->mtime = a->ctime = a->atime = 1700000000;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: stalled_fs FOLDER SIZE\n");
    return 2;
  }
  const char* folder = argv[1];
  file_size = strtoull(argv[2], NULL, 10);
  struct sigaction sa = {0};
  sa.sa_handler = on_signal;  // no SA_RESTART: the read of the device is interrupted
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  // Exit status 77: this machine gives no right to mount one (the tests using it are skipped then).
  dev = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (dev < 0) {
    perror("stalled_fs: /dev/fuse");
    return 77;
  }
  char options[128];
  snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u,allow_other", dev, getuid(),
           getgid());
  if (mount("stalled", folder, "fuse.stalled", MS_NOSUID | MS_NODEV, options) != 0) {
    perror("stalled_fs: mount");
    return errno == EPERM || errno == EACCES ? 77 : 1;
  }
  printf("ready\n");
  fflush(stdout);

  static char buf[FUSE_MIN_READ_BUFFER + (1 << 20)];
  while (!stopping) {
    ssize_t n = read(dev, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      break;  // ENODEV: unmounted
    }
    if ((size_t)n < sizeof(struct fuse_in_header)) continue;
    const struct fuse_in_header* in = (const struct fuse_in_header*)buf;
    const char* body = buf + sizeof *in;
    switch (in->opcode) {
      case FUSE_INIT: {
        const struct fuse_init_in* init = (const struct fuse_init_in*)body;
        struct fuse_init_out out = {0};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = init->minor < FUSE_KERNEL_MINOR_VERSION ? init->minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init->max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 4096;
        out.time_gran = 1;
        reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_LOOKUP: {
        uint64_t node = node_of(in->nodeid == FUSE_ROOT_ID ? body : "");
        if (!node) {
          reply(in->unique, -ENOENT, NULL, 0);
          break;
        }
        struct fuse_entry_out out = {0};
        out.nodeid = node;
        out.generation = 1;
        attr_of(node, &out.attr);
        reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR: {
        struct fuse_attr_out out = {0};
        attr_of(in->nodeid, &out.attr);
        reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        struct fuse_open_out out = {0};
        out.fh = 1;
        reply(in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_READ:
        // Held: never answered, unless the reader is interrupted.
        printf("read\n");
        fflush(stdout);
        break;
      case FUSE_INTERRUPT: {
        // The reader was interrupted: its read ends with EINTR, so that its process can end.
        const struct fuse_interrupt_in* what = (const struct fuse_interrupt_in*)body;
        reply(what->unique, -EINTR, NULL, 0);
        break;
      }
      case FUSE_READDIR:
        reply(in->unique, 0, NULL, 0);
        break;
      case FUSE_FLUSH:
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
      case FUSE_ACCESS:
        reply(in->unique, 0, NULL, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
        break;
      case FUSE_DESTROY:
        stopping = 1;
        break;
      default:
        reply(in->unique, -ENOSYS, NULL, 0);
    }
  }
  umount2(folder, MNT_DETACH);
  return 0;
}
