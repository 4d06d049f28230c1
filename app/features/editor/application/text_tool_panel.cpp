/*
 * Creates text layers from plain text, a catalog template or a saved style, and adds panel layers
 * to the project. A template goes from its slot on the timeline to a plain text layer, then gets
 * the template's look, and addPanelLayer adds it and starts the preview. The layer builders leave
 * the project untouched; it changes when the result is passed to the controller. The remaining
 * functions give the panel its text rows and the layer to inspect.
 */
#include "features/editor/application/text_tool_panel.h"

#include "core/ui/haptics.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/editor_chrome_sidebar.h"
#include "features/layers/domain/text_presets.h"
#include "l10n/l10n_format.h"

namespace tessaro {

std::optional<std::string> panelInspectedLayer(const EditorState& state, LayerKind kind, bool threeColumns) {
    // With three columns there is no inspected layer here, whatever is selected.
    if (threeColumns || !state.selectedLayer() || !state.project()) return std::nullopt;
    const LayerPtr layer = state.project()->layer(*state.selectedLayer());
    if (!layer || layer->kind() != kind) return std::nullopt;
    return layer->id();
}

std::pair<std::int64_t, std::int64_t> panelSlot(const Project& project, std::int64_t playheadMs,
                                                std::int64_t lengthMs) {
    // contentSlot takes the length first and the playhead last, the reverse of this function's own
    // order.
    return contentSlot(lengthMs, toMs(project.timeline().duration()), playheadMs);
}

void addPanelLayer(EditorController& ctl, const LayerPtr& layer, const PanelPlayback& playback, bool preview) {
    if (!layer) return;
    // The layer is added before the seek and play, so that the preview already includes it.
    // Playback starts at the layer's own start, which need not be the playhead.
    ctl.addLayer(layer);
    Haptics::medium();
    if (!preview) return;
    if (playback.seek) playback.seek(Millis{layer->start()});
    if (playback.play) playback.play();
}

std::shared_ptr<const TextLayer> newTextLayer(std::string id, const std::string& text,
                                              std::pair<std::int64_t, std::int64_t> slot) {
    return TextLayer::make({.id = std::move(id), .start = slot.first, .end = slot.second, .z = 0},
                           {.text = text,
                            .x = 0.5,
                            .y = 0.3,
                            .scale = 1,
                            .rot = 0,
                            .opacity = 1,
                            .role = "title",
                            .style = TextStyleSpec{},
                            .anim = TextAnim{},
                            .blend = "normal",
                            .useBrand = false,
                            .look = LayerLook{}});
}

CatalogEntry firstTextPresetEntry() {
    // Relies on the preset list having at least one entry, since front() on an empty list is
    // undefined.
    const TextPreset& first = kTextPresets().front();
    CatalogEntry e;
    e.id = first.id;
    e.family = first.id;
    e.type = "text";
    return e;
}

std::shared_ptr<const TextLayer> textLayerFromTemplate(const CatalogEntry& entry, std::string id,
                                                       const std::string& defaultText,
                                                       std::pair<std::int64_t, std::int64_t> slot) {
    const QString sample = QString::fromStdString(textSampleOf(entry));
    // The template's sample decides the case: with "SALE" as the sample, "Your text" becomes "YOUR
    // TEXT". A sample without letters, such as "123", equals its upper case too and also gives
    // capitals.
    const bool capitals = sample == sample.toUpper();
    const std::string text = capitals ? QString::fromStdString(defaultText).toUpper().toStdString() : defaultText;
    return textLayerOf(entry, newTextLayer(std::move(id), text, slot));
}

void addTextTemplate(EditorController& ctl, const CatalogEntry& entry, std::int64_t playheadMs,
                     const std::string& defaultText, const PanelPlayback& playback) {
    const ProjectPtr p = ctl.project();
    if (!p) return;
    const auto slot = panelSlot(*p, playheadMs, 3000);
    addPanelLayer(ctl, textLayerFromTemplate(entry, newLayerId(), defaultText, slot), playback, true);
}

LayerPtr textLayerFromStyle(const UserStyle& style, std::string id, const std::string& defaultText,
                            std::pair<std::int64_t, std::int64_t> slot) {
    // The style is applied to a fresh default layer, so whatever it does not set keeps the values
    // of newTextLayer.
    return UserStyle::apply(newTextLayer(std::move(id), defaultText, slot), style.data);
}

// Divides as a double so that parts of a second survive: 1500 ms is passed on as 1.5.
QString panelSecondsLabel(std::int64_t ms) { return fmtSeconds(double(ms) / 1000.0, 1); }

std::vector<ProjectTextRow> projectTextRows(const Project& project) {
    std::vector<ProjectTextRow> out;
    for (const auto& layer : project.layers()) {
        const TextLayer* t = layer ? layer->asText() : nullptr;
        if (!t) continue;
        QString text = QString::fromStdString(t->text());
        // The pair has to be replaced before the single characters, or "A\r\nB" would end up with
        // two spaces between A and B. Each row is thereby kept on one line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        // U+2028 is the Unicode line separator, which Qt text layouts also treat as a line break.
        text.replace(QChar(0x2028), QLatin1Char(' '));
        out.push_back({t->id(), text, panelSecondsLabel(t->start()), t->start()});
    }
    return out;
}

}  // namespace tessaro
