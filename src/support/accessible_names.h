// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wavelorn {

// A caption as a screen reader names its field: "Fo&lder:" gives "Folder".
QString nameFromCaption(const QString& caption);

// Lists that were given a name (setAccessibleName) are read by it. Qt on Linux otherwise reads a
// list by its current value ("48 kHz") and leaves its caption to a relation not every reader follows.
// A list's reading is fixed the first time a screen reader asks for it, which filling or selecting
// in it may do: name it before that. Installs once; later calls do nothing.
void installNamedComboBoxes();

} // namespace wavelorn
