/*
 * Walks a window's views front-most first for a visit callback, passing over views hidden wholly
 * under opaque, still views drawn after them. It also gathers the keyboard's frames as such
 * covers.
 */
#include "platform/render/Sight.h"

#include "platform/render/Chrome.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {
// Any block animation, layer animation or transition counts as motion.
bool moving(const View& view) {
  return view.hasRunningAnimations() || !view.layer().animationKeys().empty() ||
         view.layer().activeTransition();
}
}  // namespace

bool Sight::find(Window& window) {
  // The window's bounds in window coordinates are the first clip, and the walk starts steady.
  const Rect everything = window.convertRectToView(window.bounds(), nullptr);
  return find(window, true, everything);
}

bool Sight::coveredAt(Point p) const {
  for (const Rect& cover : covers_)
    if (cover.contains(p)) return true;
  return false;
}

bool Sight::find(const View& view, bool steady, const Rect& clip) {
  if (view.isHidden()) return false;
  const Rect box = view.convertRectToView(view.bounds(), nullptr);
  for (const Rect& cover : covers_)
    if (box.width() > 0 && box.height() > 0 && cover.intersection(box) == box) return false;
  const Look look = visit_(view, box, clip);
  if (look == Look::Found) return true;
  if (look == Look::Skip) return false;
  // A view is still only if every ancestor was, and it has no motion, full alpha and no transform.
  const bool still = steady && !moving(view) && view.alpha() >= 1 && view.transform().isIdentity();
  const Rect inside = view.clipsToBounds() ? clip.intersection(box) : clip;
  const auto& subviews = view.subviews();
  // Reverse order visits the last-added, front-most subview first.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (find(**it, still, inside)) return true;
  // Its background hides what was drawn before it.
  if (still && view.backgroundColor().a >= 1 && view.layer().cornerRadius == 0)
    covers_.push_back(inside.intersection(box));
  return false;
}

// Empty while the keyboard is down; otherwise its frame, then the accessory's frame when there is
// one.
std::vector<Rect> keyboardCovers() {
  std::vector<Rect> covers;
  Keyboard& keyboard = Keyboard::shared();
  if (!keyboard.isVisible()) return covers;
  covers.push_back(keyboard.frame());
  Rect accessory;
  if (keyboardAccessory(&accessory)) covers.push_back(accessory);
  return covers;
}

}  // namespace rg::render
