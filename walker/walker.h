/* The directory walker: one walk of a tree into a flat array of fixed-size records, with all
 * names in one byte buffer. Opaque context, free functions, integer statuses, no exceptions. */
#ifndef BAYLARK_WALKER_H
#define BAYLARK_WALKER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bl_node {
  uint32_t parent;      /* BL_NO_PARENT for the root */
  uint32_t child_start; /* first child, 0 when none */
  uint32_t child_count;
  uint32_t name_off; /* offset of the NUL-terminated name in the name buffer */
  uint32_t items;    /* 1 for a non-directory; for a directory, non-directories below it */
  uint16_t name_len; /* capped at 65,535 */
  uint8_t kind;      /* BL_KIND_* */
  uint8_t _pad;
  uint32_t flags;   /* BL_FLAG_* */
  uint32_t link;    /* the links of one multiply-linked file share this number; 0 for others */
  uint64_t size;    /* allocated bytes; subtree sum for a directory */
  uint64_t logical; /* logical bytes; subtree sum for a directory */
  int64_t mtime;    /* seconds; newest of the subtree for a directory */
  int64_t atime;
} bl_node;

enum {
  BL_KIND_FILE = 0,
  BL_KIND_DIRECTORY = 1,
  BL_KIND_SYMLINK = 2,
  BL_KIND_OTHER = 3,
};

enum {
  BL_FLAG_HARDLINK_DUPLICATE = 0x1,
  BL_FLAG_CLONE_DUPLICATE = 0x2,
  BL_FLAG_SHARES_BLOCKS = 0x4,
  BL_FLAG_DATALESS = 0x8,
  BL_FLAG_COMPRESSED = 0x10,
  BL_FLAG_SPARSE = 0x20,
  BL_FLAG_PURGEABLE = 0x40,
  BL_FLAG_UNREADABLE = 0x80,
  BL_FLAG_FIRMLINK = 0x100,
  BL_FLAG_MOUNT_POINT = 0x200,
  BL_FLAG_ERROR = 0x400,
  BL_FLAG_EXCLUDED = 0x800,
  BL_FLAG_REMOVED = 0x1000,
  BL_FLAG_BORN_IS_CHANGE = 0x2000, /* the identity's `born` is the last status change */
};

#define BL_NO_PARENT 0xFFFFFFFFu

/* A node's (device, inode) as the walk saw it, kept beside the node array so that a removal can
 * tell the scanned item from whatever took its place later; both 0 where the walk read none.
 * `born` (nanoseconds since 1970) tells an item made again under a reused inode number: its birth
 * time, or where the file system keeps none its last status change (BL_FLAG_BORN_IS_CHANGE in
 * the node's flags); 0 where none was read. */
typedef struct bl_identity {
  uint64_t device;
  uint64_t inode;
  int64_t born;
} bl_identity;

/* Statuses of bl_scan_run besides 0 and the root's errno. */
#define BL_STATUS_CANCELLED 89
#define BL_STATUS_TOO_LARGE (-2)     /* more nodes or name bytes than 32-bit offsets hold */
#define BL_STATUS_OUT_OF_MEMORY (-3) /* a buffer could not grow */

typedef struct bl_progress {
  uint64_t files;
  uint64_t directories;
  uint64_t bytes;
  uint64_t errors;
} bl_progress;

typedef struct bl_scan bl_scan;

/* threads: > 0 is used as given (at most 64); 0 or less gives 8. NULL when out of memory. These
 * workers build the tree; while the disk is being read, a walk also runs up to 16 I/O threads
 * that open and read the next folders for them, so that a cold walk keeps the device busy. */
bl_scan *bl_scan_create(const char *root, int threads);
/* A folder whose whole path is `path`, byte for byte, is skipped. */
void bl_scan_add_exclusion(bl_scan *scan, const char *path);
/* The folder at `path` (read here, links followed) is skipped wherever the walk meets it, by
 * its device and inode: a second path to it (a bind mount) is skipped too. Nothing for what is
 * not a folder or cannot be read. */
void bl_scan_add_excluded_folder(bl_scan *scan, const char *path);
/* 0 done; 89 cancelled (partial tree, rolled up); BL_STATUS_TOO_LARGE or
 * BL_STATUS_OUT_OF_MEMORY (partial tree, rolled up); else the root's errno, -1 when it is 0. */
int bl_scan_run(bl_scan *scan);
void bl_scan_cancel(bl_scan *scan);
bl_progress bl_scan_progress(bl_scan *scan);
double bl_scan_duration(bl_scan *scan);
uint32_t bl_scan_count(bl_scan *scan);
bl_node *bl_scan_nodes(bl_scan *scan);
const char *bl_scan_names(bl_scan *scan);
/* One per node, in node order; NULL when the nodes were not walked (bl_scan_load). */
const bl_identity *bl_scan_identities(bl_scan *scan);
const char *bl_scan_root(bl_scan *scan);
int bl_scan_threads(bl_scan *scan);
void bl_scan_remove(bl_scan *scan, uint32_t index);
/* Counts bytes and files that now stand beneath a folder (moved or written there since the
   walk): the folder and every folder above it gain them. A removed folder gains nothing. */
void bl_scan_add(bl_scan *scan, uint32_t folder, uint64_t size, uint64_t logical, uint32_t items);
void bl_scan_destroy(bl_scan *scan);

#ifdef __cplusplus
}
#endif

#endif
