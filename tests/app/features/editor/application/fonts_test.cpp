/*
 * Follows a project font from file name to drawn text: deriving the family, importing through the
 * controller, listing it in the project's extra data and registering it for painting. The fixture
 * pairs the controller with a file repository in a temporary folder, because imports copy real
 * files. Asynchronous work is run to its end by runTask before the results are checked. Most cases
 * need the DejaVu font of the system and are skipped without it.
 */
#include "editor_fixture.h"

#include "core/app_log.h"
#include "features/editor/application/project_fonts.h"
#include "features/layers/render/layer_painter.h"
#include "features/projects/data/file_project_repository.h"
#include "features/projects/domain/project_id.h"
#include "support/files.h"
#include "support/task_runner.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <fstream>

namespace tessaro::test {
namespace {

constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

TEST(ProjectFontsNames, FamilyOfFileNames) {
    // The last extension goes, so "Brand.v2.ttf" keeps its inner dot. A leading number with its
    // underscore is cut, runs of "_" and "-" become one space, and the ends are trimmed. A name
    // that is nothing but an extension gives an empty family.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a/Inter-Bold.ttf", "Inter Bold"},     {"/a/My_Font__Regular.otf", "My Font Regular"},
        {"/m/42_Brand.woff2", "Brand"},          {"Brand.v2.ttf", "Brand.v2"},
        {"/a/NoDot", "NoDot"},                   {"/a/-_Édith_-.ttf", "Édith"},
        {"/a/.ttf", ""},
    };
    for (const auto& [path, family] : cases) EXPECT_EQ(ProjectFonts::familyOf(path), family) << path;
}

class Fonts : public EditorFixture {
protected:
    // Declared before repo, whose initialiser reads this folder's path.
    QTemporaryDir dir;
    std::shared_ptr<FileProjectRepository> repo = std::make_shared<FileProjectRepository>(
        FileProjectRepository::AfterLoad{}, [d = dir.path().toStdString()] { return std::filesystem::path(d); });
    const std::string projectId = newProjectId();

    void SetUp() override {
        if (!std::filesystem::exists(kSerif)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // makeProject fixes the id at "p1", so the new id is put in by way of JSON.
        Json j = makeProject({})->toJson();
        j["id"] = projectId;
        open(Project::fromJson(j));
        ctl->setServices({.repository = repo});
    }
    // The name decides which family an import derives, so one system font can stand in for
    // several.
    std::string copyOfSerif(const std::string& name) {
        const std::string p = pathIn(dir, QString::fromStdString("in/" + name));
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::filesystem::copy_file(kSerif, p, std::filesystem::copy_options::overwrite_existing);
        return p;
    }
    static QImage render(const std::string& family) {
        TextStyleSpec style;
        style.font = family;
        LayerPtr t = TextLayer::make({.id = "t", .start = 0, .end = 1000}, {.text = "Agile gym", .scale = 2, .style = style});
        QImage img(360, 200, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without the fill two renders could differ for no
        // reason.
        img.fill(Qt::black);
        QPainter p(&img);
        // 500 ms lies inside the layer's 0 to 1000 ms, so the text is visible.
        LayerRenderer({.size = QSizeF(360, 200)}).paint(p, {t}, 500);
        return img;
    }
};

TEST_F(Fonts, ImportRegistersListsAndRenders) {
    const std::string file = copyOfSerif("Serif-Import-Test.ttf");
    // The file named ".ttf" yields no family and is left out; the other two add one undo step
    // each.
    const auto families = runTask(ctl->importFonts({file, copyOfSerif(".ttf"), copyOfSerif("Second-Face.ttf")}));
    ASSERT_EQ(families, (std::vector<std::string>{"Serif Import Test", "Second Face"}));
    EXPECT_EQ(undos(), 2u);
    EXPECT_EQ(ProjectFonts::families(*proj()), families);
    const Json& list = proj()->extra()["fonts"];
    EXPECT_TRUE(std::filesystem::exists(list[0]["path"].get<std::string>()));
    EXPECT_TRUE(ProjectFonts::isRegistered("Serif Import Test"));
    // Qt knows the face as DejaVu Serif; text set in our family name draws with it.
    EXPECT_NE(render("Serif Import Test"), render("Poppins"));

    // A second drop of the same family answers at once and replaces the entry's path.
    runTask(ctl->importFonts({file}));
    EXPECT_EQ(undos(), 3u);
    EXPECT_EQ(proj()->extra()["fonts"].size(), 2u);
    // The renewed entry moves to the end: index 1 held "Second Face" before.
    EXPECT_EQ(proj()->extra()["fonts"][1]["family"], "Serif Import Test");
}

TEST_F(Fonts, EnsureReadsOnlyInsideTheMediaFolder) {
    const std::string media = runTask(repo->importMediaDir(projectId));
    std::filesystem::copy_file(kSerif, media + "/7_Moved-Face.ttf");
    const std::string outside = copyOfSerif("Outside-Face.ttf");
    Json extra = proj()->extra();
    // The third entry's path does not exist here, but its file name is found in the media folder.
    // The fourth names an existing file outside that folder, which must not be loaded.
    extra["fonts"] = Json::array({7, Json{{"family", "No Path"}},
                                  Json{{"family", "Moved Face"}, {"path", "/old/machine/media/7_Moved-Face.ttf"}},
                                  Json{{"family", "Outside Face"}, {"path", outside}}});
    ProjectPtr p = proj()->withExtra(extra);
    EXPECT_EQ(ProjectFonts::families(*p), (std::vector<std::string>{"No Path", "Moved Face", "Outside Face"}));
    runTask(ProjectFonts::ensure(p, media));
    EXPECT_TRUE(ProjectFonts::isRegistered("Moved Face"));
    EXPECT_FALSE(ProjectFonts::isRegistered("Outside Face"));
    EXPECT_FALSE(ProjectFonts::isRegistered("No Path"));

    ProjectPtr added = ProjectFonts::withFont(p, "Moved Face", media + "/8_x.ttf");
    const Json& fonts = added->extra()["fonts"];
    // Of four entries the number and the old "Moved Face" go, and the new one is appended: 4 - 2 +
    // 1 = 3. withFont edits just the list; 8_x.ttf was never created.
    ASSERT_EQ(fonts.size(), 3u);  // the number dropped, the pathless map kept
    EXPECT_EQ(fonts[2], (Json{{"family", "Moved Face"}, {"path", media + "/8_x.ttf"}}));
}

TEST_F(Fonts, RejectedFileIsNotListed) {
    const std::string bad = pathIn(dir, "in/Not-A-Font.ttf");
    // The name would give a usable family, so it is the content that gets the file refused, and no
    // undo step is left behind.
    writeBytes(bad, "plain text");
    EXPECT_TRUE(runTask(ctl->importFonts({bad})).empty());
    EXPECT_EQ(undos(), 0u);
}

}  // namespace
}  // namespace tessaro::test
