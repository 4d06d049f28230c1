// Decisions of the meta bar, the saved-styles row, the composition section
// and the library tile: which chips show and what they act on, which styles
// are listed, what the composition fields read and write.
#pragma once

#include "features/editor/application/editor_state.h"
#include "features/editor/application/user_styles.h"
#include "model/layer.h"
#include "model/project.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

enum class MetaChip { lock, visibility, rename, copyStyle, saveStyle, pasteStyle };

struct MetaChipSpec {
    MetaChip chip;
    QString icon;  // Material icon name
    QString label;
    bool selected = false;
};

// The bar's chips in order; the paste chip only while a style was copied.
std::vector<MetaChipSpec> metaChipsOf(const Layer& layer, bool styleCopied, const L10n& l10n);
// The selection (primary first), or else the inspected layer alone.
std::vector<std::string> metaTargets(const EditorState& state, const std::string& inspectedId);

// Saved styles of the given types, in stored order.
std::vector<UserStyle> stylesOfTypes(const std::vector<UserStyle>& styles, const std::set<std::string>& types);

// What the composition section reads of a project.
struct CompositionValues {
    double fps = 30;
    std::int64_t compMs = 0;
    std::int64_t in = 0, out = 0;
    bool hasWorkArea = false;
    bool fixed = false;
    bool loop = false;
};
CompositionValues compositionValuesOf(const Project& project);
// The length the "follows the edit" switch stores: none when on (follow the
// content), else the length the composition has now.
std::optional<std::int64_t> compositionForSwitch(bool on, const CompositionValues& v);
inline constexpr std::int64_t kCompositionMinMs = 100;
inline constexpr std::int64_t kCompositionMaxMs = 7'200'000;

}  // namespace tessaro
