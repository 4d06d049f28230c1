/*
 * Checks the fixed table of transitions and the helpers that describe an item dragged out of the
 * library. The helpers take one LibraryDrag holding a sound, transition, text or effect, and
 * derive its kind, label, icon and proposed length. The last test follows the shared drop state
 * and its notifications.
 */
#include "core/ui/library_drag.h"
#include "features/catalog/domain/transition_catalog.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessaro;

namespace {

TEST(TransitionCatalogTest, LookupsAndOrder) {
    using C = TransitionCategory;
    using F = TransitionFamily;
    const auto& all = TransitionCatalog::all();
    ASSERT_EQ(all.size(), 55u);
    EXPECT_EQ(all.front().id, "dissolve");
    EXPECT_EQ(all.back().id, "flip3D");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ids.insert(all[i].id);
        if (i > 0) {
            // Entries are grouped by category in the order of the enum, so a new one has to go
            // inside its group.
            EXPECT_LE(int(all[i - 1].category), int(all[i].category)) << all[i].id;
        }
    }
    // The set swallows duplicates, so equal sizes prove that the ids are unique.
    EXPECT_EQ(ids.size(), all.size());

    EXPECT_EQ(*TransitionCatalog::byId("dissolve"), (TransitionDef{"dissolve", C::fades, F::fade, std::nullopt, 600}));
    EXPECT_EQ(*TransitionCatalog::byId("whipPan"),
              (TransitionDef{"whipPan", C::slides, F::push, TransitionDirection::left, 450}));
    EXPECT_EQ(*TransitionCatalog::byId("curtain"), (TransitionDef{"curtain", C::wipes, F::curtain, std::nullopt, 1200}));
    EXPECT_EQ(TransitionCatalog::byId("revealUp")->direction, TransitionDirection::up);
    EXPECT_EQ(TransitionCatalog::byId("filmBurn")->ms, 900);
    // Lookup is case-sensitive, and an unknown id gives a null pointer, not a default transition.
    for (const char* unknown : {"Dissolve", "", "none"}) {
        EXPECT_EQ(TransitionCatalog::byId(unknown), nullptr);
        EXPECT_FALSE(TransitionCatalog::isKnown(unknown));
    }
}

TEST(LibraryDragTest, LabelsIconsAndLengths) {
    const LibraryDrag shortSound = SoundDrag{nullptr, "Pop", "sfx", 300};
    const LibraryDrag song = SoundDrag{nullptr, "Song", "music", 12000};
    // A sound of 300 ms is raised to 500, while the longer song keeps its 12000.
    EXPECT_EQ(dragProposedMs(shortSound), 500);
    EXPECT_EQ(dragProposedMs(song), 12000);
    EXPECT_EQ(dragIcon(song), drag_icons::kMusicNote);
    EXPECT_EQ(dragIcon(shortSound), drag_icons::kEqualizer);
    EXPECT_EQ(dragLabel(song), "Song");
    EXPECT_EQ(dragKind(song), LibraryDragKind::sound);

    const LibraryDrag tr = TransitionDrag{"dissolve", 600, "Dissolve"};
    EXPECT_EQ(dragKind(tr), LibraryDragKind::transition);
    EXPECT_EQ(dragProposedMs(tr), 600);
    EXPECT_EQ(dragIcon(tr), drag_icons::kCompareArrows);
    const LibraryDrag text = TextDrag{nullptr, "Title"};
    // A text drag carries no length of its own, so a fixed 3000 is proposed.
    EXPECT_EQ(dragProposedMs(text), 3000);
    EXPECT_EQ(dragKind(text), LibraryDragKind::text);
    const LibraryDrag fx = EffectDrag{nullptr, "Shake", "vibration", 1200};
    EXPECT_EQ(dragProposedMs(fx), 1200);
    EXPECT_EQ(dragIcon(fx), "vibration");
}

TEST(LibraryDragTest, DropValidityIsSharedAndStartsUnknown) {
    tk::ProviderContainer c;
    // No value means that validity is not known yet, which differs from false.
    EXPECT_EQ(c.read(libraryDropValidProvider), std::nullopt);
    int changes = 0;
    auto sub = c.listen(libraryDropValidProvider,
                        [&](const std::optional<bool>&, const std::optional<bool>&) { ++changes; });
    c.notifier(libraryDropValidProvider).setState(true);
    c.notifier(libraryDropValidProvider).setState(true);
    c.notifier(libraryDropValidProvider).setState(std::nullopt);
    // Empty to true and true to empty are two changes; setting true twice in a row notifies once.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(c.read(libraryDropValidProvider), std::nullopt);
}

}  // namespace
