/*
 * Drives the package export sheet in a real window, from the missing-media notice to a written
 * .tessaro file. Clicks and typing go to widgets found by object name, and a replaceable answer
 * takes the place of the system save panel. One sheet is saved twice, first with the panel
 * cancelled and then with a path, to tell what happens in both cases from what needs a chosen
 * file. Results arrive asynchronously, so the steps poll through sheetsWaitUntil.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "features/projects/presentation/home_panels.h"
#include "features/projects/presentation/package_sheets.h"
#include "features/projects/data/tessaro_package.h"
#include "support/files.h"
#include "support/settled.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// qWait keeps the event loop running between checks, which the sheet needs to make progress. The
// condition is tried once more after the last wait, so a result arriving in the final 20 ms still
// counts.
template <typename Pred>
bool sheetsWaitUntil(Pred pred, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

// QTest delivers a click straight to the widget it is given, without looking for a child under the
// point, so the child at the centre is found here first. A failed assertion leaves only this
// helper, not the calling test.
void sheetsTap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QWidget* target = w->childAt(w->rect().center());
    if (!target) target = w;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, w->rect().center()));
}

TEST(PackageExportSheet, SavesWithTheExtensionAndHandsTheTitleOverEvenWhenCancelled) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    const fs::path clip = root / "clip.mov";
    test::writeBytes(clip, std::string(20000, 'x'));
    MediaSource s;
    s.id = "s1";
    s.path = clip.string();
    // Only clip.mov exists on disk; gone.mov is the one medium the sheet must report as missing.
    auto project = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "Old",
                                  .sources = {std::make_shared<const MediaSource>(s), std::make_shared<const MediaSource>(
                                                  MediaSource{.id = "s2", .path = (root / "gone.mov").string()})}});
    QWidget window;
    window.resize(900, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<ProjectPtr> saved;
    std::optional<std::string> answer;  // none: the save panel is cancelled
    // The answer is captured by reference, so assigning it later changes what the next save panel
    // returns.
    setHomePanelAnswer([&](HomePanel kind, const QString&) { return kind == HomePanel::save ? answer : std::nullopt; });

    showPackageExportSheet(&window, project, [&](ProjectPtr p) { saved.push_back(p); });
    QWidget* sheet = nullptr;
    ASSERT_TRUE(sheetsWaitUntil([&] { return (sheet = window.findChild<QWidget*>("pkg-export")) != nullptr; }));
    // Clicks are aimed at widget centres, so the sheet must have stopped moving first.
    ASSERT_TRUE(tessaro_test::waitOverlaysSettled(sheet));
    // The estimate arrives: one medium is missing and is announced for "With sources" only.
    auto* missing = sheet->findChild<QLabel*>("pkg-missing");
    ASSERT_TRUE(sheetsWaitUntil([&] { return missing->isVisible(); }));
    EXPECT_EQ(missing->text(), "1 missing media will not be included.");
    sheetsTap(sheet->findChild<QWidget*>("pkg-mode-linked"));
    EXPECT_FALSE(missing->isVisible());
    sheetsTap(sheet->findChild<QWidget*>("pkg-mode-embedded"));
    EXPECT_TRUE(missing->isVisible());

    auto* title = sheet->findChild<QLineEdit*>("meta-title");
    // Typing replaces a selection; without it the new title would be mixed with "Old".
    title->selectAll();
    QTest::keyClicks(title, "Trip");
    sheetsTap(sheet->findChild<QWidget*>("pkg-save"));
    ASSERT_TRUE(sheetsWaitUntil([&] { return saved.size() == 1; }));
    EXPECT_EQ(saved[0]->name(), "Trip");
    QTest::qWait(100);  // short on purpose: only gives a wrong package write its chance to show
    auto packages = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(root)) n += TessaroPackage::isPackagePath(e.path().string()) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(packages(), 0);

    // Given without an extension, so the sheet has to add .tessaro itself.
    answer = (root / "film").string();
    sheetsTap(sheet->findChild<QWidget*>("pkg-save"));
    auto* status = sheet->findChild<QLabel*>("pkg-status");
    ASSERT_TRUE(sheetsWaitUntil([&] { return status->text() == "Project saved."; }, 15000));
    EXPECT_TRUE(fs::exists(root / "film.tessaro"));
    EXPECT_EQ(packages(), 1);
    // The second save hands the project over again, so the callback runs once per press, not once
    // per written file.
    EXPECT_EQ(saved.size(), 2u);
    // Drops the hook before the local answer it refers to goes out of scope.
    setHomePanelAnswer({});
}

}  // namespace
