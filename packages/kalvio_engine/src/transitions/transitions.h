#pragma once
// Transition drawing: one output frame of a transition window from the
// outgoing and the incoming segment pictures.

#include <array>
#include <memory>
#include <string_view>

#include "image/image.h"

namespace kalvio {

// Every transition id the engine draws, in the editor's order.
const std::array<std::string_view, 55>& transitionKinds();
// Exact, case-sensitive match against transitionKinds().
bool isTransitionKind(std::string_view kind);

// Draws transition frames. Keeps scratch pictures from one frame to the next so
// that a window of same-sized frames allocates nothing after its first frame;
// use one renderer per rendering thread.
class TransitionRenderer {
public:
    TransitionRenderer();
    ~TransitionRenderer();
    TransitionRenderer(const TransitionRenderer&) = delete;
    TransitionRenderer& operator=(const TransitionRenderer&) = delete;

    // Draws `kind` at `progress` (0..1, already eased by the caller) from
    // `from` (the outgoing picture) to `to` (the incoming one) into `out`,
    // which takes the size of `from`. `to` is expected to have that size too;
    // it is cropped or padded to it otherwise. An id that is not a transition
    // kind draws a cross-dissolve. Never fails.
    void render(std::string_view kind, const Image& from, const Image& to, double progress, Image& out);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The same with a renderer private to the calling thread.
void renderTransition(std::string_view kind, const Image& from, const Image& to, double progress, Image& out);

}  // namespace kalvio
