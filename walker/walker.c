/* The parallel directory walk. A fixed pool of workers shares one queue of directories; each
 * worker reads a whole directory (getdents64, then one statx per entry relative to the open
 * directory), appends its entries as one contiguous batch and queues the subdirectories. One
 * backward pass rolls sizes, counts and dates up the tree at the end. */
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

#include "walker.h"
#include "walker_internal.h"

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
};

typedef struct bl_queue_entry {
  char *path;
  uint32_t node;
  uint32_t reserved;
} bl_queue_entry;

typedef struct bl_idset {
  uint64_t *table;
  uint64_t capacity;
  uint64_t count;
  pthread_mutex_t lock;
} bl_idset;

struct bl_scan {
  char *root;
  int32_t threads;
  bl_node *nodes;
  uint32_t count;
  uint32_t capacity;
  char *names;
  uint64_t names_used;
  uint64_t names_cap;
  pthread_mutex_t node_lock;
  bl_queue_entry *queue;
  uint64_t queue_head;
  uint64_t queue_tail;
  uint64_t queue_cap;
  int32_t busy;
  pthread_mutex_t queue_lock;
  pthread_cond_t queue_cond;
  bl_idset hardlinks;
  bl_idset clones;
  char **exclusions;
  int32_t exclusion_count;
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
};

/* ---- allocation ---- */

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
  pthread_mutex_unlock(&s->queue_lock);
}

/* ---- id sets ---- */

uint64_t bl_fmix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

static int bl_idset_init(bl_idset *set) {
  set->table = calloc(BL_INITIAL_IDSET, sizeof(uint64_t));
  set->capacity = set->table ? BL_INITIAL_IDSET : 0;
  set->count = 0;
  pthread_mutex_init(&set->lock, NULL);
  return set->table != NULL;
}

static void bl_idset_place(uint64_t *table, uint64_t capacity, uint64_t key) {
  uint64_t slot = bl_fmix64(key) & (capacity - 1);
  while (table[slot] != 0)
    slot = (slot + 1) & (capacity - 1);
  table[slot] = key;
}

/* 1 when new, 0 when present, -1 when the table could not grow. */
static int bl_idset_insert(bl_idset *set, uint64_t id) {
  const uint64_t key = id ? id : 1;
  pthread_mutex_lock(&set->lock);
  if (2 * set->count + 2 > set->capacity) {
    const uint64_t capacity = set->capacity ? set->capacity * 2 : BL_INITIAL_IDSET;
    uint64_t *table = calloc(capacity, sizeof(uint64_t));
    if (!table) {
      pthread_mutex_unlock(&set->lock);
      return -1;
    }
    for (uint64_t i = 0; i < set->capacity; i++)
      if (set->table[i])
        bl_idset_place(table, capacity, set->table[i]);
    free(set->table);
    set->table = table;
    set->capacity = capacity;
  }
  uint64_t slot = bl_fmix64(key) & (set->capacity - 1);
  for (;;) {
    if (set->table[slot] == 0) {
      set->table[slot] = key;
      set->count++;
      pthread_mutex_unlock(&set->lock);
      return 1;
    }
    if (set->table[slot] == key) {
      pthread_mutex_unlock(&set->lock);
      return 0;
    }
    slot = (slot + 1) & (set->capacity - 1);
  }
}

static int bl_idset_insert_or_stop(bl_scan *s, bl_idset *set, uint64_t id) {
  const int result = bl_idset_insert(set, id);
  if (result >= 0)
    return result;
  bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
  return 1; /* count it once rather than drop it */
}

int bl_scan_insert_hardlink(bl_scan *s, uint64_t id) {
  return bl_idset_insert_or_stop(s, &s->hardlinks, id);
}

/* ---- creation and accessors ---- */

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
  const int sets = bl_idset_init(&s->hardlinks) & bl_idset_init(&s->clones);
  s->max_nodes = UINT32_MAX; /* 0xFFFFFFFF itself marks "no parent" */
  s->max_names = (uint64_t)UINT32_MAX + 1;
  if (!s->root || !sets) {
    bl_scan_destroy(s);
    return NULL;
  }
  return s;
}

