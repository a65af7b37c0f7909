/* The walker's parsing layer and test hooks. Not for the application: tests feed fake
 * attribute records through the same parser the Linux reader uses. */
#ifndef BAYLARK_WALKER_INTERNAL_H
#define BAYLARK_WALKER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "walker.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One directory entry's attribute record, as the reader lays it out in the worker's buffer:
 * u32 total length, u32 returned-attributes mask, then each returned attribute in this order.
 * An attribute that was not returned takes no space. */
enum {
  BL_ATTR_ERROR = 1u << 0,     /* u32 errno of the entry */
  BL_ATTR_NAME = 1u << 1,      /* i32 offset from this field + u32 length including the NUL */
  BL_ATTR_DEVICE = 1u << 2,    /* u64 */
  BL_ATTR_TYPE = 1u << 3,      /* u32 BL_OBJ_* */
  BL_ATTR_MTIME = 1u << 4,     /* i64 seconds + i64 nanoseconds */
  BL_ATTR_ATIME = 1u << 5,     /* i64 seconds + i64 nanoseconds */
  BL_ATTR_FLAGS = 1u << 6,     /* u32 BL_FILE_* */
  BL_ATTR_FILEID = 1u << 7,    /* u64 inode */
  BL_ATTR_MOUNT = 1u << 8,     /* u32 BL_MOUNT_* */
  BL_ATTR_LINKCOUNT = 1u << 9, /* u32 */
  BL_ATTR_SIZE = 1u << 10,     /* u64 logical length */
  BL_ATTR_ALLOC = 1u << 11,    /* u64 allocated bytes */
  BL_ATTR_CLONEID = 1u << 12,  /* u64 */
  BL_ATTR_EXTFLAGS = 1u << 13, /* u64 BL_EXT_* */
  BL_ATTR_BORN = 1u << 14,     /* i64 nanoseconds + u32 BL_BORN_* */
};
#define BL_RECORD_HEADER 8u

enum {
  BL_OBJ_NONE = 0,
  BL_OBJ_REG,
  BL_OBJ_DIR,
  BL_OBJ_BLK,
  BL_OBJ_CHR,
  BL_OBJ_LNK,
  BL_OBJ_SOCK,
  BL_OBJ_FIFO,
  BL_OBJ_BAD
};
enum { BL_FILE_COMPRESSED = 0x20, BL_FILE_FIRMLINK = 0x00800000, BL_FILE_DATALESS = 0x40000000 };
enum { BL_MOUNT_POINT = 0x1 };
enum { BL_BORN_BIRTH = 0, BL_BORN_CHANGE = 1 }; /* a birth time, or a status change where none */
enum {
  BL_EXT_SHARES_BLOCKS = 0x1,
  BL_EXT_PURGEABLE = 0x8,
  BL_EXT_SPARSE = 0x10,
  BL_EXT_SHARES_ALL_BLOCKS = 0x40
};

/* One parsed entry: the node before it gets a parent and a name offset. */
typedef struct bl_entry {
  const char *name; /* into the record; not NUL-terminated here */
  uint32_t name_len;
  uint8_t kind;
  uint32_t flags;
  uint64_t size;
  uint64_t logical;
  int64_t mtime;
  int64_t atime;
  uint32_t link;   /* as bl_node's */
  uint64_t device; /* for the node's identity, beside the node */
  uint64_t inode;
  int64_t born; /* as bl_identity's */
} bl_entry;

/* Parses the record at `record` (its first u32 is its length) into `out`, counting files,
 * directories, bytes and errors and de-duplicating hard links and clones in the scan's sets.
 * Returns the record's length. */
uint32_t bl_parse_record(bl_scan *scan, const unsigned char *record, bl_entry *out);

uint64_t bl_fmix64(uint64_t k);
/* After the walk, before the roll-up: the size of each multiply-linked file goes to its first
 * link in path order (names compared byte by byte, folder by folder), so the same tree gives
 * the same folder sizes whichever worker met a link first. */
void bl_settle_links(bl_node *nodes, uint32_t count, const char *names);
/* 1 when the id was new, 0 when present. */
int bl_scan_insert_hardlink(bl_scan *scan, uint64_t id);

/* Test hooks: smaller ceilings than the 32-bit ones, and a cap on any single buffer's size
 * beyond which growth fails as if memory ran out (0 = none). */
void bl_scan_set_limits(bl_scan *scan, uint64_t max_nodes, uint64_t max_name_bytes);
void bl_scan_set_allocation_limit(bl_scan *scan, uint64_t max_buffer_bytes);
/* Test hook: gives a context that has not run the finished tree of copies of `count` nodes and
 * `names_len` name bytes, laid out as a walk leaves them (rolled up, children contiguous), so
 * tests get trees with exact sizes. 0, -1 when the context already holds nodes, or
 * BL_STATUS_OUT_OF_MEMORY. */
int bl_scan_load(bl_scan *scan, const bl_node *nodes, uint32_t count, const char *names,
                 uint64_t names_len);
/* How many directory descriptors the walk may hold open for queued children (0: none, so each
 * directory opens down from the root); by default half the open-file limit. */
void bl_scan_set_descriptor_budget(bl_scan *scan, int32_t budget);
/* How entries' attributes are read. The default: plain statx for small batches, and for large
 * ones whichever of plain statx and a ring of batched requests cost less lately; while the
 * disk is being read, queued directories are also read ahead through the ring, and a pool of
 * I/O threads opens and reads the next queued directories for the workers (the deep queue).
 * Forced: every batch of two or more entries through the ring, and reading ahead always, where
 * a ring is available. Never the ring. Deep: the default as on a disk that is always being
 * read, its I/O threads at work from the start. The environment variable BAYLARK_WALKER_IO
 * ("auto", "ring", "sync", "deep") sets the mode of every scan created, so that whole test
 * suites run each way. */
enum { BL_IO_AUTO = 0, BL_IO_RING = 1, BL_IO_SYNC = 2, BL_IO_DEEP = 3 };
void bl_scan_set_io_mode(bl_scan *scan, int mode);
/* How many I/O threads the deep queue may start (at most 64; 0: none, the workers read every
 * directory themselves). By default 16, whatever the number of workers. */
void bl_scan_set_io_threads(bl_scan *scan, int count);
/* Breaks each worker's ring after it has sent this many requests (statx and read-ahead alike),
 * as a failing kernel would. */
void bl_scan_set_ring_failure(bl_scan *scan, uint64_t after_requests);
/* Entries whose attributes came through a ring. */
uint64_t bl_scan_ring_stats(bl_scan *scan);
/* Queued directories whose read-ahead request completed. */
uint64_t bl_scan_read_ahead_stats(bl_scan *scan);
/* Directories the I/O threads opened and read for the workers. */
uint64_t bl_scan_fetch_stats(bl_scan *scan);
/* Requests the walk has under way at this moment (system calls that may wait for the disk,
 * and requests in its rings); any thread may ask while the walk runs. */
uint32_t bl_scan_in_flight(bl_scan *scan);
/* Called by a worker after each directory is read and its children queued. */
void bl_scan_set_read_hook(bl_scan *scan, void (*hook)(bl_scan *, void *), void *context);

#ifdef __cplusplus
}
#endif

#endif
