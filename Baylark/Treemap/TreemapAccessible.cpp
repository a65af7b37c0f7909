/*
 * Passes the view's meta-object to the shared group accessibility installer.
 */
#include "TreemapAccessible.h"

#include "TreemapView.h"

namespace baylark {

void installTreemapAccessibility() { installGroupAccessibility(TreemapView::staticMetaObject); }

} // namespace baylark
