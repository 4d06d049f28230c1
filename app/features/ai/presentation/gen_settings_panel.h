// The folding sections in which the generate screen's settings are adjusted: format and safe
// zone, language and duration, voice, music, captions, presenter, brand, variants and quality.
// Every control writes its field into the shared record and calls back; the screen saves.
#pragma once

#include "model/json.h"
#include "core/ui/kv_pressable.h"
#include "features/ai/domain/gen_settings.h"
#include "model/brand_spec.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tessaro {

class KvTween;

// A choice pill: the label after an optional leading icon or flag; filled when selected.
class GenPill : public KvPressable {
public:
    GenPill(const QString& label, bool selected, std::function<void()> onTap, QWidget* leading = nullptr,
            std::optional<QString> fullName = std::nullopt, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString label_;
    bool selected_;
    QWidget* leading_;
};

// A format choice with its aspect glyph; the wide one is the custom size.
class GenFormatTile : public KvPressable {
public:
    GenFormatTile(const QString& label, double ratio, bool selected, bool wide, std::function<void()> onTap,
                  QWidget* parent = nullptr);
    void setLabel(const QString& label, double ratio);
    QString label() const { return label_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    double ratio_;
    bool selected_, wide_;
};

// A one-line field: digits only (at most four) for numbers, with an optional suffix.
class GenField : public QLineEdit {
public:
    GenField(const QString& text, const QString& placeholder, bool numeric, std::optional<QString> suffix = {},
             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void restyle();
    std::optional<QString> suffix_;
};

class GenSettingsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSections[] = {"format", "lang",  "voice", "music",
                                                "captions", "avatar", "brand", "output"};
    struct Props {
        std::function<void()> onChanged{};
        std::optional<Json> voices{};  // none while loading
        std::function<void()> reloadVoices{};
        std::optional<BrandSpec> brand{};
        std::optional<QString> brandProject{};
        bool scrolls = false;
    };

    GenSettingsPanel(GenSettings& settings, Props props, QWidget* parent = nullptr);
    ~GenSettingsPanel() override;

    // The screen's new voice list (none while loading) and brand kit; the panel shows them.
    void setVoices(std::optional<Json> voices);
    void setBrand(std::optional<BrandSpec> brand, std::optional<QString> project);

    bool isOpen(const std::string& section) const { return open_.count(section) > 0; }
    void toggle(const std::string& section);
    QString summary(const std::string& section) const;

    // The persistent fields (kept across rebuilds so typing survives).
    GenField* widthField() const { return w_; }
    GenField* heightField() const { return h_; }
    GenField* durationField() const { return dur_; }
    GenField* ctaField() const { return cta_; }
    GenField* audienceField() const { return audience_; }
    GenFormatTile* customTile() const { return customTile_; }
    // The pills of a group of an open section ("format.zone", "lang", "duration", "voice",
    // "gender", "tone", "pace", "music", "capstyle", "illus", "avatar", "variants", "quality").
    std::vector<GenPill*> pills(const std::string& group) const;
    std::vector<GenFormatTile*> formatTiles() const;

private:
    class Fold;
    class BrandStrip;
    void edit(const std::function<void(GenSettings&)>& assign, bool rebuild = true);
    void rebuildSection(const std::string& key);
    void refreshSummaries();
    QWidget* buildBody(const std::string& key);
    template <typename T>
    QWidget* pillsOf(const std::string& group, const std::vector<T>& values, const T& current,
                     const std::function<QString(const T&)>& label, const std::function<void(const T&)>& pick,
                     const std::function<QWidget*(const T&, bool)>& leading = {},
                     const std::function<QString(const T&)>& fullName = {});
    QString title(const std::string& key) const;

    GenSettings& s_;
    Props props_;
    std::set<std::string> open_{"format", "lang"};
    std::map<std::string, Fold*> folds_;
    std::map<std::string, std::vector<GenPill*>> pills_;
    std::vector<GenFormatTile*> tiles_;
    GenFormatTile* customTile_ = nullptr;
    GenField* w_;
    GenField* h_;
    GenField* dur_;
    GenField* cta_;
    GenField* audience_;
};

}  // namespace tessaro
