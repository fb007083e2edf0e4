// Called by every article page when it has loaded. Smileys are still pictures; nothing to animate
// beyond marking the page as ready for the view's own code.
function animations() {
  document.documentElement.setAttribute("data-vostrel", "ready");
}
