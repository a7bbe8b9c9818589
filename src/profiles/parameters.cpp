// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/parameters.h"

namespace wavelorn {

namespace {

// The order in which "OK" stores the controls.
constexpr Parameter kCommitOrder[] = {
    Parameter::PictureSize, Parameter::VideoBitRate, Parameter::FrameRate,    Parameter::VideoEncoder,
    Parameter::SampleRate,  Parameter::Channels,     Parameter::AudioEncoder, Parameter::AudioBitRate,
};

// Gives the Format field that a single-valued parameter is stored in, as a pointer to member.
// PictureSize has two fields (Width and Height), so it gets nullptr; valueField and storeChoice
// deal with PictureSize before they dereference the result.
QString Format::*singleField(Parameter p)
{
    switch (p) {
    case Parameter::VideoEncoder:
        return &Format::VideoCodecName;
    case Parameter::VideoBitRate:
        return &Format::VideoBitRate;
    case Parameter::FrameRate:
        return &Format::FrameRate;
    case Parameter::SampleRate:
        return &Format::SampleRate;
    case Parameter::AudioEncoder:
        return &Format::AudioCodecName;
    case Parameter::AudioBitRate:
        return &Format::AudioBitRate;
    case Parameter::Channels:
        return &Format::Channel;
    case Parameter::PictureSize:
        break;
    }
    return nullptr;
}

// The whole text must parse as an integer, so "", "12px" and " 3" all give -1, and a real "-1"
// cannot be told apart from a failure.
int integerOrMinusOne(QStringView text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : -1;
}

} // namespace

// Example: "1$Low,2$High" gives values ["1","2"] and labels ["Low","High"]. '$' moves "1" into
// values, ',' moves "Low" into labels, and the same happens for the second entry, which ends with
// the text.
ValueList splitValueList(QStringView list)
{
    ValueList out;
    QString piece;
    for (const QChar c : list) {
        if (c == u'$') {
            out.values.append(piece);
            piece.clear();
        } else if (c == u',') {
            out.labels.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The piece after the last separator always becomes a label, so a list ending in "," gets an
    // empty last label, and an empty list gives [""].
    out.labels.append(piece);
    return out;
}

// The width is the text before the first '*': "640*480" gives left(3) = "640", so 640. "*480"
// gives "" and therefore -1.
int widthOfSize(QStringView size)
{
    const qsizetype star = size.indexOf(u'*');
    return star < 0 ? -1 : integerOrMinusOne(size.left(star));
}

// The height is the text after the last '*': "640*480" gives mid(4) = "480". For "1*2*3" the width
// is 1 and the height is 3.
int heightOfSize(QStringView size)
{
    const qsizetype star = size.lastIndexOf(u'*');
    return star < 0 ? -1 : integerOrMinusOne(size.mid(star + 1));
}

// Returns an empty label for a value outside the enum, which the switch does not cover.
QString parameterLabel(Parameter p)
{
    switch (p) {
    case Parameter::PictureSize:
        return QStringLiteral("Video Resolution:");
    case Parameter::VideoEncoder:
        return QStringLiteral("Video Encoder:");
    case Parameter::VideoBitRate:
        return QStringLiteral("Video Bit Rate:");
    case Parameter::FrameRate:
        return QStringLiteral("Video Frame Rate:");
    case Parameter::SampleRate:
        return QStringLiteral("Audio Sample Rate:");
    case Parameter::AudioEncoder:
        return QStringLiteral("Audio Encoder:");
    case Parameter::AudioBitRate:
        return QStringLiteral("Audio Bitrate:");
    case Parameter::Channels:
        return QStringLiteral("Audio Channels:");
    }
    return {};
}

QString listField(const Format& f, Parameter p)
{
    switch (p) {
    case Parameter::PictureSize:
        return f.Resolutions;
    case Parameter::VideoEncoder:
        return f.VideoCodecs;
    case Parameter::VideoBitRate:
        return f.VideoBitRates;
    case Parameter::FrameRate:
        return f.FrameRates;
    case Parameter::SampleRate:
        return f.SampleRates;
    case Parameter::AudioEncoder:
        return f.AudioCodecs;
    case Parameter::AudioBitRate:
        return f.AudioBitRates;
    case Parameter::Channels:
        return f.Channels;
    }
    return {};
}

// Joins Width and Height with '*'. A format with both fields empty gives "*", which fill() clears.
QString valueField(const Format& f, Parameter p)
{
    if (p == Parameter::PictureSize)
        return f.Width + u'*' + f.Height;
    // p is never PictureSize here, so singleField returns a real member pointer.
    return f.*singleField(p);
}

// An editable control returns its edit text. A list control returns the label at `selected`, or
// empty when nothing is selected or the index is past the labels.
QString ParameterControl::text() const
{
    if (editable)
        return editText;
    return selected >= 0 && selected < items.size() ? items[selected] : QString();
}

// The first pass resets every control, even when there is no format. It keeps only `enabled`,
// which enableForShowing sets, and makes only the picture size editable.
void ProfileSettings::fill(const Format* format)
{
    for (int i = 0; i < kParameterCount; ++i) {
        ParameterControl& c = m_controls[std::size_t(i)];
        const bool enabled = c.enabled;
        c = ParameterControl{};
        c.enabled = enabled;
        c.editable = Parameter(i) == Parameter::PictureSize;
    }
    ProfileTitle = format ? format->Title : QString();
    if (!format)
        return;
    for (int i = 0; i < kParameterCount; ++i) {
        const Parameter p = Parameter(i);
        ParameterControl& c = control(p);
        // The labels and values come from the same list. `selected` is an index into values, and
        // text() also uses it as an index into items.
        const ValueList list = splitValueList(listField(*format, p));
        c.items = list.labels;
        c.values = list.values;
        if (p == Parameter::PictureSize) {
            c.editText = valueField(*format, p);
            // Width and Height were both empty, so the size field is shown blank instead of "*".
            if (c.editText == QStringLiteral("*"))
                c.editText.clear();
        } else {
            // indexOf gives -1 when the stored value is not in the list, so nothing is selected
            // and enableForShowing will disable the control.
            c.selected = int(c.values.indexOf(valueField(*format, p)));
        }
    }
}

// A control whose text is empty (no selection, or a blank size) is disabled. commit() then skips
// it.
void ProfileSettings::enableForShowing()
{
    for (ParameterControl& c : m_controls)
        c.enabled = !c.text().isEmpty();
}

bool ProfileSettings::storeChoice(Format& format, Parameter p, const ParameterControl& c, bool* changed)
{
    if (p == Parameter::PictureSize) {
        // Example: "720*576" stores Width "720" and Height "576". A size that does not parse
        // stores "-1" in that field.
        const QString w = QString::number(widthOfSize(c.editText));
        const QString h = QString::number(heightOfSize(c.editText));
        // `changed` is only ever set to true, never cleared, so a caller can build it up over
        // several parameters.
        if (changed && (w != format.Width || h != format.Height))
            *changed = true;
        format.Width = w;
        format.Height = h;
        return true;
    }
    // There is no value at this index, so the format is left untouched and the caller reports the
    // failure.
    if (c.selected < 0 || c.selected >= c.values.size())
        return false;
    QString& field = format.*singleField(p);
    if (changed && field != c.values[c.selected])
        *changed = true;
    field = c.values[c.selected];
    return true;
}

CommitResult ProfileSettings::commit(Format& format, const Translator& tr) const
{
    CommitResult r;
    // Starts from the format's own flag, so a change marked earlier stays marked.
    bool changed = format.AreSettingsChanged;
    const QString size = control(Parameter::PictureSize).text();
    const int w = widthOfSize(size);
    const int h = heightOfSize(size);
    // Captures r and changed by reference and returns a copy. On this path the format's
    // AreSettingsChanged is not written, but r.changed reports what was seen so far.
    auto failed = [&] {
        r.outcome = CommitResult::Failed;
        r.message = translated(tr, QStringLiteral("Error setting profile"));
        r.mark = QStringLiteral("CLM_SettingProfile");
        r.changed = changed;
        return r;
    };
    bool ok = false;
    // IsAudioFormat must be an integer text; otherwise the commit fails before anything is stored.
    const int audio = format.IsAudioFormat.toInt(&ok);
    if (!ok)
        return failed();
    // Only formats with IsAudioFormat == 0 are checked. Example: 720*576 passes; 721*576 (odd),
    // 2000*1080 (too wide) and a size without '*' (-1) are refused and nothing is stored.
    if (audio == 0 && (w < 64 || w > 1920 || h < 64 || h > 1280 || w % 2 != 0 || h % 2 != 0)) {
        r.outcome = CommitResult::SizeRefused;
        r.message =
            translated(tr, QStringLiteral("Please input valid resolution. Both width and height must be "
                                          "multiples of 2, and range from 64*64 to 1920*1280."));
        return r;
    }
    // Stores in kCommitOrder and skips disabled controls. The first failing control stops the
    // loop, and the fields stored before it keep their new values.
    for (const Parameter p : kCommitOrder) {
        const ParameterControl& c = control(p);
        if (!c.enabled)
            continue;
        if (!storeChoice(format, p, c, &changed))
            return failed();
    }
    format.AreSettingsChanged = changed;
    r.changed = changed;
    return r;
}

// Example: a video format with both sections open gives 10 rows (header, 4, header, 4). With audio
// collapsed it gives 6. An audio-only format shows a blank video header with no rows under it.
QList<GridRow> ParameterGrid::rows(const Format* format) const
{
    const bool audioOnly = format && format->isAudio();
    QList<GridRow> out;
    GridRow video;
    video.kind = GridRow::VideoHeader;
    video.label = QStringLiteral("Video");
    video.picture = audioOnly ? GridRow::Blank : VideoParametersCollapsed ? GridRow::Plus : GridRow::Minus;
    out.append(video);
    // Adds four consecutive enum values starting at `first`, so this depends on the enum order:
    // PictureSize to FrameRate, then SampleRate to Channels.
    auto addValues = [&out](Parameter first) {
        for (int i = 0; i < 4; ++i) {
            GridRow row;
            row.parameter = Parameter(int(first) + i);
            row.label = parameterLabel(row.parameter);
            out.append(row);
        }
    };
    if (!audioOnly && !VideoParametersCollapsed)
        addValues(Parameter::PictureSize);
    GridRow audio;
    audio.kind = GridRow::AudioHeader;
    audio.label = QStringLiteral("Audio");
    audio.picture = AudioParametersCollapsed ? GridRow::Plus : GridRow::Minus;
    out.append(audio);
    if (!AudioParametersCollapsed)
        addValues(Parameter::SampleRate);
    return out;
}

// Rebuilds the rows to learn what `row` currently is, so the index must match the grid's present
// layout from rows(format).
bool ParameterGrid::toggle(int row, const Format* format)
{
    const QList<GridRow> all = rows(format);
    if (row < 0 || row >= all.size())
        return false;
    if (all[row].kind == GridRow::VideoHeader) {
        // An audio-only format has no video rows to show, so its video header does not toggle.
        if (format && format->isAudio())
            return false;
        VideoParametersCollapsed = !VideoParametersCollapsed;
        return true;
    }
    if (all[row].kind == GridRow::AudioHeader) {
        AudioParametersCollapsed = !AudioParametersCollapsed;
        return true;
    }
    return false;
}

std::array<int, 3> ParameterGrid::columnWidths(int gridWidth, int scrollBarWidth)
{
    // Example: gridWidth 300 and scroll bar 17 give (300-20-17)/2 = 131, so {20,131,131}. Integer
    // division drops the odd pixel.
    const int half = (gridWidth - 20 - scrollBarWidth) / 2;
    return {20, half, half};
}

} // namespace wavelorn
