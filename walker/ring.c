/* The walk's io_uring reader: each worker's ring batches the statx of a directory's entries
 * and has the kernel read queued directories ahead. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <liburing.h>

#include "walker_state.h"

enum {
  /* statx requests a worker keeps in flight through its ring */
  BL_RING_DEPTH = 128,
};

/* Opening this name inside a queued directory makes the kernel read the directory's blocks
 * (its inode is already in memory: the parent's statx read it), which is what getdents would
 * otherwise wait for. The name is never created; where it exists, it is opened as a path and
 * closed again. */
#define BL_AHEAD_NAME "/.baylark-read-ahead"
#define BL_AHEAD_TAG (1ULL << 63) /* marks a read-ahead request's completion */

typedef struct bl_ring {
  struct io_uring ring;
  int broken;   /* a failed submit: the rest of the walk uses plain statx */
  int lost;     /* requests that could not be reaped: the ring is never freed */
  int no_ahead; /* the kernel cannot open through the ring: no more reading ahead */
  uint32_t in_flight;
  struct statx st[BL_RING_DEPTH];
  int32_t result[BL_RING_DEPTH];
  uint8_t done[BL_RING_DEPTH];
  /* Directories being read ahead (NULL: a free slot) and the paths their requests open. */
  bl_dir *ahead[BL_AHEAD];
  uint32_t ahead_count;
  char ahead_path[BL_AHEAD][NAME_MAX + sizeof BL_AHEAD_NAME];
  struct open_how how;
} bl_ring;

/* A ring whose requests could not all be reaped is left in place: the kernel may still write
 * into its buffers. */
void bl_ring_close(bl_ring *r) {
  if (!r || r->lost)
    return;
  io_uring_queue_exit(&r->ring);
  free(r);
}

static bl_ring *bl_ring_open(bl_scan *s) {
  if (atomic_load(&s->no_ring))
    return NULL;
  bl_ring *r = calloc(1, sizeof *r);
  if (!r)
    return NULL;
  struct io_uring_params params;
  memset(&params, 0, sizeof params);
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
  int ret = io_uring_queue_init_params(BL_RING_DEPTH + BL_AHEAD, &r->ring, &params);
  if (ret == -EINVAL) { /* a kernel older than these flags */
    memset(&params, 0, sizeof params);
    ret = io_uring_queue_init_params(BL_RING_DEPTH + BL_AHEAD, &r->ring, &params);
  }
  if (ret < 0) {
    /* Disabled, filtered by a sandbox or absent: nobody tries again in this walk. */
    atomic_store(&s->no_ring, 1);
    free(r);
    return NULL;
  }
  /* A path, never a file opened for reading; no link, mount or magic link is crossed. */
  r->how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  r->how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  return r;
}

/* A read-ahead request is over (done, failed or never sent): its directory and its parent's
 * descriptor are let go. */
static void bl_ahead_release(bl_scan *s, bl_dir *d) {
  bl_dir_child_opened(s, d->parent);
  bl_dir_release(d);
}

static void bl_ahead_done(bl_scan *s, bl_ring *r, size_t slot, int32_t res) {
  if (res >= 0)
    close(res); /* the name exists after all: only a path was opened */
  else if (res == -EINVAL)
    r->no_ahead = 1; /* a kernel that cannot open through the ring, or resolve so */
  bl_ahead_release(s, r->ahead[slot]);
  r->ahead[slot] = NULL;
  r->ahead_count--;
  atomic_fetch_add_explicit(&s->read_ahead, 1, memory_order_relaxed);
}

/* Submits what is prepared and waits for at least `wait` completions, marking them done. When
 * the ring itself fails it is broken for the rest of the walk: what the kernel holds is
 * drained, whatever does not complete is read again with plain statx, and the directories
 * still being read ahead are let go. */
