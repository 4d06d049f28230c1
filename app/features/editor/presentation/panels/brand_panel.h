// The brand tool panel: a logo turned into the project's brand kit, the kit's
// samples, contrast and role colours, its font, the switch applying it to the
// whole project and the logo as a watermark.
#pragma once

#include "features/editor/application/brand_kit_edits.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvButton;
class KvColorPicker;
class KvRowSwitch;

class BrandToolPanel : public QWidget {
public:
    explicit BrandToolPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    // Logo import from the picker to the new kit; the task ends when it is done or failed.
    QCoro::Task<> importLogo();
    void selectRole(BrandRole role);
    void setApplied(bool on);
    void addWatermark();
    void chooseFont(const std::string& family);
    bool analyzing() const { return analyzing_; }
    std::optional<BrandRole> selectedRole() const { return selectedRole_; }
    // How far the role's chip is into its chosen look (0 plain, 1 chosen); animates over 150 ms.
    double roleChipLook(BrandRole role) const;
    // How many times the logo file has been decoded for the thumbnail (for tests).
    int logoDecodes() const { return logoDecodes_; }

private:
    class Samples;
    class RoleChip;
    // Tells a logo file from its rewrite: where it is, when it was written and how long it is.
    struct LogoStamp {
        std::string path;
        std::int64_t modified = 0;
        std::uintmax_t size = 0;
        bool operator==(const LogoStamp&) const = default;
    };
    std::optional<LogoStamp> logoStamp() const;
    QPixmap logoThumb(const LogoStamp& stamp, int inner);
    std::optional<BrandSpec> kit() const;
    void rebuild();
    void buildRolePicker(const BrandSpec& kit);
    std::string shapeKey() const;
    EditorScreen& page_;
    bool analyzing_ = false;
    std::optional<BrandRole> selectedRole_;
    std::string shape_;
    bool built_ = false;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<QPointer<RoleChip>> chips_;  // in role order
    QWidget* pickerHolder_ = nullptr;
    QPointer<KvColorPicker> picker_;
    // In-place updaters of the kit view.
    std::vector<std::function<void(const BrandSpec&)>> updaters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The decoded thumbnail, kept while the file and its size on screen stay the same.
    std::optional<LogoStamp> thumbStamp_;
    int thumbInner_ = 0;
    QPixmap thumb_;
    int logoDecodes_ = 0;
};

// Renders an SVG file to a PNG of longer side 1024 in a private folder, imports it and removes the
// temporary; throws with the reason. Runs the rendering on a worker.
QCoro::Task<std::string> importSvgLogo(std::function<QCoro::Task<std::string>(std::string)> importMedia,
                                       std::string svgPath);

}  // namespace tessaro
