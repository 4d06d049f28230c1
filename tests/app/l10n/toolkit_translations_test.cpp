#include <gtest/gtest.h>

#include <QCoreApplication>

#include "l10n/toolkit_translations.h"

using namespace tessaro;

namespace {
QString cancelText() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }
}  // namespace

TEST(ToolkitTranslations, FollowTheInterfaceLanguage) {
  ToolkitTranslations tr;
  ASSERT_TRUE(tr.apply("nl_BE"));
  EXPECT_EQ(cancelText(), "Annuleren");
  ASSERT_TRUE(tr.apply("fr"));
  EXPECT_EQ(cancelText(), "Annuler");
  // Back to English removes the translation instead of stacking another one.
  ASSERT_TRUE(tr.apply("en"));
  EXPECT_EQ(cancelText(), "Cancel");
  EXPECT_FALSE(tr.apply("xx"));
  EXPECT_EQ(cancelText(), "Cancel");
}
