/* The walk's state, shared by the walk (walker.c) and its io_uring reader (ring.c). C only: its
 * atomics are C11's. */
#ifndef BAYLARK_WALKER_STATE_H
#define BAYLARK_WALKER_STATE_H

#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "walker.h"
#include "walker_internal.h"

enum {
  /* queued directories a worker keeps being read ahead through its ring */
  BL_AHEAD = 16,
  /* the deep queue's I/O threads, at most */
  BL_MAX_IO_THREADS = 64,
};

/* A directory queued or being read. It opens itself relative to its parent's descriptor, so
 * no path the kernel resolves is longer than one name and no depth is out of reach; the parent
 * keeps its descriptor until its last queued child has opened. */
typedef struct bl_dir {
  struct bl_dir *parent;     /* NULL for the root */
  _Atomic uint32_t refs;     /* its own reading, plus one for each child still alive */
  _Atomic uint32_t unopened; /* queued children that have not opened yet */
  int fd;                    /* kept for the children, or -1 when they reopen from the root */
  uint8_t ahead;             /* read ahead, or passed over for it (guarded by queue_lock) */
  uint32_t node;
  uint64_t path_len; /* of the whole path, to test exclusions without building it */
  uint32_t name_len;
  char name[];
} bl_dir;

typedef struct bl_fetch bl_fetch;

/* What one thread has under way, summed by bl_scan_in_flight; a cache line each, so that the
 * walk's threads never write the same line. */
typedef struct bl_slot {
  _Atomic uint32_t calls; /* 1 while in a call that may wait for the disk */
  _Atomic uint32_t ring;  /* requests in its ring */
  char pad[56];
} bl_slot;

typedef struct bl_idset {
  uint64_t *table;
  uint32_t *numbers; /* beside each key, its number in order of insertion; NULL when unused */
  uint64_t capacity;
  uint64_t count;
  uint64_t repeats; /* insertions of a key already present */
  pthread_mutex_t lock;
} bl_idset;

/* A folder skipped by its whole path. */
typedef struct bl_exclusion {
  char *path;
  uint64_t length;
} bl_exclusion;

struct bl_scan {
  char *root;
  int32_t threads;
  bl_node *nodes;
  bl_identity *identities; /* one per node, grown with the node array */
  uint32_t count;
  uint32_t capacity;
  char *names;
  uint64_t names_used;
  uint64_t names_cap;
  pthread_mutex_t node_lock;
  bl_dir **queue;
  uint64_t queue_count; /* a stack: newest first keeps few parents holding a descriptor */
  uint64_t queue_cap;
  int32_t busy;
  pthread_mutex_t queue_lock;
  pthread_cond_t queue_cond;
  bl_idset hardlinks;
  bl_idset clones;
  /* Sorted by length, then bytes, and the folders by (device, inode), once the run starts: a
   * folder is looked up, not compared with each of a long list. */
  bl_exclusion *exclusions;
  int32_t exclusion_count;
  int32_t exclusion_cap;
  /* The excluded folders by (device, inode): a bind mount shows one folder under a second
   * path that no real path leads back to. */
  bl_identity *excluded_folders;
  int32_t excluded_folder_count;
  int32_t excluded_folder_cap;
  _Atomic int32_t held_fds;
  int32_t fd_budget;
  _Atomic uint64_t files;
  _Atomic uint64_t directories;
  _Atomic uint64_t bytes;
  _Atomic uint64_t errors;
  _Atomic uint8_t cancelled;
  double duration;
  /* A run that cannot go on (32-bit ceilings, memory) stops like a cancel with this status. */
  _Atomic int failure;
  uint64_t max_nodes;
  uint64_t max_names;
  uint64_t max_buffer;
  void (*read_hook)(bl_scan *, void *);
  void *read_hook_context;
  int32_t io_mode;               /* BL_IO_* */
  _Atomic uint8_t no_ring;       /* io_uring is unavailable: every worker reads with statx */
  _Atomic uint64_t ring_stats;   /* statx completed through a ring */
  _Atomic uint64_t read_ahead;   /* directories read ahead through a ring */
  _Atomic uint64_t ring_failure; /* test hook: the ring breaks after this many requests */
  /* The deep queue (see bl_io_thread); guarded by queue_lock unless atomic. */
  pthread_cond_t fetch_cond;
  int32_t io_threads;   /* how many may start */
  _Atomic int32_t deep; /* directories they may still read before the disk is seen read again */
  _Atomic uint8_t io_started;
  pthread_t io[BL_MAX_IO_THREADS];
  int32_t io_count;   /* started, by whichever thread started them */
  int32_t fetching;   /* directories being read by them */
  int32_t io_waiting; /* of them, waiting for work */
  bl_fetch *ready;    /* read, for the workers to take */
  uint32_t ready_count;
  uint64_t ready_bytes;
  bl_fetch *spare; /* taken and built, kept with their buffers for the next */
  uint32_t spare_count;
  uint8_t walk_done;
  _Atomic uint64_t fetched; /* directories the I/O threads read */
  bl_slot *slots;
  _Atomic uint32_t next_slot;
};

