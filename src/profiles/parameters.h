// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The model behind the profile settings window and the parameter grid: value lists, the eight
// parameters, the controls' contents as data, and the rules that store a choice into a format.
// No widgets here; the windows display these values and forward the user's choices.

#include "profiles/format.h"

#include <QString>
#include <QStringList>

#include <array>

namespace wavelorn {

// A value list "value$label,value$label" split into what is stored and what is shown. A "$" ends
// a value, a "," ends a label, and the text's end ends the last label; an entry with no "$" adds a
// label and no value. An empty list gives one empty label and no values.
struct ValueList {
    QStringList values;
    QStringList labels;
};
ValueList splitValueList(QStringView list);

// The two halves of a picture size "width*height": the integer before the first "*" and after
// the last one, or -1 when there is no "*" or the part is not an integer.
int widthOfSize(QStringView size);
int heightOfSize(QStringView size);

// The parameters in the order of the grid's rows: four video rows, then four audio rows.
enum class Parameter {
    PictureSize,
    VideoEncoder,
    VideoBitRate,
    FrameRate,
    SampleRate,
    AudioEncoder,
    AudioBitRate,
    Channels,
};
constexpr int kParameterCount = 8;

// The untranslated grid label ("Video Resolution:", ...).
QString parameterLabel(Parameter p);
// The format's list text for a parameter and the field a choice is stored in (picture size has
// two fields and no single one: valueField gives "width*height" for it).
QString listField(const Format& f, Parameter p);
QString valueField(const Format& f, Parameter p);

// One control of the settings window as data. List controls show items[selected]; the picture
// size is an editable text.
struct ParameterControl {
    QStringList items;  // the labels
    QStringList values; // what a choice stores
    int selected = -1;  // -1: nothing selected
    QString editText;   // picture size only
    bool enabled = true;
    bool editable = false;

    QString text() const;
    void select(int index) { selected = index; }
};

// Outcome of "OK" on the settings window.
struct CommitResult {
    enum Outcome {
        Stored,      // close the window, as after a failure
        SizeRefused, // show `message`, keep the window open, nothing stored
        Failed,      // report `message` with `mark`; values stored before the failure stay
    };
    Outcome outcome = Stored;
    bool changed = false;
    QString message;
    QString mark;
};

// The profile settings window's state: the title field and the eight controls.
class ProfileSettings {
public:
    QString ProfileTitle;

    ParameterControl& control(Parameter p) { return m_controls[std::size_t(p)]; }
    const ParameterControl& control(Parameter p) const { return m_controls[std::size_t(p)]; }

    // Loads the controls from a format (FillProfileSettings); with none, every control is empty.
    void fill(const Format* format);
    // Before showing: every control enabled, then those with an empty text disabled.
    void enableForShowing();
    // "OK": checks a video format's picture size, then stores every enabled control's choice into
    // the format in the fixed order and sets AreSettingsChanged when any value differed.
    CommitResult commit(Format& format, const Translator& tr) const;

    // Stores one control's choice into the format as "OK" does, without the size check and without
    // touching AreSettingsChanged: the parameter grid's in-place list. Returns false when the
    // choice has no value (the list pairs labels and values badly); nothing is stored then.
    static bool storeChoice(Format& format, Parameter p, const ParameterControl& control,
                            bool* changed = nullptr);

private:
    std::array<ParameterControl, kParameterCount> m_controls;
};

// The parameter grid's rows for a format and the sections' collapsed state.
struct GridRow {
    enum Kind { VideoHeader, AudioHeader, Value };
    enum Picture { NoPicture, Minus, Plus, Blank };
    Kind kind = Value;
    Parameter parameter = Parameter::PictureSize; // Value rows only
    QString label;                                // untranslated; headers are "Video" and "Audio"
    Picture picture = NoPicture;                  // column 0 of header rows
};

struct ParameterGrid {
    bool VideoParametersCollapsed = false;
    bool AudioParametersCollapsed = false;

    // Header "Video", its four rows unless collapsed or the format is audio-only, header "Audio",
    // its four rows unless collapsed.
    QList<GridRow> rows(const Format* format) const;
    // A press in column 0 of `row`: toggles that header's section (video only for video formats).
    // Returns true when the rows changed.
    bool toggle(int row, const Format* format);

    // Column widths for a grid `gridWidth` pixels wide: column 0 is 20 pixels, columns 1 and 2 each
    // get half of what is left once column 0 and the vertical scroll bar are taken away.
    static std::array<int, 3> columnWidths(int gridWidth, int scrollBarWidth);
};

} // namespace wavelorn
