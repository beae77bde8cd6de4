// Values that live in the current ImGui context under an id for as long as the context
// does, like ImGui's own per-window memory but for any type and across windows: a
// tool window that is closed and opened again finds its values as it left them.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <utility>

namespace kestrix {

namespace context_memory_detail {

template <class T>
std::map<std::pair<ImGuiContext*, ImGuiID>, T>& store() {
    static std::map<std::pair<ImGuiContext*, ImGuiID>, T> values;
    return values;
}

template <class T>
void forget(ImGuiContext* context, ImGuiContextHook*) {
    auto& values = store<T>();
    for (auto it = values.begin(); it != values.end();) it = it->first.first == context ? values.erase(it) : std::next(it);
}

}  // namespace context_memory_detail

// The value of type T kept under `id` in the current context; a default T the first
// time. Needs a current context. The reference stays valid until the context is
// destroyed.
template <class T>
T& context_memory(ImGuiID id) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& values = context_memory_detail::store<T>();
    const auto first = values.lower_bound({context, 0});
    if (first == values.end() || first->first.first != context) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = context_memory_detail::forget<T>;
        ImGui::AddContextHook(context, &hook);
    }
    return values[{context, id}];
}

}  // namespace kestrix
