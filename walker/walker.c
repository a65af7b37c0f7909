/* The parallel directory walk. A fixed pool of workers shares one stack of directories; each
 * worker reads a whole directory (getdents64, then one statx per entry relative to the open
 * directory: plain calls for small batches and while the cache is warm, batched through the
 * worker's io_uring where that costs less, see ring.c), appends its entries as one contiguous
 * batch and queues the subdirectories, which are later opened relative to this directory's
 * descriptor. While the disk is being read, each worker also has the kernel read the next
 * queued directories ahead through its ring, and a pool of I/O threads takes queued
 * directories off the stack, opens and reads them (entries and attributes, as records) and
 * hands them to the workers, who only build the tree from them: how many reads are in flight
 * is set by that pool, not by the number of workers. One backward pass rolls sizes, counts and
 * dates up the tree at the end. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "walker_state.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif
#ifndef STATX_ATTR_COMPRESSED
#define STATX_ATTR_COMPRESSED 0x00000004
#endif

enum {
  BL_INITIAL_NODES = 65536,
  BL_INITIAL_NAMES = 1048576,
  BL_INITIAL_QUEUE = 4096,
  BL_INITIAL_IDSET = 1024,
  BL_READ_BUFFER = 131072,
  BL_INITIAL_ENTRIES = 256,
  BL_INITIAL_SCRATCH = 16384,
  BL_MAX_THREADS = 64,
  BL_DEFAULT_THREADS = 8,
  /* The automatic mode keeps its costs apart for batches smaller and larger than this: for a
   * few entries the round trip through the ring's kernel threads weighs most. */
  BL_LARGE_BATCH = 32,
  /* A worker reads a batch the other way again after this many batches of its size, times how
   * much dearer that way was, so trying costs about 1/32 of the time at most. */
  BL_RETRY_BATCHES = 32,
  /* That factor, and how far one batch may move a cost, are at most this. */
  BL_COST_SPREAD = 4,
  /* A directory whose calls took longer than this each on average (warm: about a
   * microsecond) may have waited for the disk... */
  BL_WARM_CALL_NS = 4000,
  /* ...and when the thread did read from it, the next this many directories read ahead. */
  BL_COLD_DIRECTORIES = 64,
  /* The deep queue: I/O threads started once the disk is being read, whatever the number of
   * workers; each has one request in flight, so together they keep the device's queue deep. */
  BL_IO_THREADS = 16,
  /* They go on for this many directories after one of them, or a worker, last read the disk. */
  BL_DEEP_DIRECTORIES = 256,
  /* Directories read for the workers but not yet taken hold at most this many bytes of records
   * and this many descriptors; the I/O threads wait while more are held. */
  BL_FETCH_BYTES = 4 << 20,
  BL_FETCH_FOLDERS = 64,
  /* An I/O thread hands a large directory over once it holds this many bytes of records (about
   * a thousand entries): the worker reads the rest itself, in batches through its ring where
   * that pays. It reads getdents in smaller buffers than a worker, for the same reason. */
  BL_FETCH_CHUNK = 128 << 10,
  BL_IO_READ_BUFFER = 32768,
  BL_INITIAL_RECORDS = 4096,
  /* The largest record: its fixed fields, a name of NAME_MAX bytes and its NUL. */
  BL_MAX_RECORD = 128 + NAME_MAX + 1 + 16,
  /* A record buffer larger than this is freed rather than kept for the next directory. */
  BL_KEPT_RECORDS = 65536,
  /* Per-thread counters of requests under way: the workers' and the I/O threads'. */
  BL_SLOTS = BL_MAX_THREADS + BL_MAX_IO_THREADS,
};

/* A directory an I/O thread has opened and read for the workers: its descriptor, its entries'
 * records so far, and how its last getdents ended (0 at the end, > 0 with more to read, < 0
 * failed). In the scan's ready list or its spare list, under queue_lock. */
struct bl_fetch {
  struct bl_fetch *next;
  bl_dir *dir;
  int fd; /* < 0 when the directory could not be opened */
  ssize_t got;
  unsigned char *records;
  uint64_t used;
  uint64_t cap;
};

static void *bl_grow(bl_scan *s, void *ptr, uint64_t bytes) {
  if (s->max_buffer && bytes > s->max_buffer)
    return NULL;
  if (bytes > SIZE_MAX)
    return NULL;
  return realloc(ptr, (size_t)bytes);
}

static void bl_stop(bl_scan *s, int status) {
  int expected = 0;
  atomic_compare_exchange_strong(&s->failure, &expected, status);
  atomic_store(&s->cancelled, 1);
  pthread_mutex_lock(&s->queue_lock);
  pthread_cond_broadcast(&s->queue_cond);
  pthread_cond_broadcast(&s->fetch_cond);
  pthread_mutex_unlock(&s->queue_lock);
}

uint64_t bl_fmix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

static int bl_idset_init(bl_idset *set, int numbered) {
  set->table = calloc(BL_INITIAL_IDSET, sizeof(uint64_t));
  set->numbers = numbered ? calloc(BL_INITIAL_IDSET, sizeof(uint32_t)) : NULL;
  const int ok = set->table != NULL && (!numbered || set->numbers != NULL);
  set->capacity = ok ? BL_INITIAL_IDSET : 0;
  set->count = 0;
  set->repeats = 0;
  pthread_mutex_init(&set->lock, NULL);
  return ok;
}

static uint64_t bl_idset_place(uint64_t *table, uint64_t capacity, uint64_t key) {
  uint64_t slot = bl_fmix64(key) & (capacity - 1);
  while (table[slot] != 0)
    slot = (slot + 1) & (capacity - 1);
  table[slot] = key;
  return slot;
}

/* 1 when new, 0 when present, -1 when the table could not grow. The key's number goes to
 * *number when the set keeps numbers. */
static int bl_idset_insert(bl_idset *set, uint64_t id, uint32_t *number) {
  const uint64_t key = id ? id : 1;
  pthread_mutex_lock(&set->lock);
  if (2 * set->count + 2 > set->capacity) {
    const uint64_t capacity = set->capacity ? set->capacity * 2 : BL_INITIAL_IDSET;
    uint64_t *table = calloc(capacity, sizeof(uint64_t));
    uint32_t *numbers = set->numbers ? calloc(capacity, sizeof(uint32_t)) : NULL;
    if (!table || (set->numbers && !numbers)) {
      free(table);
      free(numbers);
      pthread_mutex_unlock(&set->lock);
      return -1;
    }
    for (uint64_t i = 0; i < set->capacity; i++)
      if (set->table[i]) {
        const uint64_t slot = bl_idset_place(table, capacity, set->table[i]);
        if (numbers)
          numbers[slot] = set->numbers[i];
      }
    free(set->table);
    free(set->numbers);
    set->table = table;
    set->numbers = numbers;
    set->capacity = capacity;
  }
  uint64_t slot = bl_fmix64(key) & (set->capacity - 1);
  for (;;) {
    if (set->table[slot] == 0) {
      set->table[slot] = key;
      set->count++;
      if (set->numbers)
        set->numbers[slot] = set->count > UINT32_MAX ? 0 : (uint32_t)set->count;
      if (number && set->numbers)
        *number = set->numbers[slot];
      pthread_mutex_unlock(&set->lock);
      return 1;
    }
    if (set->table[slot] == key) {
      set->repeats++;
      if (number && set->numbers)
        *number = set->numbers[slot];
      pthread_mutex_unlock(&set->lock);
      return 0;
    }
    slot = (slot + 1) & (set->capacity - 1);
  }
}

static int bl_idset_insert_or_stop(bl_scan *s, bl_idset *set, uint64_t id, uint32_t *number) {
  const int result = bl_idset_insert(set, id, number);
  if (result >= 0)
    return result;
  bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
  return 1; /* count it once rather than drop it */
}

int bl_scan_insert_hardlink(bl_scan *s, uint64_t id) {
  return bl_idset_insert_or_stop(s, &s->hardlinks, id, NULL);
}

