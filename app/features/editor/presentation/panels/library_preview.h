// The sheet that previews one library item before it is added.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessaro {

class KvSheet;

// Opens the sheet; await its result() to know when it has closed. The add
// button closes the sheet first and then runs `onAdd`; any other way of
// closing adds nothing.
KvSheet* showLibraryPreview(QWidget* context, const QString& title, const QString& subtitle,
                            const QString& description, QWidget* preview, std::function<void()> onAdd,
                            std::optional<QString> addLabel = std::nullopt);

}  // namespace tessaro