static void bl_ring_reap(bl_scan *s, bl_worker_state *w, unsigned wait) {
  bl_ring *r = w->ring;
  if (!r->broken) {
    const uint64_t fail_after = atomic_load(&s->ring_failure);
    int ret = -EIO; /* the test hook fails this submit */
    if (!fail_after || w->ring_requests < fail_after) {
      atomic_store_explicit(&w->slot->ring, r->in_flight, memory_order_relaxed);
      do
        ret = io_uring_submit_and_wait(&r->ring, wait);
      while (ret == -EINTR);
    }
    if (ret < 0 && ret != -EAGAIN && ret != -EBUSY) {
      r->broken = 1;
      r->in_flight -= io_uring_sq_ready(&r->ring); /* these never reached the kernel */
    }
  }
  if (r->broken && r->in_flight && !r->lost) {
    struct io_uring_cqe *cqe;
    int ret;
    do
      ret = io_uring_wait_cqe_nr(&r->ring, &cqe, r->in_flight);
    while (ret == -EINTR);
    if (ret < 0)
      r->lost = 1;
  }
  struct io_uring_cqe *cqe;
  unsigned head, seen = 0;
  io_uring_for_each_cqe(&r->ring, head, cqe) {
    const uint64_t data = io_uring_cqe_get_data64(cqe);
    if (data & BL_AHEAD_TAG) {
      bl_ahead_done(s, r, (size_t)(data & ~BL_AHEAD_TAG), cqe->res);
    } else {
      const size_t slot = (size_t)data % BL_RING_DEPTH;
      r->result[slot] = cqe->res;
      r->done[slot] = 1;
    }
    seen++;
  }
  io_uring_cq_advance(&r->ring, seen);
  r->in_flight -= seen;
  atomic_store_explicit(&w->slot->ring, r->in_flight, memory_order_relaxed);
  if (r->broken && (!r->in_flight || r->lost))
    for (size_t slot = 0; r->ahead_count && slot < BL_AHEAD; slot++)
      if (r->ahead[slot]) {
        bl_ahead_release(s, r->ahead[slot]);
        r->ahead[slot] = NULL;
        r->ahead_count--;
      }
}

/* Waits for every request still in flight, before the worker ends. */
void bl_ring_drain(bl_scan *s, bl_worker_state *w) {
  bl_ring *r = w->ring;
  while (r && r->in_flight && !r->lost)
    bl_ring_reap(s, w, r->in_flight);
}

/* The worker's ring, opened on first use; NULL when there is none or it broke. */
bl_ring *bl_worker_ring(bl_scan *s, bl_worker_state *w) {
  if (!w->ring && s->io_mode != BL_IO_SYNC)
    w->ring = bl_ring_open(s);
  return w->ring && !w->ring->broken ? w->ring : NULL;
}

int bl_ring_broken(const bl_ring *r) { return r && r->broken; }

/* Whether the worker reads queued directories ahead: always through a forced ring, and in the
 * automatic mode while the disk is being read. */
static int bl_reads_ahead(bl_scan *s, const bl_worker_state *w) {
  if (s->io_mode == BL_IO_SYNC || (s->io_mode == BL_IO_AUTO && w->cold == 0))
    return 0;
  return !atomic_load(&s->no_ring) && !(w->ring && (w->ring->broken || w->ring->no_ahead));
}

/* The worker's ring when it reads queued directories ahead, its completed read-ahead requests
 * reaped (they free their slots without a system call); NULL when it does not. */
bl_ring *bl_ahead_ring(bl_scan *s, bl_worker_state *w) {
  bl_ring *ahead = bl_reads_ahead(s, w) ? bl_worker_ring(s, w) : NULL;
  if (ahead && ahead->in_flight)
    bl_ring_reap(s, w, 0);
  return ahead && !ahead->broken ? ahead : NULL;
}

/* Under queue_lock, right after the worker took a directory: picks the queued directories
 * nearest the top of the stack, which the workers take next, that nobody has read ahead yet,
 * as many as the ring has free slots. Each pick keeps itself, and its parent's descriptor that
 * its request opens from, alive until the request is over. */
