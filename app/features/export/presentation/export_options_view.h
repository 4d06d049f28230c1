// The block of controls that edits one ExportOptions: format, resolution or custom size,
// aspect, frame rate, rate control, GIF size and rate, hardware encoding and captions. It
// keeps no options: it shows the ones it is given and reports every change as a whole new
// value, which the owner passes back in.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "model/edit_settings.h"
#include "features/export/application/export_sheet_model.h"
#include "features/export/domain/export_options.h"

class QLineEdit;
class QVBoxLayout;

namespace tessaro {

class KvChoiceChip;

class ExportOptionsView : public QWidget {
    Q_OBJECT
public:
    struct Props {
        ExportOptions options;
        std::function<void(const ExportOptions&)> onChanged;
        EditSettings settings;
        bool enabled = true;
        bool hasCaptions = false;
    };

    explicit ExportOptionsView(Props props, QWidget* parent = nullptr);
    void setProps(Props props);
    const ExportOptions& options() const { return p_.options; }

    // The custom size fields, or null before their first use.
    QLineEdit* widthField() const { return w_; }
    QLineEdit* heightField() const { return h_; }
    // Every chip shown, by its text (tests, automation).
    std::vector<KvChoiceChip*> chips() const;
    KvChoiceChip* chip(const QString& text) const;
    const ExportOptionSections& sections() const { return shown_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void set(const ExportOptions& next);
    void rebuild();
    void refresh();
    void ensureFields();
    ExportSize fieldSize() const;
    void heading(QVBoxLayout* column, const QString& text);

    Props p_;
    ExportOptionSections shown_;
    ExportFormat builtFormat_{};
    RateMode builtRate_{};
    bool built_ = false;
    QWidget* content_ = nullptr;
    QWidget* fieldsRow_ = nullptr;
    QLineEdit* w_ = nullptr;
    QLineEdit* h_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace tessaro