bl_scan *bl_scan_create(const char *root, int threads) {
  bl_scan *s = calloc(1, sizeof *s);
  if (!s)
    return NULL;
  s->root = strdup(root ? root : "");
  s->threads =
      threads > 0 ? (threads > BL_MAX_THREADS ? BL_MAX_THREADS : threads) : BL_DEFAULT_THREADS;
  pthread_mutex_init(&s->node_lock, NULL);
  pthread_mutex_init(&s->queue_lock, NULL);
  pthread_cond_init(&s->queue_cond, NULL);
  pthread_cond_init(&s->fetch_cond, NULL);
  s->io_threads = BL_IO_THREADS;
  s->slots = aligned_alloc(64, BL_SLOTS * sizeof(bl_slot));
  if (s->slots)
    memset(s->slots, 0, BL_SLOTS * sizeof(bl_slot));
  const int sets = bl_idset_init(&s->hardlinks, 1) & bl_idset_init(&s->clones, 0);
  s->max_nodes = UINT32_MAX; /* 0xFFFFFFFF itself marks "no parent" */
  s->max_names = (uint64_t)UINT32_MAX + 1;
  s->fd_budget = -1;
  /* A switch for tests, to run the same suites through the ring and without it. */
  const char *io = getenv("BAYLARK_WALKER_IO");
  s->io_mode = !io                       ? BL_IO_AUTO
               : strcmp(io, "ring") == 0 ? BL_IO_RING
               : strcmp(io, "sync") == 0 ? BL_IO_SYNC
               : strcmp(io, "deep") == 0 ? BL_IO_DEEP
                                         : BL_IO_AUTO;
  if (!s->root || !sets || !s->slots) {
    bl_scan_destroy(s);
    return NULL;
  }
  return s;
}

/* Room for one more of `size` bytes in an array of `count`, its capacity doubled when full. */
static int bl_room_for_one(void **array, int32_t count, int32_t *capacity, size_t size) {
  if (count < *capacity)
    return 1;
  if (*capacity > INT32_MAX / 2)
    return 0;
  const int32_t grown = *capacity ? *capacity * 2 : 16;
  void *bigger = realloc(*array, (size_t)grown * size);
  if (!bigger)
    return 0;
  *array = bigger;
  *capacity = grown;
  return 1;
}

void bl_scan_add_excluded_folder(bl_scan *s, const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
    return;
  /* Repeats are dropped once the run sorts the list. */
  if (!bl_room_for_one((void **)&s->excluded_folders, s->excluded_folder_count,
                       &s->excluded_folder_cap, sizeof *s->excluded_folders))
    return;
  s->excluded_folders[s->excluded_folder_count++] =
      (bl_identity){(uint64_t)st.st_dev, (uint64_t)st.st_ino, 0};
}

void bl_scan_add_exclusion(bl_scan *s, const char *path) {
  char *copy = strdup(path);
  if (!copy || !bl_room_for_one((void **)&s->exclusions, s->exclusion_count, &s->exclusion_cap,
                                sizeof *s->exclusions)) {
    free(copy);
    return;
  }
  s->exclusions[s->exclusion_count++] = (bl_exclusion){copy, strlen(copy)};
}

static int bl_compare_exclusions(const void *left, const void *right) {
  const bl_exclusion *a = left, *b = right;
  if (a->length != b->length)
    return a->length < b->length ? -1 : 1;
  return memcmp(a->path, b->path, a->length);
}

static int bl_compare_identities(const void *left, const void *right) {
  const bl_identity *a = left, *b = right;
  if (a->device != b->device)
    return a->device < b->device ? -1 : 1;
  return a->inode < b->inode ? -1 : a->inode > b->inode;
}

/* Before the workers start: both lists sorted for lookups, the folders each once. */
static void bl_sort_exclusions(bl_scan *s) {
  if (s->exclusion_count > 1)
    qsort(s->exclusions, (size_t)s->exclusion_count, sizeof *s->exclusions, bl_compare_exclusions);
  if (s->excluded_folder_count < 2)
    return;
  qsort(s->excluded_folders, (size_t)s->excluded_folder_count, sizeof *s->excluded_folders,
        bl_compare_identities);
  int32_t kept = 1;
  for (int32_t i = 1; i < s->excluded_folder_count; i++)
    if (bl_compare_identities(&s->excluded_folders[i], &s->excluded_folders[kept - 1]) != 0)
      s->excluded_folders[kept++] = s->excluded_folders[i];
  s->excluded_folder_count = kept;
}

void bl_scan_set_limits(bl_scan *s, uint64_t max_nodes, uint64_t max_name_bytes) {
  s->max_nodes = max_nodes;
  s->max_names = max_name_bytes;
}

void bl_scan_set_allocation_limit(bl_scan *s, uint64_t max_buffer_bytes) {
  s->max_buffer = max_buffer_bytes;
}

int bl_scan_load(bl_scan *s, const bl_node *nodes, uint32_t count, const char *names,
                 uint64_t names_len) {
  if (s->nodes || s->names || count == 0)
    return -1;
  s->nodes = malloc((size_t)count * sizeof *nodes);
  s->names = malloc(names_len ? (size_t)names_len : 1);
  if (!s->nodes || !s->names) {
    free(s->nodes);
    free(s->names);
    s->nodes = NULL;
    s->names = NULL;
    return BL_STATUS_OUT_OF_MEMORY;
  }
  memcpy(s->nodes, nodes, (size_t)count * sizeof *nodes);
  if (names_len)
    memcpy(s->names, names, (size_t)names_len);
  s->count = s->capacity = count;
  s->names_used = s->names_cap = names_len;
  return 0;
}

void bl_scan_set_descriptor_budget(bl_scan *s, int32_t budget) { s->fd_budget = budget; }

void bl_scan_set_io_mode(bl_scan *s, int mode) { s->io_mode = mode; }

void bl_scan_set_io_threads(bl_scan *s, int count) {
  s->io_threads = count < 0 ? 0 : count > BL_MAX_IO_THREADS ? BL_MAX_IO_THREADS : count;
}

void bl_scan_set_ring_failure(bl_scan *s, uint64_t after_requests) {
  atomic_store(&s->ring_failure, after_requests);
}

uint64_t bl_scan_ring_stats(bl_scan *s) { return atomic_load(&s->ring_stats); }

uint64_t bl_scan_read_ahead_stats(bl_scan *s) { return atomic_load(&s->read_ahead); }

uint64_t bl_scan_fetch_stats(bl_scan *s) { return atomic_load(&s->fetched); }

uint32_t bl_scan_in_flight(bl_scan *s) {
  uint32_t sum = 0;
  for (int i = 0; i < BL_SLOTS; i++)
    sum += atomic_load_explicit(&s->slots[i].calls, memory_order_relaxed) +
           atomic_load_explicit(&s->slots[i].ring, memory_order_relaxed);
  return sum;
}

void bl_scan_set_read_hook(bl_scan *s, void (*hook)(bl_scan *, void *), void *context) {
  s->read_hook = hook;
  s->read_hook_context = context;
}

void bl_scan_cancel(bl_scan *s) {
  atomic_store(&s->cancelled, 1);
  pthread_mutex_lock(&s->queue_lock);
  pthread_cond_broadcast(&s->queue_cond);
  pthread_cond_broadcast(&s->fetch_cond);
  pthread_mutex_unlock(&s->queue_lock);
}

bl_progress bl_scan_progress(bl_scan *s) {
  bl_progress p;
  p.files = atomic_load(&s->files);
  p.directories = atomic_load(&s->directories);
  p.bytes = atomic_load(&s->bytes);
  p.errors = atomic_load(&s->errors);
  return p;
}

double bl_scan_duration(bl_scan *s) { return s->duration; }
uint32_t bl_scan_count(bl_scan *s) { return s->count; }
bl_node *bl_scan_nodes(bl_scan *s) { return s->nodes; }
const char *bl_scan_names(bl_scan *s) { return s->names; }
const bl_identity *bl_scan_identities(bl_scan *s) { return s->identities; }
const char *bl_scan_root(bl_scan *s) { return s->root; }
int bl_scan_threads(bl_scan *s) { return s->threads; }

void bl_scan_destroy(bl_scan *s) {
  if (!s)
    return;
  free(s->root);
  free(s->nodes);
  free(s->identities);
  free(s->names);
  free(s->queue);
  for (int32_t i = 0; i < s->exclusion_count; i++)
    free(s->exclusions[i].path);
  free(s->exclusions);
  free(s->excluded_folders);
  while (s->spare) {
    bl_fetch *f = s->spare;
    s->spare = f->next;
    free(f->records);
    free(f);
  }
  free(s->slots);
  free(s->hardlinks.table);
  free(s->hardlinks.numbers);
  free(s->clones.table);
  pthread_mutex_destroy(&s->hardlinks.lock);
  pthread_mutex_destroy(&s->clones.lock);
  pthread_mutex_destroy(&s->node_lock);
  pthread_mutex_destroy(&s->queue_lock);
  pthread_cond_destroy(&s->queue_cond);
  pthread_cond_destroy(&s->fetch_cond);
  free(s);
}

typedef struct bl_cursor {
  const unsigned char *record;
  uint32_t length;
  uint32_t offset;
  int truncated;
} bl_cursor;

static int bl_take(bl_cursor *c, void *out, uint32_t bytes) {
  if (c->truncated || c->offset + bytes > c->length) {
    c->truncated = 1;
    return 0;
  }
  memcpy(out, c->record + c->offset, bytes);
  c->offset += bytes;
  return 1;
}