size_t bl_pick_ahead(bl_scan *s, const bl_ring *r, bl_dir **picks) {
  const size_t room = BL_AHEAD - r->ahead_count;
  const uint64_t window = (uint64_t)BL_AHEAD * (uint64_t)s->threads;
  size_t n = 0;
  for (uint64_t i = s->queue_count, seen = 0; i-- > 0 && seen < window && n < room; seen++) {
    bl_dir *q = s->queue[i];
    if (q->ahead)
      continue;
    q->ahead = 1;
    if (!q->parent || q->parent->fd < 0)
      continue; /* nothing to open it from but the root */
    atomic_fetch_add(&q->refs, 1);
    atomic_fetch_add(&q->parent->unopened, 1);
    picks[n++] = q;
  }
  return n;
}

/* Sends the picks' read-ahead requests: each opens a name inside the directory, so that the
 * kernel's threads read its blocks while the workers are busy elsewhere. */
void bl_read_ahead(bl_scan *s, bl_worker_state *w, bl_dir **picks, size_t n) {
  bl_ring *r = w->ring;
  size_t slot = 0;
  for (size_t i = 0; i < n; i++) {
    struct io_uring_sqe *sqe = r->broken ? NULL : io_uring_get_sqe(&r->ring);
    if (!sqe) {
      bl_ahead_release(s, picks[i]);
      continue;
    }
    while (r->ahead[slot]) /* the picks never outnumber the free slots */
      slot++;
    char *path = r->ahead_path[slot];
    memcpy(path, picks[i]->name, picks[i]->name_len);
    memcpy(path + picks[i]->name_len, BL_AHEAD_NAME, sizeof BL_AHEAD_NAME);
    io_uring_prep_openat2(sqe, picks[i]->parent->fd, path, &r->how);
    io_uring_sqe_set_data64(sqe, BL_AHEAD_TAG | slot);
    r->ahead[slot] = picks[i];
    r->ahead_count++;
    r->in_flight++;
    w->ring_requests++;
  }
  bl_ring_reap(s, w, 0);
}

/* Reads names[*at..count) through the ring, up to its depth in flight, and collects them in
 * their directory order. A request that fails is asked again with plain statx, so each entry
 * is what it would be without the ring. */
int bl_ring_stat(bl_scan *s, bl_worker_state *w, bl_batch *b, size_t *at) {
  bl_ring *r = w->ring;
  size_t next = *at, emit = *at;
  uint64_t through_ring = 0;
  int ok = 1;
  while (ok && emit < b->count) {
    while (!r->broken && next < b->count && next < emit + BL_RING_DEPTH) {
      struct io_uring_sqe *sqe = io_uring_get_sqe(&r->ring);
      if (!sqe)
        break;
      const size_t slot = next % BL_RING_DEPTH;
      r->done[slot] = 0;
      io_uring_prep_statx(sqe, b->fd, w->names[next].name, bl_statx_flags, bl_statx_mask,
                          &r->st[slot]);
      io_uring_sqe_set_data64(sqe, next);
      r->in_flight++;
      w->ring_requests++;
      next++;
    }
    const int ready = emit < next && r->done[emit % BL_RING_DEPTH];
    if (!r->broken && !ready && r->in_flight == r->ahead_count)
      r->broken = 1; /* nothing of this batch could be queued: never wait for nothing */
    if (!r->broken || r->in_flight)
      bl_ring_reap(s, w, ready ? 0 : 1);
    const int settled = r->broken && (!r->in_flight || r->lost);
    for (; ok && emit < b->count; emit++) {
      const size_t slot = emit % BL_RING_DEPTH;
      const int done = emit < next && r->done[slot];
      if (!done && !settled)
        break;
      if (done && r->result[slot] >= 0) {
        through_ring++;
        ok = bl_emit(s, w, b, emit, 0, &r->st[slot]);
      } else {
        ok = bl_emit_sync(s, w, b, emit);
      }
    }
  }
  *at = emit;
  atomic_fetch_add_explicit(&s->ring_stats, through_ring, memory_order_relaxed);
  return ok;
}