void bl_scan_add_exclusion(bl_scan *s, const char *path) {
  char *copy = strdup(path);
  char **grown = realloc(s->exclusions, (size_t)(s->exclusion_count + 1) * sizeof(char *));
  if (!copy || !grown) {
    free(copy);
    if (grown)
      s->exclusions = grown;
    return;
  }
  s->exclusions = grown;
  s->exclusions[s->exclusion_count++] = copy;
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

void bl_scan_cancel(bl_scan *s) {
  atomic_store(&s->cancelled, 1);
  pthread_mutex_lock(&s->queue_lock);
  pthread_cond_broadcast(&s->queue_cond);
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
const char *bl_scan_root(bl_scan *s) { return s->root; }
int bl_scan_threads(bl_scan *s) { return s->threads; }

void bl_scan_destroy(bl_scan *s) {
  if (!s)
    return;
  free(s->root);
  free(s->nodes);
  free(s->names);
  for (uint64_t i = s->queue_head; i < s->queue_tail; i++)
    free(s->queue[i].path);
  free(s->queue);
  for (int32_t i = 0; i < s->exclusion_count; i++)
    free(s->exclusions[i]);
  free(s->exclusions);
  free(s->hardlinks.table);
  free(s->clones.table);
  pthread_mutex_destroy(&s->hardlinks.lock);
  pthread_mutex_destroy(&s->clones.lock);
  pthread_mutex_destroy(&s->node_lock);
  pthread_mutex_destroy(&s->queue_lock);
  pthread_cond_destroy(&s->queue_cond);
  free(s);
}

/* ---- record parsing ---- */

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

  if (c.truncated)
    error = EIO;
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
    if (!bl_idset_insert_or_stop(s, &s->hardlinks, key)) {
      e->flags |= BL_FLAG_HARDLINK_DUPLICATE;
      e->size = 0;
      e->logical = 0;
      duplicate_link = 1;
    }
  }
  if (!duplicate_link && e->kind == BL_KIND_FILE && (ext_flags & BL_EXT_SHARES_ALL_BLOCKS) &&
      clone_id != 0) {
    if (!bl_idset_insert_or_stop(s, &s->clones, clone_id)) {
      e->flags |= BL_FLAG_CLONE_DUPLICATE;
      e->size = 0;
    }
  }
  atomic_fetch_add(&s->files, 1);
  atomic_fetch_add(&s->bytes, e->size);
  return c.length;
}

/* ---- the Linux reader: statx into an attribute record ---- */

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

