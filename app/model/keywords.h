// Emphasised keywords of a text style: the keyword record and its JSON forms,
// the cutting of a text into keyword runs, keyword suggestions and word
// cleaning. Positions and lengths count UTF-16 code units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro {

using Json = nlohmann::ordered_json;

class KeywordSpec;
using KeywordRef = std::shared_ptr<const KeywordSpec>;
using KeywordList = std::vector<KeywordRef>;

class KeywordSpec {
public:
    // The emphasis animations a keyword can carry.
    static const std::vector<std::string>& animNames();

    struct Options {
        std::optional<std::uint32_t> color{};
        double scale = 1.0;
        std::string anim = "none";
    };
    explicit KeywordSpec(std::string text);
    KeywordSpec(std::string text, Options options);
    static KeywordRef make(std::string text);
    static KeywordRef make(std::string text, Options options);

    const std::string& text() const { return text_; }
    const std::optional<std::uint32_t>& color() const { return color_; }
    double scale() const { return scale_; }
    const std::string& anim() const { return anim_; }
    bool simple() const { return !color_ && scale_ == 1.0 && anim_ == "none"; }

    // None for blank texts and for values that are neither strings nor objects;
    // throws FormatError for a non-string text or a non-number scale.
    static KeywordRef fromJson(const Json& json);
    static KeywordList listFromJson(const Json& json);
    static Json listToJson(const KeywordList& list);
    Json toJson() const;

    struct Patch {
        std::optional<std::uint32_t> color{};
        std::optional<double> scale{};
        std::optional<std::string> anim{};
    };
    KeywordRef copyWith(const Patch& p) const;

private:
    std::string text_;
    std::optional<std::uint32_t> color_;
    double scale_;
    std::string anim_;
};

struct TextRun {
    std::int64_t start = 0;
    std::int64_t end = 0;
    // The very entry of the keyword list that owns the run, or null for plain text.
    KeywordRef keyword;
};

std::vector<TextRun> keywordRuns(std::string_view text, const KeywordList& keywords);
std::vector<std::string> suggestKeywords(std::string_view text, int max = 2);
std::string cleanKeywordWord(std::string_view word);

}  // namespace tessaro
