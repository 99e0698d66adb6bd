/*
 * Builds errors as chains of immutable shared nodes; a node's address is its identity, so copies
 * of an Error still match.
 */
#include "util/error.h"

namespace velmar {

Error Error::New(std::string message) {
  Error e;
  e.node_ = std::make_shared<const Node>(Node{std::move(message), nullptr});
  return e;
}

Error Error::Wrap(std::string_view prefix, const Error& inner) {
  Error e;
  std::string text(prefix);
  text += inner.message();
  e.node_ = std::make_shared<const Node>(Node{std::move(text), inner.node_});
  return e;
}

const std::string& Error::message() const {
  static const std::string kNone;
  return node_ ? node_->message : kNone;
}

// Walks from this node inwards; an empty target matches nothing, not even another empty Error.
bool Error::Is(const Error& target) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->wrapped.get()) {
    if (n == target.node_.get()) return true;
  }
  return false;
}

}  // namespace velmar
