/* The owner of each multiply-linked file, fixed after the walk: workers meet the links in an
 * order that changes from run to run, and the first to meet one kept its size. */
#include <stdlib.h>
#include <string.h>

#include "walker_internal.h"

typedef struct bl_link_ref {
  uint32_t link;
  uint32_t node;
} bl_link_ref;

static int bl_link_order(const void *a, const void *b) {
  const bl_link_ref *x = a, *y = b;
  if (x->link != y->link)
    return x->link < y->link ? -1 : 1;
  return x->node < y->node ? -1 : x->node > y->node;
}

typedef struct bl_chain {
  uint32_t *at; /* from the root's child down to the node */
  uint32_t depth;
  uint32_t cap;
} bl_chain;

static int bl_chain_fill(bl_chain *c, const bl_node *nodes, uint32_t node) {
  uint32_t depth = 0;
  for (uint32_t i = node; nodes[i].parent != BL_NO_PARENT; i = nodes[i].parent)
    depth++;
  if (depth > c->cap) {
    uint32_t *grown = realloc(c->at, depth * sizeof *grown);
    if (!grown)
      return 0;
    c->at = grown;
    c->cap = depth;
  }
  c->depth = depth;
  for (uint32_t i = node; nodes[i].parent != BL_NO_PARENT; i = nodes[i].parent)
    c->at[--depth] = i;
  return 1;
}

/* Below 0 when a's path comes first: the first folder or name where they part decides. */
static int bl_chain_compare(const bl_chain *a, const bl_chain *b, const bl_node *nodes,
                            const char *names) {
  for (uint32_t k = 0; k < a->depth && k < b->depth; k++) {
    if (a->at[k] == b->at[k])
      continue;
    const bl_node *x = &nodes[a->at[k]], *y = &nodes[b->at[k]];
    const uint32_t shorter = x->name_len < y->name_len ? x->name_len : y->name_len;
    const int bytes = memcmp(names + x->name_off, names + y->name_off, shorter);
    if (bytes != 0)
      return bytes;
    if (x->name_len != y->name_len)
      return x->name_len < y->name_len ? -1 : 1;
    return a->at[k] < b->at[k] ? -1 : 1; /* equal names cannot share a folder */
  }
  return a->depth < b->depth ? -1 : a->depth > b->depth;
}

/* Hands the size and the duplicate flags of `from` (which kept the file's size) to `to`. */
static void bl_move_owner(bl_node *from, bl_node *to) {
  const uint32_t moved = BL_FLAG_HARDLINK_DUPLICATE | BL_FLAG_CLONE_DUPLICATE;
  const uint32_t from_flags = from->flags & moved;
  to->size = from->size;
  to->logical = from->logical;
  from->size = 0;
  from->logical = 0;
  from->flags = (from->flags & ~moved) | (to->flags & moved);
  to->flags = (to->flags & ~moved) | from_flags;
}

void bl_settle_links(bl_node *nodes, uint32_t count, const char *names) {
  uint64_t linked = 0;
  for (uint32_t i = 1; i < count; i++)
    linked += nodes[i].link != 0;
  if (linked < 2)
    return;
  bl_link_ref *refs = malloc((size_t)linked * sizeof *refs);
  bl_chain best = {0}, candidate = {0};
  if (!refs)
    return; /* the sizes stay as the walk left them: still each file counted once */
  size_t n = 0;
  for (uint32_t i = 1; i < count; i++)
    if (nodes[i].link != 0)
      refs[n++] = (bl_link_ref){nodes[i].link, i};
  qsort(refs, n, sizeof *refs, bl_link_order);
  for (size_t start = 0, end; start < n; start = end) {
    end = start + 1;
    while (end < n && refs[end].link == refs[start].link)
      end++;
    if (end - start < 2)
      continue;
    uint32_t owner = BL_NO_PARENT, first = refs[start].node;
    if (!bl_chain_fill(&best, nodes, first))
      break;
    for (size_t k = start; k < end; k++) {
      const uint32_t node = refs[k].node;
      if (!(nodes[node].flags & BL_FLAG_HARDLINK_DUPLICATE))
        owner = node;
      if (k == start)
        continue;
      if (!bl_chain_fill(&candidate, nodes, node))
        goto done;
      if (bl_chain_compare(&candidate, &best, nodes, names) < 0) {
        const bl_chain swap = best;
        best = candidate;
        candidate = swap;
        first = node;
      }
    }
    if (owner != BL_NO_PARENT && owner != first)
      bl_move_owner(&nodes[owner], &nodes[first]);
  }
done:
  free(best.at);
  free(candidate.at);
  free(refs);
}
