/*
 * Turns a parsed template into Qt widgets on a dialog. BuildDialog sets the font first and derives
 * base units from it. It then walks the controls in template order: CreateControl makes each
 * widget and ApplyStyles maps focus and WS_DISABLED. The loop then places each widget in pixels,
 * groups radio buttons, chains the tab order and records numbered controls.
 */
#include "DialogBuilder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pinvale::console {

namespace {

constexpr int ICON_PIXELS = 32;

QWidget* CreateControl(QDialog& dialog, const ControlTemplate& control, const QIcon& icon)
{
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(control.caption, &dialog);
        // Every push button is auto-default, so it becomes the default while focused; only
        // DEFPUSHBUTTON is the default when none is.
        button->setAutoDefault(true);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::Text: {
        auto* label = new QLabel(control.caption, &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(control.caption, &dialog);
        // The edit gets a frame only when its styles list WS_BORDER.
        edit->setFrame(control.HasStyle(QStringLiteral("WS_BORDER")));
        return edit;
    }
    case ControlKind::AutoRadio: return new QRadioButton(control.caption, &dialog);
    case ControlKind::AutoCheck: return new QCheckBox(control.caption, &dialog);
    case ControlKind::Icon: {
        auto* label = new QLabel(&dialog);
        label->setPixmap(icon.pixmap(ICON_PIXELS, ICON_PIXELS));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    }
    return nullptr;
}

void ApplyStyles(QWidget& widget, const ControlTemplate& control)
{
    // Labels and icons keep their own focus policy; only the other kinds follow WS_TABSTOP.
    const bool takesFocus = control.kind != ControlKind::Text && control.kind != ControlKind::Icon;
    if (takesFocus) {
        // Controls without a tab stop still take the focus when clicked.
        widget.setFocusPolicy(control.HasStyle(QStringLiteral("WS_TABSTOP")) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    widget.setEnabled(!control.HasStyle(QStringLiteral("WS_DISABLED")));
}

} // namespace

Qt::WindowFlags FixedDialogFlags()
{
    // CustomizeWindowHint switches off the default title-bar buttons, so only those named here
    // appear.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon)
{
    BuiltDialog built;
    QFont font(dialogTemplate.fontFamily, dialogTemplate.fontPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    dialog.setFont(font);
    // Computed after the weight and italic are reset, since the units depend on the exact font
    // used.
    const DialogBaseUnits units = BaseUnitsOf(font);

    dialog.setWindowTitle(dialogTemplate.title);
    dialog.setWindowFlags(FixedDialogFlags());
    dialog.setSizeGripEnabled(false);
    dialog.setFixedSize(DialogUnitsToPixels(dialogTemplate.size, units));

    // Windows forms groups from WS_GROUP marks; the radio buttons inside one
    // group act as one set.
    QButtonGroup* radioGroup = nullptr;
    QWidget* previous = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // A WS_GROUP control ends the current set, and the next radio button starts a new
        // QButtonGroup. Radios with no WS_GROUP between them share one group, even with other
        // controls in between.
        if (control.HasStyle(QStringLiteral("WS_GROUP"))) radioGroup = nullptr;
        QWidget* widget = CreateControl(dialog, control, icon);
        widget->setGeometry(DialogUnitsToPixels(control.rect, units));
        widget->setObjectName(control.name);
        ApplyStyles(*widget, control);
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (radioGroup == nullptr) {
                radioGroup = new QButtonGroup(&dialog);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
        }
        // Reads the focus policy ApplyStyles set, so labels and icons are left out of the tab
        // chain.
        if (previous != nullptr && widget->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, widget);
        if (widget->focusPolicy() != Qt::NoFocus) previous = widget;
        // emplace keeps the first widget when two controls share a number; controls numbered -1
        // are not recorded.
        if (control.number >= 0) built.byNumber.emplace(control.number, widget);
    }
    return built;
}

} // namespace pinvale::console
