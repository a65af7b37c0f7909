#pragma once
#include <optional>

// The model's removal operations as the window calls them. The freeing and undo operations
// belong to the model; until a build of the model has them, these hooks do what the window
// itself owns (closing the confirmation) and remove or restore nothing.
namespace baylark::shell {

// "Move to Trash" in the confirmation: the model's confirmTrash when it has one.
template <class Model> void confirmTrash(Model &model) {
  if constexpr (requires { model.confirmTrash(); }) {
    model.confirmTrash();
  } else {
    const std::optional<int> pending = model.pendingTrash();
    model.setPendingTrash(std::nullopt);
    if (pending && model.selection() == pending)
      model.setSelection(std::nullopt);
  }
}

// Undo of a journal batch: the model's restoreBatch when it has one.
// The model may take the batch itself or its identifier.
template <class Model, class Batch> void restoreBatch(Model &model, const Batch &batch) {
  if constexpr (requires { model.restoreBatch(batch); })
    model.restoreBatch(batch);
  else if constexpr (requires { model.restoreBatch(batch.id); })
    model.restoreBatch(batch.id);
}

// Whether this build's model can free and restore.
template <class Model> constexpr bool modelFrees() {
  return requires(Model & model) { model.confirmTrash(); };
}
template <class Model, class Batch> constexpr bool modelRestores() {
  return requires(Model & model, const Batch &batch) { model.restoreBatch(batch); }
  || requires(Model & model, const Batch &batch) { model.restoreBatch(batch.id); };
}

} // namespace baylark::shell
