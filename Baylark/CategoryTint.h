#pragma once
#include "Categorizer.h"
#include "ModelTypes.h"

namespace baylark {

// The base colour of each storage category, as the treemap cells use it. The design kit owns
// the palette; until the model links it this is the one copy of the nine tints the model uses.
inline Color3 categoryTint(StorageCategory category) {
  switch (category) {
  case StorageCategory::apps:
    return {0.31f, 0.55f, 0.99f};
  case StorageCategory::developer:
    return {0.55f, 0.49f, 0.96f};
  case StorageCategory::ai:
    return {0.96f, 0.45f, 0.71f};
  case StorageCategory::media:
    return {0.98f, 0.62f, 0.24f};
  case StorageCategory::documents:
    return {0.18f, 0.75f, 0.61f};
  case StorageCategory::games:
    return {0.2f, 0.71f, 0.86f};
  case StorageCategory::system:
    return {0.6f, 0.64f, 0.7f};
  case StorageCategory::caches:
    return {0.96f, 0.77f, 0.26f};
  case StorageCategory::other:
    break;
  }
  return {0.7f, 0.74f, 0.8f};
}

} // namespace baylark