uint32_t bl_parse_record(bl_scan *s, const unsigned char *record, bl_entry *e) {
  bl_cursor c = {record, 0, 0, 0};
  memcpy(&c.length, record, sizeof c.length);
  c.offset = 4;
  uint32_t returned = 0;
  bl_take(&c, &returned, 4);
  memset(e, 0, sizeof *e);
  e->name = "";

  uint32_t error = 0;
  if (returned & BL_ATTR_ERROR)
    bl_take(&c, &error, 4);
  if ((returned & BL_ATTR_NAME) && !c.truncated) {
    const uint32_t at = c.offset;
    int32_t name_offset = 0;
    uint32_t name_length = 0;
    if (bl_take(&c, &name_offset, 4) && bl_take(&c, &name_length, 4)) {
      const int64_t start = (int64_t)at + name_offset;
      const uint32_t len = name_length ? name_length - 1 : 0;
      /* A name running past the record is empty, not an error. */
      if (start >= 0 && start + (int64_t)len <= (int64_t)c.length) {
        e->name = (const char *)record + start;
        e->name_len = len;
      }
    }
  }
  uint64_t device = 0, file_id = 0, total = 0, allocated = 0, clone_id = 0, ext_flags = 0;
  uint32_t type = 0, file_flags = 0, mount = 0, link_count = 1;
  int64_t time_pair[2] = {0, 0};
  if (returned & BL_ATTR_DEVICE)
    bl_take(&c, &device, 8);
  if (returned & BL_ATTR_TYPE)
    bl_take(&c, &type, 4);
  if ((returned & BL_ATTR_MTIME) && bl_take(&c, time_pair, 16))
    e->mtime = time_pair[0];
  if ((returned & BL_ATTR_ATIME) && bl_take(&c, time_pair, 16))
    e->atime = time_pair[0];
  if (returned & BL_ATTR_FLAGS)
    bl_take(&c, &file_flags, 4);
  if (returned & BL_ATTR_FILEID)
    bl_take(&c, &file_id, 8);
  if (returned & BL_ATTR_MOUNT)
    bl_take(&c, &mount, 4);
  if (returned & BL_ATTR_LINKCOUNT)
    bl_take(&c, &link_count, 4);
  if (returned & BL_ATTR_SIZE)
    bl_take(&c, &total, 8);
  if (returned & BL_ATTR_ALLOC)
    bl_take(&c, &allocated, 8);
  if (returned & BL_ATTR_CLONEID)
    bl_take(&c, &clone_id, 8);
  if (returned & BL_ATTR_EXTFLAGS)
    bl_take(&c, &ext_flags, 8);
  int64_t born = 0;
  uint32_t born_kind = BL_BORN_BIRTH;
  if (returned & BL_ATTR_BORN) {
    bl_take(&c, &born, 8);
    bl_take(&c, &born_kind, 4);
  }

  if (c.truncated)
    error = EIO;
  if (error == 0) {
    e->device = device;
    e->inode = file_id;
    e->born = born;
  }
  if (error != 0) {
    e->kind = BL_KIND_OTHER;
    e->flags = BL_FLAG_ERROR;
    atomic_fetch_add(&s->errors, 1);
    return c.length;
  }
  switch (type) {
  case BL_OBJ_REG:
    e->kind = BL_KIND_FILE;
    break;
  case BL_OBJ_DIR:
    e->kind = BL_KIND_DIRECTORY;
    break;
  case BL_OBJ_LNK:
    e->kind = BL_KIND_SYMLINK;
    break;
  default:
    e->kind = BL_KIND_OTHER;
    break;
  }
  if (born_kind == BL_BORN_CHANGE)
    e->flags |= BL_FLAG_BORN_IS_CHANGE;
  if (file_flags & BL_FILE_DATALESS)
    e->flags |= BL_FLAG_DATALESS;
  if (file_flags & BL_FILE_COMPRESSED)
    e->flags |= BL_FLAG_COMPRESSED;
  if (e->kind == BL_KIND_DIRECTORY) {
    if (file_flags & BL_FILE_FIRMLINK)
      e->flags |= BL_FLAG_FIRMLINK;
    if (mount & BL_MOUNT_POINT)
      e->flags |= BL_FLAG_MOUNT_POINT;
    atomic_fetch_add(&s->directories, 1);
    return c.length;
  }
  e->size = allocated;
  e->logical = total;
  if (ext_flags & BL_EXT_SPARSE)
    e->flags |= BL_FLAG_SPARSE;
  if (ext_flags & BL_EXT_PURGEABLE)
    e->flags |= BL_FLAG_PURGEABLE;
  if (ext_flags & BL_EXT_SHARES_BLOCKS)
    e->flags |= BL_FLAG_SHARES_BLOCKS;
  int duplicate_link = 0;
  if (link_count > 1 && e->kind == BL_KIND_FILE) {
    const uint64_t key = bl_fmix64(file_id) ^ (device << 1);
    if (!bl_idset_insert_or_stop(s, &s->hardlinks, key, &e->link)) {
      e->flags |= BL_FLAG_HARDLINK_DUPLICATE;
      e->size = 0;
      e->logical = 0;
      duplicate_link = 1;
    }
  }
  if (!duplicate_link && e->kind == BL_KIND_FILE && (ext_flags & BL_EXT_SHARES_ALL_BLOCKS) &&
      clone_id != 0) {
    if (!bl_idset_insert_or_stop(s, &s->clones, clone_id, NULL)) {
      e->flags |= BL_FLAG_CLONE_DUPLICATE;
      e->size = 0;
    }
  }
  atomic_fetch_add(&s->files, 1);
  atomic_fetch_add(&s->bytes, e->size);
  return c.length;
}

static unsigned char *bl_put(unsigned char *p, const void *value, size_t bytes) {
  memcpy(p, value, bytes);
  return p + bytes;
}

static uint32_t bl_object_type(uint16_t mode) {
  switch (mode & S_IFMT) {
  case S_IFREG:
    return BL_OBJ_REG;
  case S_IFDIR:
    return BL_OBJ_DIR;
  case S_IFLNK:
    return BL_OBJ_LNK;
  case S_IFBLK:
    return BL_OBJ_BLK;
  case S_IFCHR:
    return BL_OBJ_CHR;
  case S_IFSOCK:
    return BL_OBJ_SOCK;
  case S_IFIFO:
    return BL_OBJ_FIFO;
  default:
    return BL_OBJ_BAD;
  }
}

const unsigned bl_statx_mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                               STATX_BLOCKS | STATX_MTIME | STATX_ATIME | STATX_CTIME | STATX_BTIME;
const int bl_statx_flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;

/* 0, or the errno of the entry. */
static int bl_stat_entry(int dirfd, const char *name, struct statx *st) {
  if (statx(dirfd, name, bl_statx_flags, bl_statx_mask, st) == 0)
    return 0;
  return errno ? errno : EIO;
}

/* Writes the record of one entry into `out` (room for 128 bytes plus the name) from its statx,
 * or from its error when `error` is not 0. */