typedef struct bl_name {
  const char *name; /* into the getdents buffer, NUL-terminated */
  size_t len;
} bl_name;

typedef struct bl_ring bl_ring;

typedef struct bl_worker_state {
  unsigned char *buffer;
  size_t buffer_size;
  bl_entry *entries;
  uint32_t *name_offsets; /* where each entry's name sits in the scratch */
  size_t entry_cap;
  char *scratch;
  size_t scratch_cap;
  bl_dir **children;
  size_t children_cap;
  char *path;
  uint64_t path_cap;
  bl_name *names; /* the entries of one getdents buffer */
  size_t names_cap;
  bl_ring *ring;          /* NULL until first needed, or when unavailable */
  uint32_t cold;          /* directories left to read ahead before looking at the disk again */
  uint64_t ring_requests; /* submitted, for the failure hook */
  long inblock;           /* this thread's block reads when last looked at */
  long process_inblock;   /* the process's, ring threads included */
  /* Nanoseconds per entry of recent small [0] and large [1] batches, by plain statx [.][0]
   * and through the ring [.][1] (0: not measured yet); batches of each size since the other
   * way was last tried. */
  uint64_t cost[2][2];
  uint64_t since_retry[2];
  bl_slot *slot;
  int plain; /* an I/O thread: plain statx only, one request in flight */
} bl_worker_state;

typedef struct bl_batch {
  int fd;
  size_t count;        /* names in w->names */
  size_t n;            /* entries collected for the directory so far */
  size_t scratch_used; /* of w->scratch */
  bl_fetch *fetch;     /* an I/O thread's: records are kept here for a worker to collect */
} bl_batch;

struct statx;

/* The walk (walker.c), for the reader. */
extern const unsigned bl_statx_mask;
extern const int bl_statx_flags;
void bl_dir_release(bl_dir *d);
void bl_dir_child_opened(bl_scan *s, bl_dir *parent);
int bl_emit(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t i, int error,
            const struct statx *st);
int bl_emit_sync(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t i);

/* The io_uring reader (ring.c). */
bl_ring *bl_worker_ring(bl_scan *s, bl_worker_state *w);
int bl_ring_broken(const bl_ring *r);
int bl_ring_stat(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t *at);
bl_ring *bl_ahead_ring(bl_scan *s, bl_worker_state *w);
size_t bl_pick_ahead(bl_scan *s, const bl_ring *r, bl_dir **picks);
void bl_read_ahead(bl_scan *s, bl_worker_state *w, bl_dir **picks, size_t n);
void bl_ring_drain(bl_scan *s, bl_worker_state *w);
void bl_ring_close(bl_ring *r);

#endif
