// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

namespace wavelorn {

// Message boxes and input dialogs whose buttons and captions speak the interface language
// (the dialog texts of the language's resource file). User-interface thread only.
namespace dialogs {

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// "Yes"/"No" question under the "Confirm" caption; true for Yes.
bool confirm(QWidget* parent, const QString& text);

// A one-line text entry; nothing when the user cancels.
std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& label,
                                 const QString& value = {});

// The text of a standard button in the interface language.
QString buttonText(QMessageBox::StandardButton button);

// Widens `window` so that the window manager shows its whole title (with the program's name it adds)
// instead of a few letters of it; a small dialog is sized for its controls alone.
void makeRoomForTitle(QWidget* window);

} // namespace dialogs
} // namespace wavelorn