static uint32_t bl_make_record(const char *name, size_t name_len, int error,
                               const struct statx *stx, unsigned char *out) {
  const int failed = error != 0;
  unsigned char *p = out + BL_RECORD_HEADER;
  uint32_t returned = BL_ATTR_NAME;
  if (failed) {
    const uint32_t code = (uint32_t)error;
    returned |= BL_ATTR_ERROR;
    p = bl_put(p, &code, 4);
  }
  const int32_t name_offset = 8; /* the name follows the two reference fields... */
  unsigned char *reference = p;
  const uint32_t name_size = (uint32_t)name_len + 1;
  p = bl_put(p, &name_offset, 4);
  p = bl_put(p, &name_size, 4);
  if (!failed) {
    returned |= BL_ATTR_DEVICE | BL_ATTR_TYPE | BL_ATTR_MTIME | BL_ATTR_ATIME | BL_ATTR_FLAGS |
                BL_ATTR_FILEID | BL_ATTR_MOUNT | BL_ATTR_LINKCOUNT | BL_ATTR_SIZE | BL_ATTR_ALLOC |
                BL_ATTR_EXTFLAGS | BL_ATTR_BORN;
    const uint64_t device = makedev(stx->stx_dev_major, stx->stx_dev_minor);
    const uint32_t type = bl_object_type(stx->stx_mode);
    const int64_t mtime[2] = {stx->stx_mtime.tv_sec, stx->stx_mtime.tv_nsec};
    const int64_t atime[2] = {stx->stx_atime.tv_sec, stx->stx_atime.tv_nsec};
    const uint32_t flags = (stx->stx_attributes_mask & stx->stx_attributes & STATX_ATTR_COMPRESSED)
                               ? BL_FILE_COMPRESSED
                               : 0;
    const uint32_t mount = (stx->stx_attributes_mask & stx->stx_attributes & STATX_ATTR_MOUNT_ROOT)
                               ? BL_MOUNT_POINT
                               : 0;
    const uint64_t file_id = stx->stx_ino;
    const uint32_t links = stx->stx_nlink;
    const uint64_t total = stx->stx_size;
    const uint64_t allocated = stx->stx_blocks * 512;
    const uint64_t ext = (type == BL_OBJ_REG && allocated < total) ? BL_EXT_SPARSE : 0;
    p = bl_put(p, &device, 8);
    p = bl_put(p, &type, 4);
    p = bl_put(p, mtime, 16);
    p = bl_put(p, atime, 16);
    p = bl_put(p, &flags, 4);
    p = bl_put(p, &file_id, 8);
    p = bl_put(p, &mount, 4);
    p = bl_put(p, &links, 4);
    p = bl_put(p, &total, 8);
    p = bl_put(p, &allocated, 8);
    p = bl_put(p, &ext, 8);
    const int birth = (stx->stx_mask & STATX_BTIME) != 0;
    const struct statx_timestamp *stamp = birth ? &stx->stx_btime : &stx->stx_ctime;
    const int64_t born = (int64_t)stamp->tv_sec * 1000000000 + stamp->tv_nsec;
    const uint32_t born_kind = birth ? BL_BORN_BIRTH : BL_BORN_CHANGE;
    p = bl_put(p, &born, 8);
    p = bl_put(p, &born_kind, 4);
  }
  /* ...so point it past the attributes, where the name bytes go. */
  const int32_t actual_offset = (int32_t)(p - reference);
  memcpy(reference, &actual_offset, 4);
  p = bl_put(p, name, name_len);
  *p++ = 0;
  const uint32_t length = (uint32_t)(p - out);
  memcpy(out, &length, 4);
  memcpy(out + 4, &returned, 4);
  return length;
}

static bl_dir *bl_dir_new(bl_dir *parent, const char *name, uint32_t name_len, uint32_t node) {
  bl_dir *d = malloc(sizeof *d + name_len + 1);
  if (!d)
    return NULL;
  d->parent = parent;
  atomic_init(&d->refs, 1);
  atomic_init(&d->unopened, 0);
  d->fd = -1;
  d->ahead = 0;
  d->node = node;
  d->name_len = name_len;
  memcpy(d->name, name, name_len);
  d->name[name_len] = 0;
  d->path_len = name_len;
  if (parent) {
    /* The root's path ends in "/" only when it is "/" itself. */
    const int slash = parent->parent || parent->name[parent->name_len - 1] != '/';
    d->path_len += parent->path_len + (uint64_t)slash;
    atomic_fetch_add(&parent->refs, 1);
  }
  return d;
}

/* Drops one reference; a directory goes when its reading and all its children's are done. */
void bl_dir_release(bl_dir *d) {
  while (d && atomic_fetch_sub(&d->refs, 1) == 1) {
    bl_dir *parent = d->parent;
    free(d);
    d = parent;
  }
}

/* A child has used (or given up on) its parent's descriptor; the last one closes it. */
void bl_dir_child_opened(bl_scan *s, bl_dir *parent) {
  if (atomic_fetch_sub(&parent->unopened, 1) == 1 && parent->fd >= 0) {
    close(parent->fd);
    atomic_fetch_sub(&s->held_fds, 1);
  }
}

/* For a directory that will never be read (cancel, a failed push). */
static void bl_dir_abandon(bl_scan *s, bl_dir *d) {
  if (d->parent)
    bl_dir_child_opened(s, d->parent);
  bl_dir_release(d);
}

static const int bl_dir_flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

/* When the parent could not keep its descriptor (too many held), walk down from the root one
 * name at a time. Only the parent's descriptor is safe to use: an older ancestor may close
 * its own at any moment. */
