// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/accessible_names.h"

#include "support/translation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace wavelorn {

namespace {

// Accessible interface of a named combo box. It gives the accessible name as Name and the current
// text as Value, so a screen reader announces the caption instead of only the selected entry.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return box()->accessibleName();
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    // Always expandable, since the list can drop down; editable follows the box itself.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.editable = box()->isEditable();
        return state;
    }

    // The show-menu action is listed first, and only while the box is enabled.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (box()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }

    // Both show-menu and press open the popup; any other action goes to the base class.
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks this factory for each object. Returning null for other classes, or for a box with no
// accessible name, leaves Qt's default interface in place.
QAccessibleInterface* namedComboBox(const QString& key, QObject* object)
{
    if (key != QLatin1String("QComboBox"))
        return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || box->accessibleName().isEmpty())
        return nullptr;
    return new NamedComboBox(box);
}

} // namespace

// "Fo&lder: " loses its mnemonic, is trimmed to "Folder:" and then loses the colon, giving
// "Folder". Only one trailing colon is removed.
QString nameFromCaption(const QString& caption)
{
    QString name = withoutMnemonic(caption).trimmed();
    if (name.endsWith(u':'))
        name = name.chopped(1).trimmed();
    return name;
}

void installNamedComboBoxes()
{
    // A function-local static is initialised once, even on concurrent first calls, so the factory
    // is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(namedComboBox);
        return true;
    }();
    (void)installed;
}

} // namespace wavelorn
