// What the status panel shows: App's jobs, recent projects and files, texts and locale from
// its "status", and the sampler's figures. Observers hear every change.
#pragma once

#include <QLocale>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"

namespace runner {

class DesktopPanelModel {
public:
    struct Job {
        int id = 0;
        std::string kind;
        std::string label;
        std::string title;
        std::optional<double> progress;
        bool operator==(const Job&) const = default;
    };
    struct Entry {
        std::string id;  // project id or file path
        std::string name;
        bool operator==(const Entry&) const = default;
    };

    void update(const tk::EncodableValue& status);
    void setMetrics(const tk::EncodableValue& metrics);

    // Decimal units: "734 MB", "17.2 GB", in the model's locale and App's unit texts.
    QString bytes(std::optional<double> value) const;
    // Rounded half away from zero: "13 %".
    static QString percent(std::optional<double> value);
    // strings[key], else the fallback.
    QString text(const std::string& key, const char* fallback) const;

    // Called after every change.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    std::vector<Job> jobs;
    std::vector<Entry> projects;
    std::vector<Entry> files;
    std::map<std::string, std::string> strings;
    QLocale locale = QLocale::system();
    std::optional<double> appCpu, sysCpu, appMem, sysMemUsed, sysMemTotal;

private:
    void changed() const {
        if (onChanged_) onChanged_();
    }
    std::function<void()> onChanged_;
};

}  // namespace runner
