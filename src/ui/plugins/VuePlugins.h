#pragma once
// The plug-in host's way into an HTML view frame: an element of the page shown, the selected
// text and a new style sheet (TPlugins::Vue). The frame comes from `vue` at each call, so a view made or replaced later
// is the one reached. Thread: the UI thread.
#include <functional>

namespace vostrel {

class TFrameWeb;
class TPlugins;

void brancherVuePlugins(TPlugins &plugins, std::function<TFrameWeb *()> vue);

} // namespace vostrel
