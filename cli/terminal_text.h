// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wavelorn::cli {

enum class LineBreaks { Escape, Keep };

// A text as the command line may print it: names and tags come from files and may hold terminal
// control characters (an escape sequence can recolour, retitle or clear the terminal, a carriage
// return can hide what was printed). Every C0 and C1 control character and DEL is shown as an
// escape such as "\x1B" or "\u009B" instead. Line breaks and tabs are kept when asked, for whole
// messages of our own; a name is printed with LineBreaks::Escape so that it stays on its line.
QString terminalText(const QString& text, LineBreaks lineBreaks = LineBreaks::Escape);

// How many columns a terminal gives a text made safe by terminalText: East Asian wide characters
// and emoji take two, combining marks and invisible format characters none, the rest one.
int terminalColumns(const QString& text);

// The longest start of `text` that fits in `columns`, cut between characters, never inside one.
QString cutToColumns(const QString& text, int columns);

} // namespace wavelorn::cli