static int bl_open_from_root(bl_scan *s, const bl_dir *d) {
  size_t depth = 0;
  for (const bl_dir *a = d; a->parent; a = a->parent)
    depth++;
  const bl_dir **chain = malloc(depth * sizeof *chain);
  if (!chain) {
    errno = ENOMEM;
    return -1;
  }
  size_t i = depth;
  for (const bl_dir *a = d; a->parent; a = a->parent)
    chain[--i] = a;
  int fd = open(s->root, O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (i = 0; fd >= 0 && i < depth; i++) {
    const int flags = i + 1 == depth ? bl_dir_flags : O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    const int next = openat(fd, chain[i]->name, flags);
    const int saved = errno;
    close(fd);
    errno = saved;
    fd = next;
  }
  free(chain);
  return fd;
}

static int bl_dir_open(bl_scan *s, const bl_dir *d) {
  if (!d->parent)
    return open(s->root, bl_dir_flags);
  if (d->parent->fd >= 0)
    return openat(d->parent->fd, d->name, bl_dir_flags);
  return bl_open_from_root(s, d);
}

/* Queues `n` directories under one lock; on failure the rest are abandoned. */
static int bl_queue_push(bl_scan *s, bl_dir **dirs, size_t n) {
  pthread_mutex_lock(&s->queue_lock);
  if (s->queue_count + n > s->queue_cap) {
    uint64_t cap = s->queue_cap ? s->queue_cap : BL_INITIAL_QUEUE;
    while (s->queue_count + n > cap)
      cap *= 2;
    if (cap != s->queue_cap) {
      bl_dir **grown = bl_grow(s, s->queue, cap * sizeof *s->queue);
      if (!grown) {
        pthread_mutex_unlock(&s->queue_lock);
        for (size_t i = 0; i < n; i++)
          bl_dir_abandon(s, dirs[i]);
        bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
        return 0;
      }
      s->queue = grown;
      s->queue_cap = cap;
    }
  }
  memcpy(s->queue + s->queue_count, dirs, n * sizeof *dirs);
  s->queue_count += n;
  if (n == 1)
    pthread_cond_signal(&s->queue_cond);
  else
    pthread_cond_broadcast(&s->queue_cond);
  /* As many waiting I/O threads as there are new directories. */
  if (s->io_waiting > 0 && atomic_load(&s->deep) > 0)
    for (size_t i = 0; i < n && i < (size_t)s->io_waiting; i++)
      pthread_cond_signal(&s->fetch_cond);
  pthread_mutex_unlock(&s->queue_lock);
  return 1;
}

/* Marks the thread as in a call that may wait for the disk, or out of it again. */
static void bl_calling(bl_worker_state *w, uint32_t on) {
  atomic_store_explicit(&w->slot->calls, on, memory_order_relaxed);
}

/* Whether `who` (RUSAGE_THREAD, or RUSAGE_SELF: the process, its ring threads included) has
 * read from a block device since the last look. Slow calls alone do not tell a cold cache
 * from a busy processor. */
static int bl_read_the_disk(int who, long *last) {
  struct rusage usage;
  if (getrusage(who, &usage) != 0)
    return 0;
  const int more = usage.ru_inblock > *last;
  *last = usage.ru_inblock;
  return more;
}

static void bl_worker_free(bl_worker_state *w) {
  free(w->buffer);
  free(w->entries);
  free(w->name_offsets);
  free(w->scratch);
  free(w->children);
  free(w->path);
  free(w->names);
  bl_ring_close(w->ring);
  atomic_store_explicit(&w->slot->calls, 0, memory_order_relaxed);
  atomic_store_explicit(&w->slot->ring, 0, memory_order_relaxed);
}

static int bl_worker_alloc(bl_scan *s, bl_worker_state *w, size_t buffer_size) {
  memset(w, 0, sizeof *w);
  w->buffer = bl_grow(s, NULL, buffer_size);
  w->buffer_size = buffer_size;
  w->entries = bl_grow(s, NULL, BL_INITIAL_ENTRIES * sizeof(bl_entry));
  w->name_offsets = bl_grow(s, NULL, BL_INITIAL_ENTRIES * sizeof(uint32_t));
  w->scratch = bl_grow(s, NULL, BL_INITIAL_SCRATCH);
  w->entry_cap = BL_INITIAL_ENTRIES;
  w->scratch_cap = BL_INITIAL_SCRATCH;
  w->children = NULL;
  w->slot = &s->slots[atomic_fetch_add(&s->next_slot, 1) % BL_SLOTS];
  bl_read_the_disk(RUSAGE_THREAD, &w->inblock);
  bl_read_the_disk(RUSAGE_SELF, &w->process_inblock);
  return w->buffer && w->entries && w->name_offsets && w->scratch;
}

static void bl_mark(bl_scan *s, uint32_t node, uint32_t flag) {
  pthread_mutex_lock(&s->node_lock);
  s->nodes[node].flags |= flag;
  pthread_mutex_unlock(&s->node_lock);
}

/* Appends the batch as children of `dir`; returns the index of the first, or -1 when the run
 * must stop (the status is already recorded). */
static int64_t bl_append(bl_scan *s, bl_worker_state *w, size_t n, uint32_t dir) {
  uint64_t name_bytes = 0;
  for (size_t i = 0; i < n; i++)
    name_bytes += (uint64_t)w->entries[i].name_len + 1;
  int failure = 0;
  pthread_mutex_lock(&s->node_lock);
  if ((uint64_t)s->count + n > s->max_nodes || s->names_used + name_bytes > s->max_names) {
    failure = BL_STATUS_TOO_LARGE;
  } else {
    uint64_t capacity = s->capacity;
    while ((uint64_t)s->count + n > capacity)
      capacity = capacity ? capacity * 2 : BL_INITIAL_NODES;
    if (capacity > UINT32_MAX)
      capacity = UINT32_MAX;
    if (capacity != s->capacity) {
      bl_node *grown = bl_grow(s, s->nodes, capacity * sizeof(bl_node));
      if (grown)
        s->nodes = grown;
      bl_identity *identities =
          grown ? bl_grow(s, s->identities, capacity * sizeof(bl_identity)) : NULL;
      if (identities) {
        s->identities = identities;
        s->capacity = (uint32_t)capacity;
      } else {
        failure = BL_STATUS_OUT_OF_MEMORY;
      }
    }
    uint64_t names_cap = s->names_cap;
    while (!failure && s->names_used + name_bytes > names_cap)
      names_cap = names_cap ? names_cap * 2 : BL_INITIAL_NAMES;
    if (!failure && names_cap != s->names_cap) {
      char *grown = bl_grow(s, s->names, names_cap);
      if (grown) {
        s->names = grown;
        s->names_cap = names_cap;
      } else {
        failure = BL_STATUS_OUT_OF_MEMORY;
      }
    }
  }
  if (failure) {
    pthread_mutex_unlock(&s->node_lock);
    bl_stop(s, failure);
    return -1;
  }
  const uint32_t first = s->count;
  for (size_t i = 0; i < n; i++) {
    const bl_entry *e = &w->entries[i];
    bl_node *node = &s->nodes[s->count++];
    memset(node, 0, sizeof *node);
    node->parent = dir;
    node->name_off = (uint32_t)s->names_used;
    node->name_len = e->name_len > 65535 ? 65535 : (uint16_t)e->name_len;
    memcpy(s->names + s->names_used, w->scratch + w->name_offsets[i], e->name_len);
    s->names[s->names_used + e->name_len] = 0;
    s->names_used += (uint64_t)e->name_len + 1;
    node->kind = e->kind;
    node->flags = e->flags;
    node->size = e->size;
    node->logical = e->logical;
    node->mtime = e->mtime;
    node->atime = e->atime;
    node->link = e->link;
    node->items = e->kind == BL_KIND_DIRECTORY ? 0 : 1;
    s->identities[s->count - 1] = (bl_identity){e->device, e->inode, e->born};
  }
  s->nodes[dir].child_start = first;
  s->nodes[dir].child_count = (uint32_t)n;
  pthread_mutex_unlock(&s->node_lock);
  return first;
}

/* Parses one record into the next entry slot, copying its name into the scratch. */
static int bl_collect(bl_scan *s, bl_worker_state *w, size_t *n, size_t *scratch_used,
                      const unsigned char *record) {
  if (*n == w->entry_cap) {
    const size_t cap = w->entry_cap * 2;
    bl_entry *entries = bl_grow(s, w->entries, cap * sizeof(bl_entry));
    if (entries)
      w->entries = entries;
    uint32_t *offsets = entries ? bl_grow(s, w->name_offsets, cap * sizeof(uint32_t)) : NULL;
    if (!offsets) {
      bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
      return 0;
    }
    w->name_offsets = offsets;
    w->entry_cap = cap;
  }
  bl_entry *e = &w->entries[*n];
  bl_parse_record(s, record, e);
  if (*scratch_used + e->name_len + 1 > w->scratch_cap) {
    size_t cap = w->scratch_cap;
    while (*scratch_used + e->name_len + 1 > cap)
      cap *= 2;
    char *grown = bl_grow(s, w->scratch, cap);
    if (!grown) {
      bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
      return 0;
    }
    w->scratch = grown;
    w->scratch_cap = cap;
  }
  memcpy(w->scratch + *scratch_used, e->name, e->name_len);
  w->scratch[*scratch_used + e->name_len] = 0;
  w->name_offsets[*n] = (uint32_t)*scratch_used;
  *scratch_used += e->name_len + 1;
  (*n)++;
  return 1;
}

/* Writes the whole path of `d` into the worker's path buffer; NULL when out of memory. */
static const char *bl_dir_path(bl_scan *s, bl_worker_state *w, const bl_dir *d) {
  if (d->path_len + 1 > w->path_cap) {
    char *grown = bl_grow(s, w->path, d->path_len + 1);
    if (!grown)
      return NULL;
    w->path = grown;
    w->path_cap = d->path_len + 1;
  }
  uint64_t end = d->path_len;
  w->path[end] = 0;
  for (const bl_dir *a = d; a; a = a->parent) {
    end -= a->name_len;
    memcpy(w->path + end, a->name, a->name_len);
    if (a->parent && (a->parent->parent || a->parent->name[a->parent->name_len - 1] != '/'))
      w->path[--end] = '/';
  }
  return w->path;
}

/* Exclusions are whole paths; only one of the same length can match, so most directories
 * never build theirs. The folder's identity (`e`, as read) matches an excluded folder whatever
 * path reached it. Both lists are sorted (bl_sort_exclusions): each is one binary search. */
static int bl_is_excluded(bl_scan *s, bl_worker_state *w, const bl_dir *d, const bl_entry *e) {
  const bl_identity id = {e->device, e->inode, 0};
  if (s->excluded_folder_count &&
      bsearch(&id, s->excluded_folders, (size_t)s->excluded_folder_count,
              sizeof *s->excluded_folders, bl_compare_identities))
    return 1;
  /* The first exclusion of this length, if any. */
  int32_t low = 0, high = s->exclusion_count;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (s->exclusions[middle].length < d->path_len)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == s->exclusion_count || s->exclusions[low].length != d->path_len)
    return 0;
  const char *path = bl_dir_path(s, w, d);
  if (!path)
    return 0;
  const bl_exclusion wanted = {(char *)path, d->path_len};
  return bsearch(&wanted, s->exclusions + low, (size_t)(s->exclusion_count - low),
                 sizeof *s->exclusions, bl_compare_exclusions) != NULL;
}

static int bl_reserve_children(bl_scan *s, bl_worker_state *w, size_t n) {
  if (n <= w->children_cap)
    return 1;
  bl_dir **grown = bl_grow(s, w->children, n * sizeof *grown);
  if (!grown)
    return 0;
  w->children = grown;
  w->children_cap = n;
  return 1;
}

/* Queues the subdirectories among the `n` entries appended at `first`, keeping `fd` for them
 * to open from while the budget of held descriptors allows. Takes ownership of `fd`. */
static void bl_queue_children(bl_scan *s, bl_worker_state *w, bl_dir *d, int fd, int64_t first,
                              size_t n) {
  size_t count = 0;
  for (size_t i = 0; first >= 0 && i < n; i++) {
    const bl_entry *e = &w->entries[i];
    if (e->kind != BL_KIND_DIRECTORY || (e->flags & (BL_FLAG_FIRMLINK | BL_FLAG_MOUNT_POINT)))
      continue;
    bl_dir *child = NULL;
    if (bl_reserve_children(s, w, count + 1))
      child = bl_dir_new(d, w->scratch + w->name_offsets[i], e->name_len,
                         (uint32_t)first + (uint32_t)i);
    if (!child) {
      bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
      break;
    }
    if ((s->exclusion_count || s->excluded_folder_count) && bl_is_excluded(s, w, child, e)) {
      bl_mark(s, child->node, BL_FLAG_EXCLUDED);
      bl_dir_release(child);
      continue;
    }
    w->children[count++] = child;
  }
  if (count > 0 && atomic_fetch_add(&s->held_fds, 1) < s->fd_budget) {
    d->fd = fd;
  } else {
    if (count > 0)
      atomic_fetch_sub(&s->held_fds, 1);
    close(fd);
  }
  atomic_store(&d->unopened, (uint32_t)count);
  if (count > 0)
    bl_queue_push(s, w->children, count);
}

static uint64_t bl_now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* Room for one more record in a fetch's buffer; 0 when the run must stop. */
static int bl_reserve_records(bl_scan *s, bl_fetch *f) {
  if (f->used + BL_MAX_RECORD <= f->cap)
    return 1;
  uint64_t cap = f->cap ? f->cap * 2 : BL_INITIAL_RECORDS;
  while (f->used + BL_MAX_RECORD > cap)
    cap *= 2;
  unsigned char *grown = bl_grow(s, f->records, cap);
  if (!grown) {
    bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
    return 0;
  }
  f->records = grown;
  f->cap = cap;
  return 1;
}