/* Writes the record of one entry into `out` (room for 128 bytes plus the name). */
static uint32_t bl_read_entry(int dirfd, const char *name, size_t name_len, unsigned char *out) {
  struct statx st;
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                        STATX_BLOCKS | STATX_MTIME | STATX_ATIME;
  const int failed =
      statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, mask, &st);
  unsigned char *p = out + BL_RECORD_HEADER;
  uint32_t returned = BL_ATTR_NAME;
  if (failed) {
    const uint32_t error = errno ? (uint32_t)errno : EIO;
    returned |= BL_ATTR_ERROR;
    p = bl_put(p, &error, 4);
  }
  const int32_t name_offset = 8; /* the name follows the two reference fields... */
  unsigned char *reference = p;
  const uint32_t name_size = (uint32_t)name_len + 1;
  p = bl_put(p, &name_offset, 4);
  p = bl_put(p, &name_size, 4);
  if (!failed) {
    returned |= BL_ATTR_DEVICE | BL_ATTR_TYPE | BL_ATTR_MTIME | BL_ATTR_ATIME | BL_ATTR_FLAGS |
                BL_ATTR_FILEID | BL_ATTR_MOUNT | BL_ATTR_LINKCOUNT | BL_ATTR_SIZE | BL_ATTR_ALLOC |
                BL_ATTR_EXTFLAGS;
    const uint64_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    const uint32_t type = bl_object_type(st.stx_mode);
    const int64_t mtime[2] = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
    const int64_t atime[2] = {st.stx_atime.tv_sec, st.stx_atime.tv_nsec};
    const uint32_t flags = (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_COMPRESSED)
                               ? BL_FILE_COMPRESSED
                               : 0;
    const uint32_t mount =
        (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? BL_MOUNT_POINT : 0;
    const uint64_t file_id = st.stx_ino;
    const uint32_t links = st.stx_nlink;
    const uint64_t total = st.stx_size;
    const uint64_t allocated = st.stx_blocks * 512;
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

/* ---- queue ---- */

static int bl_queue_push(bl_scan *s, char *path, uint32_t node) {
  pthread_mutex_lock(&s->queue_lock);
  if (s->queue_tail == s->queue_cap) {
    if (s->queue_head > 0) {
      const uint64_t live = s->queue_tail - s->queue_head;
      memmove(s->queue, s->queue + s->queue_head, live * sizeof *s->queue);
      s->queue_head = 0;
      s->queue_tail = live;
    }
    if (s->queue_tail == s->queue_cap) {
      const uint64_t cap = s->queue_cap ? s->queue_cap * 2 : BL_INITIAL_QUEUE;
      bl_queue_entry *grown = bl_grow(s, s->queue, cap * sizeof *s->queue);
      if (!grown) {
        pthread_mutex_unlock(&s->queue_lock);
        free(path);
        bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
        return 0;
      }
      s->queue = grown;
      s->queue_cap = cap;
    }
  }
  s->queue[s->queue_tail].path = path;
  s->queue[s->queue_tail].node = node;
  s->queue[s->queue_tail].reserved = 0;
  s->queue_tail++;
  pthread_cond_signal(&s->queue_cond);
  pthread_mutex_unlock(&s->queue_lock);
  return 1;
}

/* ---- workers ---- */

typedef struct bl_worker_state {
  unsigned char *buffer;
  bl_entry *entries;
  uint32_t *name_offsets; /* where each entry's name sits in the scratch */
  size_t entry_cap;
  char *scratch;
  size_t scratch_cap;
} bl_worker_state;

static void bl_worker_free(bl_worker_state *w) {
  free(w->buffer);
  free(w->entries);
  free(w->name_offsets);
  free(w->scratch);
}

static int bl_worker_alloc(bl_scan *s, bl_worker_state *w) {
  memset(w, 0, sizeof *w);
  w->buffer = bl_grow(s, NULL, BL_READ_BUFFER);
  w->entries = bl_grow(s, NULL, BL_INITIAL_ENTRIES * sizeof(bl_entry));
  w->name_offsets = bl_grow(s, NULL, BL_INITIAL_ENTRIES * sizeof(uint32_t));
  w->scratch = bl_grow(s, NULL, BL_INITIAL_SCRATCH);
  w->entry_cap = BL_INITIAL_ENTRIES;
  w->scratch_cap = BL_INITIAL_SCRATCH;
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
      if (grown) {
        s->nodes = grown;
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
    node->items = e->kind == BL_KIND_DIRECTORY ? 0 : 1;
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

static char *bl_join(const char *dir, const char *name, size_t name_len) {
  const size_t dir_len = strlen(dir);
  const int slash = dir_len == 0 || dir[dir_len - 1] != '/';
  char *path = malloc(dir_len + (size_t)slash + name_len + 1);
  if (!path)
    return NULL;
  memcpy(path, dir, dir_len);
  if (slash)
    path[dir_len] = '/';
  memcpy(path + dir_len + slash, name, name_len);
  path[dir_len + slash + name_len] = 0;
  return path;
}

static int bl_is_excluded(const bl_scan *s, const char *path) {
  for (int32_t i = 0; i < s->exclusion_count; i++)
    if (strcmp(s->exclusions[i], path) == 0)
      return 1;
  return 0;
}

static void bl_read_directory(bl_scan *s, bl_worker_state *w, char *path, uint32_t dir) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    bl_mark(s, dir, BL_FLAG_UNREADABLE);
    atomic_fetch_add(&s->errors, 1);
    free(path);
    return;
  }
  size_t n = 0, scratch_used = 0;
  unsigned char record[128 + NAME_MAX + 1 + 16];
  ssize_t got = 0;
  int ok = 1;
  while (ok && (got = getdents64(fd, w->buffer, BL_READ_BUFFER)) > 0) {
    for (ssize_t at = 0; ok && at < got;) {
      const struct dirent64 *d = (const struct dirent64 *)(w->buffer + at);
      at += d->d_reclen;
      const char *name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        continue;
      size_t name_len = strlen(name);
      if (name_len > NAME_MAX)
        name_len = NAME_MAX;
      bl_read_entry(fd, name, name_len, record);
      ok = bl_collect(s, w, &n, &scratch_used, record);
    }
    if (atomic_load(&s->cancelled))
      break;
  }
  if (ok && got < 0) {
    bl_mark(s, dir, BL_FLAG_UNREADABLE);
    atomic_fetch_add(&s->errors, 1);
  }
  close(fd);
  const int64_t first = ok && n > 0 ? bl_append(s, w, n, dir) : -1;
  for (size_t i = 0; first >= 0 && i < n; i++) {
    const bl_entry *e = &w->entries[i];
    if (e->kind != BL_KIND_DIRECTORY || (e->flags & (BL_FLAG_FIRMLINK | BL_FLAG_MOUNT_POINT)))
      continue;
    char *child = bl_join(path, w->scratch + w->name_offsets[i], e->name_len);
    if (!child) {
      bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
      break;
    }
    const uint32_t index = (uint32_t)first + (uint32_t)i;
    if (bl_is_excluded(s, child)) {
      bl_mark(s, index, BL_FLAG_EXCLUDED);
      free(child);
      continue;
    }
    if (!bl_queue_push(s, child, index))
      break;
  }
  free(path);
}

static void *bl_worker(void *arg) {
  bl_scan *s = arg;
  bl_worker_state w;
  if (!bl_worker_alloc(s, &w))
    bl_stop(s, BL_STATUS_OUT_OF_MEMORY);
  for (;;) {
    pthread_mutex_lock(&s->queue_lock);
    const int32_t before = s->busy--;
    if (s->queue_head == s->queue_tail) {
      if (before <= 1)
        break; /* nobody can add work any more */
      for (;;) {
        if (atomic_load(&s->cancelled))
          break;
        pthread_cond_wait(&s->queue_cond, &s->queue_lock);
        if (s->queue_head != s->queue_tail)
          break;
        if (s->busy < 1)
          break;
      }
    }
    if (s->queue_head == s->queue_tail || atomic_load(&s->cancelled))
      break;
    const bl_queue_entry entry = s->queue[s->queue_head++];
    s->busy++;
    pthread_mutex_unlock(&s->queue_lock);
    bl_read_directory(s, &w, entry.path, entry.node);
  }
  pthread_cond_broadcast(&s->queue_cond);
  pthread_mutex_unlock(&s->queue_lock);
  bl_worker_free(&w);
  return NULL;
}

/* ---- the run ---- */

static void bl_raise_open_files(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > 4095)
    return;
  limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
  setrlimit(RLIMIT_NOFILE, &limit);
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

static int bl_append_root(bl_scan *s, const struct stat *st) {
  s->nodes = bl_grow(s, NULL, BL_INITIAL_NODES * sizeof(bl_node));
  s->names = bl_grow(s, NULL, BL_INITIAL_NAMES);
  if (!s->nodes || !s->names)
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
  if (!bl_append_root(s, &st))
    return BL_STATUS_OUT_OF_MEMORY;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (S_ISDIR(st.st_mode)) {
    bl_raise_open_files();
    s->busy = s->threads;
    char *root = strdup(s->root);
    if (!root || !bl_queue_push(s, root, 0)) {
      free(root);
      return BL_STATUS_OUT_OF_MEMORY;
    }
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
    for (uint64_t i = s->queue_head; i < s->queue_tail; i++)
      free(s->queue[i].path);
    s->queue_head = s->queue_tail = 0;
    bl_roll_up(s);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  s->duration = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  const int failure = atomic_load(&s->failure);
  if (failure)
    return failure;
  return atomic_load(&s->cancelled) ? BL_STATUS_CANCELLED : 0;
}

/* ---- removal after the walk ---- */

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
    ancestor->size = ancestor->size > gone->size ? ancestor->size - gone->size : 0;
    ancestor->logical = ancestor->logical > gone->logical ? ancestor->logical - gone->logical : 0;
    ancestor->items = ancestor->items > gone->items ? ancestor->items - gone->items : 0;
    if (p == 0)
      break;
  }
  stack[top++] = index;
  while (top > 0) {
    const uint32_t i = stack[--top];
    bl_node *node = &s->nodes[i];
    node->flags |= BL_FLAG_REMOVED;
    node->items = 0;
    node->size = 0;
    node->logical = 0;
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
