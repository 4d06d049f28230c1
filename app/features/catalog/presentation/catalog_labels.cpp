/*
 * Resolves the text shown for a catalog entry or category in a fixed order, and the first source
 * that answers wins. A name carried by the item itself comes first, then the item's type string
 * picks the built-in label function or table to ask. What nothing recognises is shown as its raw
 * family or id, so an unfamiliar item still gets a caption.
 */
#include "features/catalog/presentation/catalog_labels.h"

#include "features/catalog/presentation/content_labels.h"
#include "features/captions/application/caption_style_label.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "features/catalog/presentation/transition_labels.h"
#include "features/effects/presentation/effect_labels.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n.h"

#include <unordered_map>

namespace tessaro {

namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString catalogLabelText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString catalogEntryLabel(const L10n& l10n, std::string_view language, const CatalogEntry& entry) {
    if (auto own = entry.nameIn(language)) return QString::fromStdString(*own);
    const std::string& family = entry.family;
    if (entry.type == "transition") return transitionLabel(l10n, family);
    if (entry.type == "effect") return effectLabel(l10n, family);
    if (entry.type == "text") {
        const TextPreset* preset = textPresetById(family);
        // A family that names no preset is shown as it stands instead of being dereferenced.
        return preset ? textPresetLabel(l10n, *preset, language) : QString::fromStdString(family);
    }
    if (entry.type == "shape") return shapeLabel(family, l10n);
    if (entry.type == "caption") {
        CaptionStylePtr style = captionPresetById(family);
        if (!style) style = CaptionStyle::byId(family);
        return captionStyleLabel(l10n, *style);
    }
    return QString::fromStdString(family);
}

QString catalogCategoryLabel(const L10n& l10n, std::string_view language, const CatalogCategory& category) {
    if (auto own = category.nameIn(language)) return QString::fromStdString(*own);
    if (category.type == "transition") {
        // An id outside the enum names does not return here. It falls through to the table below,
        // finds no "transition:<id>" key there and ends as the raw id.
        if (auto c = json::enumFromName<TransitionCategory>(category.id, kTransitionCategoryNames)) return transitionCategoryLabel(l10n, *c);
    }
    if (category.type == "effect") {
        static const std::unordered_map<std::string_view, EffectCategory> effectCategories = {
            {"motion", EffectCategory::motion}, {"transition", EffectCategory::transition}, {"look", EffectCategory::look},
            {"glitch", EffectCategory::glitch}, {"overlay", EffectCategory::overlay}};
        auto it = effectCategories.find(category.id);
        if (it != effectCategories.end()) return effectCategoryLabel(l10n, it->second);
    }
    using Message = const QString& (L10n::*)() const;
    // The keys are views of string literals, which live as long as the program, so the static map
    // never holds a dangling view.
    static const std::unordered_map<std::string_view, Message> named = {
        {"text:essential", &L10n::catTextEssential}, {"text:social", &L10n::catTextSocial},
        {"text:creative", &L10n::catTextCreative},   {"caption:simple", &L10n::catCapSimple},
        {"caption:karaoke", &L10n::catCapKaraoke},   {"caption:social", &L10n::catCapSocial},
        {"shape:basic", &L10n::catShapeBasic},       {"shape:symbols", &L10n::catShapeSymbols}};
    // The type prefix keeps equal ids apart: "social" exists for both text and captions, and
    // "text:social" and "caption:social" have different labels.
    const std::string key = category.type + ":" + category.id;
    auto it = named.find(key);
    if (it != named.end()) return (l10n.*(it->second))();
    return catalogLabelText(category.id);
}

}  // namespace tessaro