/* Makes the record of names[i] and collects it, or keeps it in the fetch; 0 when the run must
 * stop. */
int bl_emit(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t i, int error,
            const struct statx *st) {
  bl_fetch *f = b->fetch;
  if (f) {
    if (!bl_reserve_records(s, f))
      return 0;
    f->used += bl_make_record(w->names[i].name, w->names[i].len, error, st, f->records + f->used);
    return 1;
  }
  unsigned char record[BL_MAX_RECORD];
  bl_make_record(w->names[i].name, w->names[i].len, error, st, record);
  return bl_collect(s, w, &b->n, &b->scratch_used, record);
}

int bl_emit_sync(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t i) {
  struct statx st;
  bl_calling(w, 1);
  const int error = bl_stat_entry(b->fd, w->names[i].name, &st);
  bl_calling(w, 0);
  return bl_emit(s, w, b, i, error, &st);
}

/* Whether a batch of `names` entries goes through the ring. The forced modes decide alone. The
 * automatic mode reads a batch the way that cost this worker less per entry lately for batches
 * of its size: plain statx until the ring is tried, which it is once the disk is being read
 * (or now and then), and later the dearer way now and then to keep both costs fresh. */
static int bl_batch_through_ring(bl_scan *s, bl_worker_state *w, size_t names) {
  if (s->io_mode == BL_IO_SYNC || w->plain || names < 2 || atomic_load(&s->no_ring) ||
      bl_ring_broken(w->ring))
    return 0;
  if (s->io_mode == BL_IO_RING)
    return 1;
  const int large = names >= BL_LARGE_BATCH;
  const uint64_t sync = w->cost[large][0], ring = w->cost[large][1];
  uint64_t *since = &w->since_retry[large];
  if (!ring)
    return w->cold > 0 || s->io_mode == BL_IO_DEEP || ++*since >= BL_RETRY_BATCHES;
  if (!sync)
    return 0;
  const int ring_is_cheaper = ring < sync;
  uint64_t ratio = ring_is_cheaper ? sync / ring : ring / sync;
  ratio = ratio < BL_COST_SPREAD ? ratio : BL_COST_SPREAD;
  if (++*since < BL_RETRY_BATCHES * ratio)
    return ring_is_cheaper;
  *since = 0;
  return !ring_is_cheaper;
}

/* Reads the attributes of the names of one getdents buffer, through the ring or with plain
 * statx (the rest of a batch whose ring breaks goes on with plain statx). */
static int bl_stat_names(bl_scan *s, bl_worker_state *w, bl_batch *b) {
  const int through_ring = bl_batch_through_ring(s, w, b->count);
  /* A batch that opens the ring pays for setting it up: it does not count. */
  const int timed = (s->io_mode == BL_IO_AUTO || s->io_mode == BL_IO_DEEP) && !w->plain &&
                    b->count > 1 && !(through_ring && !w->ring);
  const uint64_t start = timed ? bl_now_ns() : 0;
  size_t i = 0;
  int ok = 1;
  if (through_ring && bl_worker_ring(s, w))
    ok = bl_ring_stat(s, w, b, &i);
  for (; ok && i < b->count; i++)
    ok = bl_emit_sync(s, w, b, i);
  if (timed) {
    uint64_t cost = (bl_now_ns() - start) / b->count;
    cost = cost ? cost : 1;
    uint64_t *kept = &w->cost[b->count >= BL_LARGE_BATCH][through_ring && w->ring];
    if (*kept && cost > BL_COST_SPREAD * *kept)
      cost = BL_COST_SPREAD * *kept; /* one batch that waited on something else moves it less */
    *kept = *kept ? (3 * *kept + cost) / 4 : cost;
  }
  return ok;
}

/* After each directory in the automatic mode: a slow one for which this thread read from the
 * disk starts (or extends) reading ahead; when that runs out it goes on as long as the process,
 * whose ring threads and I/O threads do the reading ahead, still reads from the disk. Returns
 * whether the disk is being read. */
static int bl_note_directory(bl_worker_state *w, uint64_t ns, uint64_t calls) {
  if (ns > calls * BL_WARM_CALL_NS && bl_read_the_disk(RUSAGE_THREAD, &w->inblock))
    w->cold = BL_COLD_DIRECTORIES;
  else if (w->cold > 0 && --w->cold == 0 && bl_read_the_disk(RUSAGE_SELF, &w->process_inblock))
    w->cold = BL_COLD_DIRECTORIES;
  else
    return 0;
  return 1;
}

static int bl_reserve_names(bl_scan *s, bl_worker_state *w, size_t n) {
  if (n <= w->names_cap)
    return 1;
  const size_t cap = w->names_cap ? w->names_cap * 2 : BL_INITIAL_ENTRIES;
  bl_name *grown = bl_grow(s, w->names, cap * sizeof *grown);
  if (!grown)
    return 0;
  w->names = grown;
  w->names_cap = cap;
  return 1;
}

/* Reads the rest of the open directory b->fd, one getdents buffer at a time, with the
 * attributes of each entry; *got ends as the last getdents result (0 at the end, < 0 failed,
 * > 0 when stopped early: cancelled, or a fetch that holds BL_FETCH_CHUNK bytes). `calls`
 * grows by the calls made. 0 when the run must stop. */
static int bl_read_entries(bl_scan *s, bl_worker_state *w, bl_batch *b, ssize_t *got,
                           uint64_t *calls) {
  int ok = 1;
  for (;;) {
    bl_calling(w, 1);
    *got = getdents64(b->fd, w->buffer, w->buffer_size);
    bl_calling(w, 0);
    if (*got <= 0)
      break;
    b->count = 0;
    for (ssize_t at = 0; ok && at < *got;) {
      const struct dirent64 *e = (const struct dirent64 *)(w->buffer + at);
      at += e->d_reclen;
      const char *name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        continue;
      size_t name_len = strlen(name);
      if (name_len > NAME_MAX)
        name_len = NAME_MAX;
      if (!bl_reserve_names(s, w, b->count + 1)) {
        bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
        ok = 0;
        break;
      }
      w->names[b->count].name = name;
      w->names[b->count].len = name_len;
      b->count++;
    }
    ok = ok && bl_stat_names(s, w, b);
    *calls += 1 + b->count;
    if (!ok || atomic_load(&s->cancelled) || (b->fetch && b->fetch->used >= BL_FETCH_CHUNK))
      break;
  }
  return ok;
}

/* The end of a directory's reading: its entries become its children in the tree, its
 * subdirectories are queued (they take over `fd`) and the directory is let go. */
static void bl_finish_directory(bl_scan *s, bl_worker_state *w, bl_dir *d, const bl_batch *b,
                                int ok, ssize_t got) {
  if (ok && got < 0) {
    bl_mark(s, d->node, BL_FLAG_UNREADABLE);
    atomic_fetch_add(&s->errors, 1);
  }
  const size_t n = b->n;
  const int64_t first = ok && n > 0 ? bl_append(s, w, n, d->node) : -1;
  bl_queue_children(s, w, d, b->fd, first, n);
  bl_dir_release(d);
}

static void bl_unreadable(bl_scan *s, bl_dir *d) {
  bl_mark(s, d->node, BL_FLAG_UNREADABLE);
  atomic_fetch_add(&s->errors, 1);
  bl_dir_release(d);
}

/* Opens `d` and counts it as opened for its parent; the descriptor, or -1. */
static int bl_open_queued(bl_scan *s, bl_worker_state *w, bl_dir *d) {
  bl_calling(w, 1);
  const int fd = bl_dir_open(s, d);
  bl_calling(w, 0);
  if (d->parent)
    bl_dir_child_opened(s, d->parent);
  return fd;
}

static void bl_arm_deep(bl_scan *s);

/* A worker reads a directory itself, from the top of the stack. */
static void bl_read_directory(bl_scan *s, bl_worker_state *w, bl_dir *d) {
  const uint64_t started = s->io_mode == BL_IO_AUTO ? bl_now_ns() : 0;
  const int fd = bl_open_queued(s, w, d);
  if (fd < 0) {
    bl_unreadable(s, d);
    return;
  }
  bl_batch b = {fd, 0, 0, 0, NULL};
  ssize_t got = 0;
  uint64_t calls = 2; /* the open and the getdents that ends the directory */
  const int ok = bl_read_entries(s, w, &b, &got, &calls);
  if (started && bl_note_directory(w, bl_now_ns() - started, calls))
    bl_arm_deep(s);
  bl_finish_directory(s, w, d, &b, ok, got);
}

