// The catalog shipped as assets/catalog/catalog.json: there, readable, and the built-in
// catalog itself, so a first start offers at once what the program can render.
#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <fstream>

#include "features/catalog/data/catalog_repository.h"
#include "features/catalog/domain/app_catalog.h"
#include "features/catalog/domain/catalog_content.h"
#include "toolkit/base/files.h"
#include "toolkit/channels/plugin_registrar.h"

namespace tessaro {
namespace bundled_catalog_test {

// The document the asset holds: the built-in catalog under the version "bundled".
Json expectedDocument() {
    Json doc = builtinCatalog().toJson();
    doc["version"] = "bundled";
    return doc;
}

TEST(BundledCatalog, TheAssetIsTheBuiltInCatalog) {
    const Json expected = expectedDocument();
    std::string text;
    try {
        text = CatalogRepository::readBundledAsset();
    } catch (const std::exception& e) {
        text.clear();
    }
    const auto shipped = text.empty() ? std::nullopt : AppCatalog::parse(std::string_view(text), CatalogSource::bundled);
    if (!shipped || shipped->toJson() != expected) {
        // What to ship: written where a developer finds it.
        const auto out = std::filesystem::path(QDir::tempPath().toStdString()) / "tessaro-expected-catalog.json";
        std::ofstream(out) << expected.dump(2) << "\n";
        FAIL() << "assets/catalog/catalog.json is missing or differs from the built-in catalog; expected text in "
               << out;
    }
    EXPECT_EQ(shipped->source(), CatalogSource::bundled);
    EXPECT_EQ(shipped->version(), "bundled");
    // Merged with the built-in catalog it offers the same entries in the same order.
    const AppCatalog merged = AppCatalog::merge(*shipped, builtinCatalog());
    ASSERT_EQ(merged.entries().size(), builtinCatalog().entries().size());
    for (std::size_t i = 0; i < merged.entries().size(); ++i)
        EXPECT_EQ(merged.entries()[i]->toJson(), builtinCatalog().entries()[i]->toJson()) << i;
}

}  // namespace bundled_catalog_test
}  // namespace tessaro
