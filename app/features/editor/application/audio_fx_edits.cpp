/*
 * Computes the effect list that results from each control of the audio effect editor, and the
 * texts shown beside those controls. The edits take the current list by const reference and return
 * a new one, so the caller decides whether to store it. The pitch and equaliser edits return an
 * optional, where nothing means there is no change to send. Both treat a neutral setting as the
 * absence of the effect and not as an effect with zero values.
 */
#include "features/editor/application/audio_fx_edits.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/utils/timecode.h"
#include "features/effects/domain/audio_fx_catalog.h"
#include "l10n/l10n.h"
#include "l10n/l10n_format.h"

namespace tessaro {

QString audioFxLabel(std::string_view id, const L10n& l) {
    if (id == "echo") return l.afxEcho();
    if (id == "reverb") return l.afxReverb();
    if (id == "robot") return l.afxRobot();
    if (id == "telephone") return l.afxTelephone();
    if (id == "radio") return l.afxRadio();
    if (id == "lofi") return l.afxLofi();
    if (id == "chipmunk") return l.afxChipmunk();
    if (id == "deep") return l.afxDeep();
    if (id == "denoise") return l.audioDenoise();
    if (id == "deesser") return l.afxDeesser();
    if (id == "normalize") return l.afxNormalize();
    if (id == "eq") return l.afxEq();
    if (id == "compressor") return l.afxCompressor();
    // Ids without a label, "pitch" among them, are shown as they are.
    return QString::fromUtf8(id.data(), static_cast<int>(id.size()));
}

AudioFx AudioFxEdits::fresh(std::string_view id) {
    if (const AudioFxDef* def = AudioFxCatalog::byId(id)) return def->create();
    AudioFx fx;
    fx.id = std::string(id);
    return fx;
}

AudioFxChain AudioFxEdits::toggled(const AudioFxChain& list, std::string_view id, bool on) {
    return on ? AudioFxList::put(list, fresh(id)) : AudioFxList::without(list, id);
}

std::optional<AudioFxChain> AudioFxEdits::pitchMoved(const AudioFxChain& list, double value) {
    const AudioFx* pitch = AudioFxList::byId(list, "pitch");
    const long n = std::lround(value);
    if (n != 0) {
        // Compares whole semitones: with 3 stored, a slider at 3.4 sends nothing while 3.6 rounds
        // to 4 and produces a new list.
        if (pitch && std::lround(AudioFxCatalog::pitchOf(pitch)) == n) return std::nullopt;
        // Starting from the existing effect keeps its other parameters; the catalog defaults serve
        // only when there is no pitch yet.
        const AudioFx base = pitch ? *pitch : fresh("pitch");
        return AudioFxList::put(list, base.withParam("st", static_cast<int>(n)));
    }
    // A shift of 0 removes the effect, or sends nothing if there was none.
    if (pitch) return AudioFxList::without(list, "pitch");
    return std::nullopt;
}

bool AudioFxEdits::isCreative(std::string_view id) {
    const AudioFxDef* def = AudioFxCatalog::byId(id);
    // An id the catalog does not know counts as not creative, so creativeChosen keeps such effects
    // in the list.
    return def && def->category == AudioFxCategory::creative;
}

const AudioFx* AudioFxEdits::currentCreative(const AudioFxChain& list) {
    // The result points into the caller's list, so it is valid only while that list lives and is
    // not modified.
    for (const AudioFx& fx : list)
        if (isCreative(fx.id)) return &fx;
    return nullptr;
}

AudioFxChain AudioFxEdits::creativeChosen(const AudioFxChain& list, std::string_view id) {
    AudioFxChain out;
    // Dropping every creative effect first means the result holds no leftover from the previous
    // choice, even if the list had several.
    for (const AudioFx& fx : list)
        if (!isCreative(fx.id)) out.push_back(fx);
    if (id != "none") out.push_back(fresh(id));
    return out;
}

AudioFx AudioFxEdits::withCompressorPreset(const AudioFx& fx, std::string_view preset) {
    for (const CompressorPreset& p : AudioFxCatalog::compressorPresets()) {
        if (p.name != preset) continue;
        // Each withParam call works on the copy returned by the one before, so all four values
        // land in a single result. An unknown preset name leaves the effect as it was.
        return fx.withParam("th", p.th).withParam("ratio", p.ratio).withParam("att", p.att).withParam("rel", p.rel);
    }
    return fx;
}

std::optional<AudioFxChain> AudioFxEdits::eqSet(const AudioFxChain& list, const std::array<double, 10>& gains) {
    const AudioFx* eq = AudioFxList::byId(list, "eq");
    // The tolerance absorbs tiny remainders, so gains such as 0.005 still count as flat.
    const bool flat = std::all_of(gains.begin(), gains.end(), [](double g) { return std::abs(g) <= 0.01; });
    if (flat) {
        if (!eq) return std::nullopt;
        return AudioFxList::without(list, "eq");
    }
    Json g = Json::array();
    // A gain of 2.46 is stored as 2.5.
    for (double v : gains) g.push_back(std::round(v * 10) / 10);
    const AudioFx base = eq ? *eq : fresh("eq");
    return AudioFxList::put(list, base.withParam("g", g));
}

std::array<double, 10> AudioFxEdits::eqPresetGains(std::string_view preset) {
    for (const EqPreset& p : AudioFxCatalog::eqPresets())
        if (p.name == preset) return p.gains;
    // An unknown preset gives ten zeros, which eqSet treats as flat.
    return {};
}

double eqGainAt(double y, double height) {
    // The top of the slider is +12 and the bottom is −12. At y 16 of 64, f is 0.75 and the gain is
    // 0.75 × 24 − 12 = 6. Positions beyond either end are clamped.
    const double f = std::clamp(1 - y / height, 0.0, 1.0);
    const double g = std::round((f * 24 - 12) * 2) / 2;
    // Gains are already in steps of 0.5 here, so the snap affects just +0.5 and −0.5; ±1 is the
    // smallest gain that can be set.
    return std::abs(g) < 0.75 ? 0.0 : g;
}

namespace {
// The typographic minus sign, U+2212, not the ASCII hyphen; text comparisons must use the same
// character.
const QString kMinus = QString(QChar(0x2212));

QString magnitudeText(double v) {
    // Works on the absolute value because the caller writes the sign. Whole numbers lose their
    // decimal: 3 gives "3", 2.5 goes through the one-decimal format.
    const double a = std::abs(v);
    return a == std::floor(a) ? QString::number(static_cast<long>(a)) : fmtDecimal(a, 1);
}
}  // namespace

QString eqGainText(double gain) {
    const QString sign = gain > 0 ? QStringLiteral("+") : gain < 0 ? kMinus : QString();
    return sign + magnitudeText(gain) + QStringLiteral(" dB");
}

QString eqBandCaption(int hz) { return hz < 1000 ? QString::number(hz) : QString::number(hz / 1000) + "k"; }

QString pitchNumber(double semitones) {
    const long n = std::lround(semitones);
    if (n >= 1) return "+" + QString::number(n);
    if (n == 0) return QStringLiteral("0");
    return kMinus + QString::number(-n);
}

QString fadeSecondsText(int ms) { return fmtSeconds(ms / 1000.0, 1); }

// 130 ms is 2.6 steps of 50, rounds to 3 and becomes 150.
int fadeRounded(double ms) { return static_cast<int>(std::lround(ms / 50.0) * 50); }

QString lufsText(double lufs) { return kMinus + QString::number(std::lround(std::abs(lufs))) + QStringLiteral(" LUFS"); }

QString percentText(double v) { return QString::number(std::lround(v * 100)) + QStringLiteral(" %"); }

QString noiseProfileText(const AudioFx& denoise, const L10n& l) {
    const auto it = denoise.params.find("profileAt");
    // A missing or non-numeric "profileAt" reads as a profile taken from the start.
    if (it != denoise.params.end() && it->is_number()) {
        const auto ms = std::chrono::milliseconds(std::llround(it->get<double>()));
        return l.afxNoiseProfileAt(QString::fromStdString(formatTimecode(ms, true)));
    }
    return l.afxNoiseProfileStart();
}

bool applyAllShown(bool hasAction, bool hasLabel, const AudioFxChain& list, int fadeInMs, int fadeOutMs) {
    // Without an effect or a fade there is nothing to copy, so the action stays hidden even when
    // it is available.
    return hasAction && hasLabel && (!list.empty() || fadeInMs > 0 || fadeOutMs > 0);
}

}  // namespace tessaro