/* A worker builds a directory an I/O thread read: it collects the records, reads whatever the
 * I/O thread left, and finishes the directory as if it had read it all itself. */
static void bl_build_fetched(bl_scan *s, bl_worker_state *w, bl_fetch *f) {
  bl_dir *d = f->dir;
  if (f->fd < 0) {
    bl_unreadable(s, d);
    return;
  }
  bl_batch b = {f->fd, 0, 0, 0, NULL};
  int ok = 1;
  for (uint64_t at = 0; ok && at < f->used;) {
    uint32_t length;
    memcpy(&length, f->records + at, sizeof length);
    ok = bl_collect(s, w, &b.n, &b.scratch_used, f->records + at);
    at += length;
  }
  ssize_t got = f->got;
  uint64_t calls = 0;
  if (ok && got > 0 && !atomic_load(&s->cancelled))
    ok = bl_read_entries(s, w, &b, &got, &calls);
  bl_finish_directory(s, w, d, &b, ok, got);
}

/* Keeps a taken fetch's buffer for the next, unless it grew large or enough are kept. Under
 * queue_lock. */
static void bl_fetch_recycle(bl_scan *s, bl_fetch *f) {
  if (f->cap > BL_KEPT_RECORDS || s->spare_count >= (uint32_t)s->io_threads) {
    free(f->records);
    free(f);
    return;
  }
  f->next = s->spare;
  s->spare = f;
  s->spare_count++;
}

/* Lets go of a fetch no worker will build (a cancelled walk). */
static void bl_fetch_abandon(bl_scan *s, bl_fetch *f) {
  if (f->fd >= 0)
    close(f->fd);
  bl_dir_release(f->dir);
  pthread_mutex_lock(&s->queue_lock);
  bl_fetch_recycle(s, f);
  pthread_mutex_unlock(&s->queue_lock);
}

/* Under queue_lock: the next work for a worker, or 0 when the walk is over. A directory the I/O
 * threads read comes first, then the top of the stack; while either may still come (a worker
 * is building, an I/O thread reading), it waits. */
static int bl_next_work(bl_scan *s, bl_dir **d, bl_fetch **f) {
  s->busy--;
  for (;;) {
    if (atomic_load(&s->cancelled) || s->walk_done)
      return 0;
    if (s->ready) {
      const int was_full = s->ready_bytes >= BL_FETCH_BYTES || s->ready_count >= BL_FETCH_FOLDERS;
      *f = s->ready;
      s->ready = (*f)->next;
      s->ready_count--;
      s->ready_bytes -= (*f)->cap;
      s->busy++;
      if (was_full && s->io_waiting)
        pthread_cond_signal(&s->fetch_cond);
      return 1;
    }
    if (s->queue_count > 0) {
      *d = s->queue[--s->queue_count];
      s->busy++;
      return 1;
    }
    if (s->busy < 1 && s->fetching == 0) {
      /* Nobody can add work any more. */
      s->walk_done = 1;
      pthread_cond_broadcast(&s->fetch_cond);
      return 0;
    }
    pthread_cond_wait(&s->queue_cond, &s->queue_lock);
  }
}

static void *bl_worker(void *arg) {
  bl_scan *s = arg;
  bl_worker_state w;
  if (!bl_worker_alloc(s, &w, BL_READ_BUFFER))
    bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
  for (;;) {
    bl_ring *ahead = bl_ahead_ring(s, &w);
    pthread_mutex_lock(&s->queue_lock);
    bl_dir *d = NULL;
    bl_fetch *f = NULL;
    if (!bl_next_work(s, &d, &f))
      break;
    bl_dir *picks[BL_AHEAD];
    const size_t n = ahead && d ? bl_pick_ahead(s, ahead, picks) : 0;
    pthread_mutex_unlock(&s->queue_lock);
    if (n > 0)
      bl_read_ahead(s, &w, picks, n);
    if (f) {
      bl_build_fetched(s, &w, f);
      pthread_mutex_lock(&s->queue_lock);
      bl_fetch_recycle(s, f);
      pthread_mutex_unlock(&s->queue_lock);
    } else {
      bl_read_directory(s, &w, d);
    }
    if (s->read_hook)
      s->read_hook(s, s->read_hook_context);
  }
  pthread_cond_broadcast(&s->queue_cond);
  pthread_mutex_unlock(&s->queue_lock);
  bl_ring_drain(s, &w);
  bl_worker_free(&w);
  return NULL;
}

/* Under queue_lock: the next directory for an I/O thread, with a fetch to read it into, or NULL
 * when the walk is over. It waits while the disk is not being read, the stack is empty, or the
 * directories read and not yet taken hold enough. */
static bl_fetch *bl_next_fetch(bl_scan *s) {
  for (;;) {
    if (atomic_load(&s->cancelled) || s->walk_done)
      return NULL;
    if (atomic_load(&s->deep) > 0 && s->queue_count > 0 && s->ready_bytes < BL_FETCH_BYTES &&
        s->ready_count < BL_FETCH_FOLDERS)
      break;
    s->io_waiting++;
    pthread_cond_wait(&s->fetch_cond, &s->queue_lock);
    s->io_waiting--;
  }
  bl_fetch *f = s->spare;
  if (f) {
    s->spare = f->next;
    s->spare_count--;
  } else if (!(f = calloc(1, sizeof *f))) {
    return NULL;
  }
  f->dir = s->queue[--s->queue_count];
  s->fetching++;
  return f;
}

/* An I/O thread's read is over: the directory goes to the workers, or, when the walk is being
 * cancelled or stops, is let go. */
static void bl_fetch_done(bl_scan *s, bl_fetch *f, int ok) {
  pthread_mutex_lock(&s->queue_lock);
  s->fetching--;
  if (ok && !atomic_load(&s->cancelled)) {
    f->next = s->ready;
    s->ready = f;
    s->ready_count++;
    s->ready_bytes += f->cap;
    pthread_cond_signal(&s->queue_cond);
    pthread_mutex_unlock(&s->queue_lock);
    return;
  }
  pthread_cond_broadcast(&s->queue_cond); /* a worker may be waiting for this one */
  pthread_mutex_unlock(&s->queue_lock);
  bl_fetch_abandon(s, f);
}

/* An I/O thread: takes directories off the top of the stack while the disk is being read, opens
 * and reads each (entries, then their attributes with plain statx, one at a time) into records
 * and hands it to the workers. Many of them keep the device's queue deep while the workers only
 * build the tree. */
static void *bl_io_thread(void *arg) {
  bl_scan *s = arg;
  bl_worker_state w;
  const int usable = bl_worker_alloc(s, &w, BL_IO_READ_BUFFER);
  w.plain = 1;
  while (usable) {
    pthread_mutex_lock(&s->queue_lock);
    bl_fetch *f = bl_next_fetch(s);
    pthread_mutex_unlock(&s->queue_lock);
    if (!f)
      break;
    f->used = 0;
    f->got = 0;
    f->fd = bl_open_queued(s, &w, f->dir);
    int ok = 1;
    if (f->fd >= 0) {
      bl_batch b = {f->fd, 0, 0, 0, f};
      uint64_t calls = 2;
      ok = bl_read_entries(s, &w, &b, &f->got, &calls);
      /* Any block read goes on: a large cold folder's inodes come many to a read, so its calls
       * are not slow on average, and yet the disk is what the walk waits for. */
      if (s->io_mode == BL_IO_AUTO && bl_read_the_disk(RUSAGE_THREAD, &w.inblock))
        bl_arm_deep(s);
      else if (s->io_mode == BL_IO_AUTO)
        atomic_fetch_sub(&s->deep, 1);
    }
    atomic_fetch_add_explicit(&s->fetched, 1, memory_order_relaxed);
    bl_fetch_done(s, f, ok);
  }
  bl_worker_free(&w);
  return NULL;
}

/* The disk is being read: the I/O threads read the next directories for a while, and start
 * with the first call. Only the automatic and deep modes have them. */
static void bl_arm_deep(bl_scan *s) {
  if (s->io_threads <= 0 || (s->io_mode != BL_IO_AUTO && s->io_mode != BL_IO_DEEP))
    return;
  const int32_t was = atomic_exchange(&s->deep, BL_DEEP_DIRECTORIES);
  if (!atomic_exchange(&s->io_started, 1)) {
    int32_t started = 0;
    for (int32_t i = 0; i < s->io_threads; i++)
      if (pthread_create(&s->io[started], NULL, bl_io_thread, s) == 0)
        started++;
    s->io_count = started;
  }
  if (was <= 0) {
    pthread_mutex_lock(&s->queue_lock);
    pthread_cond_broadcast(&s->fetch_cond);
    pthread_mutex_unlock(&s->queue_lock);
  }
}

