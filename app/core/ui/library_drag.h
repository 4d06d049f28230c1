// What is carried while the user drags an item from the editor's libraries
// (transitions, text presets, effects, sounds) or a media source from the
// media bin. Drop targets read the label, icon and proposed length.
//
// The effect, sound and catalogue records are owned by their own features;
// a payload holds the record and the few values it reads of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "model/json.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <optional>

namespace tessaro {

struct CatalogEntry;
struct EffectDef;
struct LibSound;

enum class LibraryDragKind { transition, text, effect, sound };
inline constexpr std::array<json::EnumName<LibraryDragKind>, 4> kLibraryDragKindNames{{
    {"transition", LibraryDragKind::transition}, {"text", LibraryDragKind::text},
    {"effect", LibraryDragKind::effect}, {"sound", LibraryDragKind::sound}}};

// Icon names of the toolkit's icon set.
namespace drag_icons {
inline constexpr const char* kCompareArrows = "compare_arrows";
inline constexpr const char* kTitle = "title";
inline constexpr const char* kMusicNote = "music_note";
inline constexpr const char* kEqualizer = "equalizer";
}  // namespace drag_icons

struct TransitionDrag {
    std::string id;
    std::int64_t ms = 0;
    std::string label{};
    std::string icon = drag_icons::kCompareArrows;
};

struct TextDrag {
    std::shared_ptr<const CatalogEntry> entry{};  // carried, never read here
    std::string label{};
    std::string icon = drag_icons::kTitle;
    std::int64_t ms = 3000;
};

struct EffectDrag {
    std::shared_ptr<const EffectDef> def;
    std::string label{};
    std::string icon{};          // the definition's icon
    std::int64_t defaultMs = 0;  // the definition's default length
};

struct SoundDrag {
    std::shared_ptr<const LibSound> sound{};
    std::string title{};
    std::string type{};            // "music" or "sfx"
    std::int64_t durationMs = 0;
};

using LibraryDrag = std::variant<TransitionDrag, TextDrag, EffectDrag, SoundDrag>;

LibraryDragKind dragKind(const LibraryDrag& d);
std::string dragLabel(const LibraryDrag& d);
std::string dragIcon(const LibraryDrag& d);
// The length a drop proposes; sounds propose at least 500 ms.
std::int64_t dragProposedMs(const LibraryDrag& d);

// Whether the current library drag would drop somewhere valid: none while no
// target is under the pointer. Drags reset it when they start and end; drop
// targets set it while hovering.
using LibraryDropValidNotifier = tk::Notifier<std::optional<bool>>;
inline const tk::NotifierProvider<LibraryDropValidNotifier> libraryDropValidProvider{
    [](tk::Ref&) { return std::make_shared<LibraryDropValidNotifier>(std::nullopt); }};

// A media source of the project dragged from the media bin; the drop target
// looks it up and ignores the drop when it is gone.
struct MediaDrag {
    std::string sourceId;
};

}  // namespace tessaro