/* Raises the open-file limit where it is low and returns how many directory descriptors the
 * walk may hold for queued children: half the limit, leaving the rest to the process. */
static int32_t bl_raise_open_files(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 256;
  if (limit.rlim_cur < 4096) {
    limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t half = limit.rlim_cur / 2;
  return half > 65536 ? 65536 : (int32_t)half;
}

static void bl_roll_up(bl_scan *s) {
  for (uint32_t i = s->count; i-- > 1;) {
    const bl_node *node = &s->nodes[i];
    bl_node *parent = &s->nodes[node->parent];
    parent->size += node->size;
    parent->logical += node->logical;
    parent->items += node->items;
    if (node->mtime > parent->mtime)
      parent->mtime = node->mtime;
  }
}

/* The root's `born` as the entries get theirs; its node's flag is set by the caller. */
typedef struct bl_born {
  int64_t stamp;
  int is_change;
} bl_born;

static bl_born bl_root_born(const char *root) {
  struct statx stx;
  bl_born born = {0, 0};
  if (statx(AT_FDCWD, root, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &stx) != 0)
    return born;
  born.is_change = (stx.stx_mask & STATX_BTIME) == 0;
  const struct statx_timestamp *stamp = born.is_change ? &stx.stx_ctime : &stx.stx_btime;
  born.stamp = (int64_t)stamp->tv_sec * 1000000000 + stamp->tv_nsec;
  return born;
}

static int bl_append_root(bl_scan *s, const struct stat *st, bl_born born) {
  s->nodes = bl_grow(s, NULL, BL_INITIAL_NODES * sizeof(bl_node));
  s->identities = bl_grow(s, NULL, BL_INITIAL_NODES * sizeof(bl_identity));
  s->names = bl_grow(s, NULL, BL_INITIAL_NAMES);
  if (!s->nodes || !s->identities || !s->names)
    return 0;
  s->capacity = BL_INITIAL_NODES;
  s->names_cap = BL_INITIAL_NAMES;
  /* The last component, or the whole path when it ends in "/" (the root "/" itself). */
  const char *slash = strrchr(s->root, '/');
  const char *name = (slash && slash[1] != 0) ? slash + 1 : s->root;
  size_t len = strlen(name);
  if (len + 1 > BL_INITIAL_NAMES)
    len = BL_INITIAL_NAMES - 1;
  pthread_mutex_lock(&s->node_lock);
  bl_node *root = &s->nodes[0];
  memset(root, 0, sizeof *root);
  root->parent = BL_NO_PARENT;
  root->name_off = 0;
  root->name_len = len > 65535 ? 65535 : (uint16_t)len;
  memcpy(s->names, name, len);
  s->names[len] = 0;
  s->names_used = len + 1;
  const int directory = S_ISDIR(st->st_mode);
  root->kind = directory ? BL_KIND_DIRECTORY : BL_KIND_FILE;
  if (!directory) {
    root->size = st->st_blocks > 0 ? (uint64_t)st->st_blocks * 512 : 0;
    root->logical = st->st_size > 0 ? (uint64_t)st->st_size : 0;
    root->items = 1;
  }
  root->mtime = st->st_mtim.tv_sec;
  root->atime = st->st_atim.tv_sec;
  s->identities[0] = (bl_identity){(uint64_t)st->st_dev, (uint64_t)st->st_ino, born.stamp};
  if (born.is_change)
    root->flags |= BL_FLAG_BORN_IS_CHANGE;
  s->count = 1;
  pthread_mutex_unlock(&s->node_lock);
  return 1;
}

int bl_scan_run(bl_scan *s) {
  char *resolved = realpath(s->root, NULL);
  if (resolved && strcmp(resolved, s->root) != 0) {
    free(s->root);
    s->root = resolved;
  } else {
    free(resolved);
  }
  struct stat st;
  if (lstat(s->root, &st) != 0)
    return errno ? errno : -1;
  if (!bl_append_root(s, &st, bl_root_born(s->root)))
    return BL_STATUS_OUT_OF_MEMORY;
  bl_sort_exclusions(s);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (S_ISDIR(st.st_mode)) {
    const int32_t budget = bl_raise_open_files();
    if (s->fd_budget < 0)
      s->fd_budget = budget;
    s->busy = s->threads;
    bl_dir *root = bl_dir_new(NULL, s->root, (uint32_t)strlen(s->root), 0);
    if (!root || !bl_queue_push(s, &root, 1))
      return BL_STATUS_OUT_OF_MEMORY;
    if (s->io_mode == BL_IO_DEEP)
      bl_arm_deep(s);
    pthread_t workers[BL_MAX_THREADS];
    int started = 0;
    for (int i = 0; i < s->threads; i++)
      if (pthread_create(&workers[started], NULL, bl_worker, s) == 0)
        started++;
    if (started < s->threads) {
      /* Workers that never started must not count as busy, or the others wait for them. */
      pthread_mutex_lock(&s->queue_lock);
      s->busy -= s->threads - started;
      pthread_mutex_unlock(&s->queue_lock);
    }
    if (started == 0) {
      s->busy = 1;
      bl_worker(s);
    }
    for (int i = 0; i < started; i++)
      pthread_join(workers[i], NULL);
    /* The workers are done: the walk is over or cancelled, and so are the I/O threads. */
    pthread_mutex_lock(&s->queue_lock);
    s->walk_done = 1;
    pthread_cond_broadcast(&s->fetch_cond);
    pthread_mutex_unlock(&s->queue_lock);
    for (int32_t i = 0; i < s->io_count; i++)
      pthread_join(s->io[i], NULL);
    while (s->ready) {
      bl_fetch *f = s->ready;
      s->ready = f->next;
      bl_fetch_abandon(s, f);
    }
    for (uint64_t i = 0; i < s->queue_count; i++)
      bl_dir_abandon(s, s->queue[i]);
    s->queue_count = 0;
    if (s->hardlinks.repeats > 0)
      bl_settle_links(s->nodes, s->count, s->names);
    bl_roll_up(s);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  s->duration = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  const int failure = atomic_load(&s->failure);
  if (failure)
    return failure;
  return atomic_load(&s->cancelled) ? BL_STATUS_CANCELLED : 0;
}

void bl_scan_add(bl_scan *s, uint32_t folder, uint64_t size, uint64_t logical, uint32_t items) {
  if (folder >= s->count || (s->nodes[folder].flags & BL_FLAG_REMOVED))
    return;
  for (uint32_t p = folder; p != BL_NO_PARENT && p < s->count; p = s->nodes[p].parent) {
    bl_node *holder = &s->nodes[p];
    /* Atomic stores, as in bl_scan_remove: readers on other threads see either value. */
    __atomic_store_n(&holder->size, holder->size + size, __ATOMIC_RELAXED);
    __atomic_store_n(&holder->logical, holder->logical + logical, __ATOMIC_RELAXED);
    __atomic_store_n(&holder->items, holder->items + items, __ATOMIC_RELAXED);
    if (p == 0)
      break;
  }
}

void bl_scan_remove(bl_scan *s, uint32_t index) {
  if (index == 0 || index >= s->count || (s->nodes[index].flags & BL_FLAG_REMOVED))
    return;
  size_t cap = 1024, top = 0;
  uint32_t *stack = malloc(cap * sizeof *stack);
  if (!stack)
    return;
  const bl_node *gone = &s->nodes[index];
  for (uint32_t p = gone->parent; p != BL_NO_PARENT && p < s->count; p = s->nodes[p].parent) {
    bl_node *ancestor = &s->nodes[p];
    /* Readers on other threads (search, category totals) read these while a removal runs: the
       stores are atomic so they see either value, never a torn one. */
    __atomic_store_n(&ancestor->size, ancestor->size > gone->size ? ancestor->size - gone->size : 0,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&ancestor->logical,
                     ancestor->logical > gone->logical ? ancestor->logical - gone->logical : 0,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&ancestor->items,
                     ancestor->items > gone->items ? ancestor->items - gone->items : 0,
                     __ATOMIC_RELAXED);
    if (p == 0)
      break;
  }
  stack[top++] = index;
  while (top > 0) {
    const uint32_t i = stack[--top];
    bl_node *node = &s->nodes[i];
    __atomic_store_n(&node->flags, node->flags | BL_FLAG_REMOVED, __ATOMIC_RELAXED);
    __atomic_store_n(&node->items, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&node->size, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&node->logical, 0, __ATOMIC_RELAXED);
    for (uint32_t c = 0; c < node->child_count; c++) {
      if (top == cap) {
        uint32_t *grown = realloc(stack, cap * 2 * sizeof *stack);
        if (!grown) {
          free(stack);
          return;
        }
        stack = grown;
        cap *= 2;
      }
      stack[top++] = node->child_start + c;
    }
  }
  free(stack);
}
